// Truncated, corrupted and hostile bytes: a defined outcome, never a crash or a huge allocation.
#include <gtest/gtest.h>

#include "stowbin/binary/codec_test_support.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/binary/frame_helper.h"
#include "stowbin/registry/type_registry_impl.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

using test::ByteVec;
using test::sealedFrame;

// The registry is new for each call, so these frames can only use the built-in adapters. The
// result is a complete frame: length field, body and the four CRC bytes.
ByteVec frameBytes(const Frame& frame) {
  TypeRegistryImpl registry;
  BinaryWriterImpl writer(registry);
  writer.writeFrame(frame);
  auto b = writer.toBytes();
  return ByteVec(b.begin(), b.end());
}

// Two kinds of failure come out of here, and the tests below keep them apart. A bad length or
// checksum gives an empty result, while a frame that passes its checksum but can't be decoded
// throws.
std::optional<Frame> readOne(const ByteVec& bytes) {
  TypeRegistryImpl registry;
  BinaryReaderImpl reader(bytes, registry);
  return reader.readFrame();
}

TEST(Corruption, EveryTruncationOfAFrameEndsTheValidFrames) {
  const ByteVec whole = frameBytes(Frame(Key("key"), Value(StringList{"a", "bc"})));
  // Starts at an empty buffer and stops one byte short of the whole frame, so cuts inside the
  // length field, the body and the CRC are all tried.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    ByteVec part(whole.begin(), whole.begin() + cut);
    EXPECT_FALSE(readOne(part)) << "cut at " << cut;
  }
  EXPECT_TRUE(readOne(whole));
}

TEST(Corruption, EveryBitFlipInTheCrcIsCaught) {
  const ByteVec whole = frameBytes(Frame(Key(std::int64_t{7}), Value(42)));
  // The CRC is the last four bytes. This frame has 22 bytes, so the loop flips each bit of bytes
  // 18 to 21.
  for (std::size_t byte = whole.size() - 4; byte < whole.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      ByteVec bad = whole;
      bad[byte] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_FALSE(readOne(bad)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(Corruption, EveryBitFlipInTheBodyIsCaughtOrRejected) {
  const ByteVec whole = frameBytes(Frame(Key("k"), Value("value")));
  // The range includes the length field, where a flip also moves the place the CRC is read from.
  // The frame has 21 bytes: flipping bit 0 of the first gives 20, which takes the CRC one byte
  // early, and flipping bit 1 gives 23, which runs past the buffer.
  for (std::size_t byte = 0; byte < whole.size() - 4; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      ByteVec bad = whole;
      bad[byte] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_FALSE(readOne(bad)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(Corruption, LengthFieldsThatCannotBeRight) {
  // The buffer holds 8 bytes, so a length of 7 can't be refused for running past the end.
  EXPECT_FALSE(readOne({7, 0, 0, 0, 0, 0, 0, 0}));              // below the minimum
  EXPECT_FALSE(readOne({0, 0, 0, 0}));                          // zero length
  EXPECT_FALSE(readOne({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));  // runs past the buffer
}

TEST(Corruption, FrameHelperReportsWhereTheValidFramesEnd) {
  ByteVec bytes = frameBytes(Frame(Key(std::int64_t{1}), Value(1)));
  const std::size_t firstEnd = bytes.size();
  ByteVec second = frameBytes(Frame(Key(std::int64_t{2}), Value(2)));
  second.back() ^= 0x01;
  bytes.insert(bytes.end(), second.begin(), second.end());
  TypeRegistryImpl registry;
  int count = 0;
  // The result is the offset where the first bad frame starts, here 22, the size of the one good
  // frame. Only that frame reaches the callback.
  EXPECT_EQ(FrameHelper::framesFromBytes(bytes, registry, [&](Frame&&) { ++count; }),
            static_cast<std::int64_t>(firstEnd));
  EXPECT_EQ(count, 1);
}

// Frames whose CRC matches but whose contents do not decode raise a clear error.
TEST(Corruption, SealedButUndecodableFrames) {
  // The body is what lies between the length field and the CRC: key type, key, value type and
  // payload. sealedFrame adds a matching checksum, so the error has to come from decoding.
  struct Case {
    const char* name;
    ByteVec body;
    const char* message;
  };
  // Most bodies open with integer key 1 (0, 1, 0, 0, 0), followed by the value type. In the last
  // integer cases the eight bytes are a little-endian double: 0x7FF0000000000000 is infinity and
  // 0x43F0000000000000 is 2 to the power 64, past the signed range.
  const std::vector<Case> cases = {
      {"key type 2", {2, 0, 0, 0, 0, 0}, "Unsupported key type. Frame might be corrupted."},
      {"string key runs past its frame", {1, 9, 'a'}, "Not enough bytes available."},
      {"string key not UTF-8", {1, 2, 0xC3, 0x28}, "Stored text is not valid UTF-8."},
      {"unknown value type", {0, 1, 0, 0, 0, 99}, "Cannot read, unknown typeId: 99."},
      {"string longer than its frame",
       {0, 1, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       "Not enough bytes available."},
      {"value list with a huge count",
       {0, 1, 0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0},
       "Not enough bytes available."},
      {"integer list with a huge count",
       {0, 1, 0, 0, 0, 6, 0xFF, 0xFF, 0xFF, 0x1F},
       "Not enough bytes available."},
      {"map with a huge count",
       {0, 1, 0, 0, 0, 11, 0xFF, 0xFF, 0xFF, 0xFF},
       "Not enough bytes available."},
      {"linked list with a huge count",
       {0, 1, 0, 0, 0, 12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'b'},
       "Not enough bytes available."},
      {"integer that is not finite",
       {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F},
       "Stored integer is not a finite number."},
      {"integer beyond 64 bits",
       {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x43},
       "Stored integer is outside the 64-bit range."},
      {"extension marker cut short", {0, 1, 0, 0, 0, 21, 1}, "Not enough bytes available."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readOne(sealedFrame(c.body));
      ADD_FAILURE() << "expected an error";
    } catch (const std::exception& e) {
      // Matches at position 0 only, so a message may carry further detail after the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(Corruption, DeeplyNestedValuesAreRefusedNotRecursedInto) {
  ByteVec body = {0, 1, 0, 0, 0};
  // Each round opens a list (code 10) with one element, which is the next list. Every count is
  // true and the checksum matches, so only a limit on depth can stop the reader before the
  // recursion uses up the stack.
  for (int i = 0; i < 100000; ++i) body.insert(body.end(), {10, 1, 0, 0, 0});
  body.push_back(0);
  EXPECT_THROW(readOne(sealedFrame(body)), FormatError);
}

}  // namespace
}  // namespace stowbin
