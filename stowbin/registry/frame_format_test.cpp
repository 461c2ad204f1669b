// Frame layout, key encoding and CRC, byte for byte.
#include <gtest/gtest.h>

#include "stowbin/binary/codec_test_support.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/binary/frame_helper.h"
#include "stowbin/registry/type_registry_impl.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

using test::ByteVec;

// Frames are written back to back, as in a box file. If "lengths" is given, it receives what
// writeFrame returned for each frame, in order; that number covers the length field and the CRC
// too.
ByteVec writeFrames(const std::vector<Frame>& frames,
                    std::vector<std::uint32_t>* lengths = nullptr) {
  TypeRegistryImpl registry;
  BinaryWriterImpl writer(registry);
  for (const auto& f : frames) {
    const auto l = writer.writeFrame(f);
    if (lengths) lengths->push_back(l);
  }
  auto bytes = writer.toBytes();
  return ByteVec(bytes.begin(), bytes.end());
}

TEST(Crc32, StandardCheckValue) {
  const std::string text = "123456789";
  // Any other polynomial, start value or final inversion would give a different number for this
  // text.
  EXPECT_EQ(Crc32::compute(reinterpret_cast<const std::uint8_t*>(text.data()), 0, text.size()),
            0xCBF43926u);
}

TEST(FrameFormat, IntegerValueUnderIntegerKey) {
  std::vector<std::uint32_t> lengths;
  const ByteVec bytes = writeFrames({Frame(Key(std::int64_t{1}), Value(5))}, &lengths);
  // The 22 bytes are 4 for the length, 5 for the key (type 0 and a 32-bit number), 9 for the value
  // (type 1 and a double) and 4 for the CRC. The integer 5 is stored as the double 5.0,
  // 0x4014000000000000, hence 20, 64 at its end.
  const ByteVec expected = {22, 0, 0, 0, 0, 1,  0,  0,   0,   1,  0,
                            0,  0, 0, 0, 0, 20, 64, 211, 116, 91, 213};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(lengths, std::vector<std::uint32_t>{22});
}

TEST(FrameFormat, DeletionOfStringKey) {
  const ByteVec bytes = writeFrames({Frame::deletion(Key("a"))});
  // After the length come key type 1, key length 1 and 97 for 'a', then the CRC at once. Having no
  // value bytes is what makes the frame a deletion when it is read back.
  const ByteVec expected = {11, 0, 0, 0, 1, 1, 97, 60, 129, 7, 189};
  EXPECT_EQ(bytes, expected);

  TypeRegistryImpl registry;
  BinaryReaderImpl reader(bytes, registry);
  auto frame = reader.readFrame(false, 0);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->deleted);
  EXPECT_FALSE(frame->value);
  EXPECT_EQ(frame->key, Key("a"));
  EXPECT_EQ(frame->length, 11u);
  EXPECT_EQ(frame->toString(), "Frame.deleted(key: a, length: 11)");
}

TEST(FrameFormat, SmallestFrameIsDeletionOfEmptyKey) {
  // Four bytes of length, key type, key length 0 and four bytes of CRC make 10.
  EXPECT_EQ(writeFrames({Frame::deletion(Key(""))}).size(), 10u);
}

TEST(FrameFormat, KeysBeyondTheEncodingAreRefused) {
  TypeRegistryImpl registry;
  // Each key breaks one limit: below zero, one past 32 bits, one past the one-byte text length,
  // and a text that is not valid UTF-8.
  for (const Key& key : {Key(std::int64_t{-1}), Key(std::int64_t{4294967296}),
                         Key(std::string(256, 'k')), Key(std::string("\xC3\x28"))}) {
    // A new writer per key keeps whatever a refused write left behind out of the next case.
    BinaryWriterImpl writer(registry);
    EXPECT_THROW(writer.writeFrame(Frame(key, Value(1))), StowbinError) << keyToString(key);
  }
}

TEST(FrameFormat, KeysAtTheLimitsRoundTrip) {
  TypeRegistryImpl registry;
  const std::vector<Key> keys = {Key(std::int64_t{0}), Key(std::int64_t{4294967295}),
                                 Key(std::string(255, 'x')), Key(std::string("\xC3\xA9t\xC3\xA9"))};
  std::vector<Frame> frames;
  for (const auto& k : keys) frames.emplace_back(k, Value("v"));
  const ByteVec bytes = writeFrames(frames);

  std::vector<Frame> read;
  // A result of -1 means that the valid frames reach the end of the bytes; otherwise it would be
  // an offset.
  EXPECT_EQ(FrameHelper::framesFromBytes(bytes, registry, [&](Frame&& f) { read.push_back(f); }),
            -1);
  ASSERT_EQ(read.size(), keys.size());
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(read[i].key, keys[i]);
    EXPECT_EQ(read[i].offset, offset);
    // Offsets are running sums of the lengths. The two integer-key frames take 19 bytes each, so
    // the first three frames start at 0, 19 and 38.
    offset += *read[i].length;
  }
}

TEST(FrameFormat, LazyAndVerbatimReads) {
  const ByteVec bytes = writeFrames({Frame(Key("k"), Value("hi"))});
  TypeRegistryImpl registry;

  BinaryReaderImpl lazyReader(bytes, registry);
  // The 40 is the frame's offset as the caller knows it, not a position in this buffer; it is only
  // recorded. The value is skipped, yet its bytes are consumed, so a following frame could be
  // read.
  auto lazy = lazyReader.readFrame(true, 40);
  ASSERT_TRUE(lazy);
  EXPECT_TRUE(lazy->lazy);
  EXPECT_FALSE(lazy->value);
  EXPECT_EQ(lazy->offset, 40);
  EXPECT_EQ(lazy->length, bytes.size());
  EXPECT_EQ(lazyReader.availableBytes(), 0u);

  BinaryReaderImpl verbatimReader(bytes, registry);
  // With the third argument set, the value comes back as its undecoded bytes: type 4, the length 2
  // in four bytes and the text, without the CRC.
  auto verbatim = verbatimReader.readFrame(false, 0, true);
  ASSERT_TRUE(verbatim);
  EXPECT_EQ(verbatim->value, Value(Bytes{4, 2, 0, 0, 0, 'h', 'i'}));
}

TEST(FrameFormat, ToLazyKeepsDeletionsAndDropsValues) {
  Frame put(Key(std::int64_t{3}), Value(1.5));
  put.length = 30;
  put.offset = 12;
  const Frame lazy = put.toLazy();
  EXPECT_TRUE(lazy.lazy);
  EXPECT_FALSE(lazy.value);
  EXPECT_EQ(lazy.toString(), "Frame.lazy(key: 3, length: 30, offset: 12)");
  EXPECT_EQ(put.toString(), "Frame(key: 3, value: 1.5, length: 30, offset: 12)");
  // A deletion has no value to load later, so toLazy() must leave it a deletion.
  const Frame del = Frame::deletion(Key("x"));
  EXPECT_TRUE(del.toLazy().deleted);
  EXPECT_FALSE(del.toLazy().lazy);
}

TEST(FrameFormat, EqualityIgnoresOffsetAndLaziness) {
  Frame a(Key("k"), Value(1));
  Frame b(Key("k"), Value(1));
  a.offset = 0;
  b.offset = 99;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // Length does take part in equality: a has none set, so giving b one makes them differ.
  b.length = 5;
  EXPECT_NE(a, b);
}

// A value that uses fewer bytes than its frame holds: the next frame must still be found.
TEST(FrameFormat, ReadingContinuesAfterUnusedValueBytes) {
  ByteVec bytes = writeFrames({Frame(Key(std::int64_t{1}), Value(true))});
  // Re-frame the first entry with two padding bytes after its value and a fresh CRC.
  ByteVec body(bytes.begin() + 4, bytes.end() - 4);
  body.push_back(0xAA);
  body.push_back(0xBB);
  // The 8 stands for the length field and the CRC. Only the low byte of the sum is stored below,
  // so the frame must stay under 256 bytes.
  const auto l = static_cast<std::uint32_t>(body.size() + 8);
  ByteVec padded = {static_cast<std::uint8_t>(l), 0, 0, 0};
  padded.insert(padded.end(), body.begin(), body.end());
  // The checksum covers the length field as well as the body, so it can be computed only once the
  // new length is in place.
  const std::uint32_t crc = Crc32::compute(padded.data(), 0, padded.size());
  for (int i = 0; i < 4; ++i) padded.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  const ByteVec second = writeFrames({Frame(Key(std::int64_t{2}), Value("next"))});
  padded.insert(padded.end(), second.begin(), second.end());

  TypeRegistryImpl registry;
  std::vector<Frame> read;
  // The reader has to move on to the frame's declared end, not to where decoding the value
  // stopped, or 0xAA and 0xBB would be taken for the next length.
  EXPECT_EQ(FrameHelper::framesFromBytes(padded, registry, [&](Frame&& f) { read.push_back(f); }),
            -1);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].value, Value(true));
  EXPECT_EQ(read[1].value, Value("next"));
}

}  // namespace
}  // namespace stowbin
