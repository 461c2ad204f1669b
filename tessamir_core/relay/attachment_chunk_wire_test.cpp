// A received AttachmentChunk read from its slices: the same fields and chunkData as protobuf's
// own parser gives, wherever the slices are cut, and a clear error for what is no chunk.
#include "tessamir_core/relay/attachment_chunk_wire.h"

#include <gmock/gmock.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <string>
#include <vector>

namespace tzm {
namespace {

using messaging::AttachmentChunk;

// Written out by hand so that the cases can hold bytes protobuf would not serialise, such as a
// length with too little data behind it. 300 gives ac 02.
std::string varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}
// The shift binds before the or: tag(4, 2) is 4 << 3 | 2 = 0x22, the tag of chunkData. Types 6 and
// 7 can be built as well, which the refusal cases need.
std::string tag(std::uint64_t field, int type) {
  return varint(field << 3 | type);
}

// As 131 is odd, any 256 bytes in a row are all different, so a piece that is shifted, dropped or
// swapped changes the result. The same size and seed give the same bytes again, which lets a test
// rebuild what it expects.
std::string bytesOf(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xff);
  return s;
}

// Serialised by protobuf: one message, or several concatenated (which protobuf reads as one,
// the later occurrence of a field winning).
template <class... Build>
std::string serialised(Build... builds) {
  // The fold over the comma operator runs the builders from left to right, each on a fresh
  // message, so the order of the arguments is the order on the wire.
  std::string out;
  (
      [&] {
        AttachmentChunk m;
        builds(m);
        out += m.SerializeAsString();
      }(),
      ...);
  return out;
}

// The slices between the cut points (repeated points give empty slices).
std::vector<grpc::Slice> cut(const std::string& bytes, std::vector<std::size_t> at) {
  std::vector<grpc::Slice> slices;
  std::size_t from = 0;
  // The end of the message is added as the last cut, so n points give n + 1 slices. The points
  // must ascend and stay within the message: 10 bytes cut at 4 and 4 become slices of 4, 0 and 6
  // bytes.
  at.push_back(bytes.size());
  for (std::size_t to : at) {
    slices.emplace_back(bytes.data() + from, to - from);
    from = to;
  }
  return slices;
}

// Every way the test cuts a message: whole, in two at every point, one byte a slice with empty
// slices between; long messages at fewer points.
std::vector<std::vector<std::size_t>> cutsOf(std::size_t size) {
  std::vector<std::vector<std::size_t>> cuts{{}};
  // Every cut means a full parse, so long messages are sampled: 70,000 bytes give a stride of 721
  // and 98 cuts in two. Above 512 bytes the stride is at least 5, so the loop always moves on.
  const std::size_t stride = size <= 512 ? 1 : size / 97;
  for (std::size_t k = 0; k <= size; k += stride) cuts.push_back({k});
  // The doubled points put empty slices at the start, in the middle and at the end, where the
  // reader has to step over them.
  cuts.push_back({0, 0, size / 3, size / 3, 2 * size / 3, size, size});
  if (size <= 512) {
    std::vector<std::size_t> bytewise;
    for (std::size_t k = 0; k <= size; ++k) {
      // A cut at every position leaves one byte a slice, and each third position is doubled for an
      // empty slice. Every varint and length of more than one byte is thereby split.
      bytewise.push_back(k);
      if (k % 3 == 0) bytewise.push_back(k);
    }
    cuts.push_back(bytewise);
  }
  return cuts;
}

std::string cutText(const std::vector<std::size_t>& at) {
  std::string s = "cut at";
  for (std::size_t k : at) s += " " + std::to_string(k);
  return s;
}

TEST(AttachmentChunkWire, ReadsWhatProtobufReadsWhereverTheSlicesAreCut) {
  const std::string big = bytesOf(70'000, 7);
  const auto all = [](AttachmentChunk& m) {
    m.set_transferid("relay-transfer-1");
    m.set_sequencenumber(3);
    m.set_totalchunks(9);
    m.set_chunkdata(bytesOf(300, 1));
    m.set_fromrlyuserid(41);
    // The largest 32-bit value, which takes five varint bytes.
    m.set_torlychanid(4'294'967'295u);
    m.set_metadatajson(R"({"count":2,"sizes":[1,2],"totalBytes":3})");
    m.set_thumbnaildata(bytesOf(40, 2));
    m.set_totalbytes(123'456);
  };
  const auto unknown = [](AttachmentChunk& m) {
    google::protobuf::UnknownFieldSet* u = m.GetReflection()->MutableUnknownFields(&m);
    u->AddVarint(15, 0xffffffffffffffffULL);
    u->AddFixed64(16, 0x0102030405060708ULL);
    // Looks like a chunkData field inside: it is skipped whole.
    u->AddLengthDelimited(17, tag(4, 2) + varint(3) + "abc");
    // 536,870,911 is 2^29 - 1, the highest field number there is. Its tag is 0xfffffffd, which
    // still fits the 32 bits the parser allows.
    u->AddFixed32(536'870'911, 0xdeadbeef);
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // In the wide and padded case, 0x100000005 is kept as 5, 81 80 80 80 00 reads as 1, and 83 80 00
  // is the length 3 of "xyz". The lengths given to std::string are needed there, as the literals
  // contain a zero byte.
  const std::vector<Case> cases = {
      {"every field", serialised(all)},
      {"empty message", serialised([](AttachmentChunk&) {})},
      {"empty chunkData present",
       tag(4, 2) + varint(0) + serialised([](AttachmentChunk& m) { m.set_sequencenumber(1); })},
      {"fields in reverse order",
       serialised([](AttachmentChunk& m) { m.set_totalbytes(77); },
                  [](AttachmentChunk& m) { m.set_thumbnaildata("thumb"); },
                  [](AttachmentChunk& m) { m.set_metadatajson("{}"); },
                  [](AttachmentChunk& m) { m.set_chunkdata(bytesOf(200, 3)); },
                  [](AttachmentChunk& m) { m.set_sequencenumber(2); },
                  [](AttachmentChunk& m) { m.set_transferid("t"); })},
      {"chunkData twice: the last wins",
       serialised([](AttachmentChunk& m) { m.set_chunkdata(bytesOf(90, 4)); }, all,
                  [](AttachmentChunk& m) { m.set_chunkdata(bytesOf(33, 5)); })},
      {"chunkData then an empty one", serialised(all) + tag(4, 2) + varint(0)},
      {"small fields repeated: the last wins", serialised(all,
                                                          [](AttachmentChunk& m) {
                                                            m.set_transferid("second");
                                                            m.set_sequencenumber(5);
                                                            m.set_thumbnaildata("t2");
                                                          })},
      {"unknown fields of every wire type", serialised(unknown, all, unknown)},
      {"only unknown fields", serialised(unknown)},
      // 32-bit fields keep the low bits of a wider varint; a padded varint is still read.
      {"wide and padded varints", tag(2, 0) + varint(0x1'0000'0005ULL) + tag(3, 0) +
                                      varint(0xffffffffffffffffULL) + tag(9, 0) +
                                      std::string("\x81\x80\x80\x80\x00", 5) + tag(4, 2) +
                                      std::string("\x83\x80\x00", 3) + "xyz"},
      {"a long chunkData", serialised(all, [&](AttachmentChunk& m) { m.set_chunkdata(big); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachmentChunk expected;
    // Protobuf's own parse of the same bytes is the yardstick. Its chunkData is set aside and
    // cleared, and its unknown fields are cleared too, because the slice parser leaves both out of
    // its fields and DebugString would print them.
    ASSERT_TRUE(expected.ParseFromString(c.bytes));
    const std::string data = expected.chunkdata();
    expected.clear_chunkdata();
    expected.GetReflection()->MutableUnknownFields(&expected)->Clear();
    for (const std::vector<std::size_t>& at : cutsOf(c.bytes.size())) {
      SCOPED_TRACE(cutText(at));
      const ReceivedAttachmentChunk got = parseAttachmentChunk(cut(c.bytes, at));
      ASSERT_EQ(got.fields.DebugString(), expected.DebugString());
      ASSERT_EQ(got.chunkDataSize(), static_cast<qint64>(data.size()));
      ASSERT_EQ(got.joinedChunkData(), QByteArray::fromStdString(data));
      ASSERT_EQ(got.messageBytes(), static_cast<qint64>(c.bytes.size()));
    }
  }
}

TEST(AttachmentChunkWire, ChunkDataStaysInTheReceivedSlices) {
  AttachmentChunk m;
  m.set_transferid("t");
  m.set_chunkdata(bytesOf(3000, 9));
  const std::string bytes = m.SerializeAsString();
  std::vector<grpc::Slice> slices = cut(bytes, {1000, 2000});
  // The addresses are noted before the slices are moved away, to be compared with the pieces
  // afterwards.
  const std::vector<const void*> starts = {slices[0].begin(), slices[1].begin(), slices[2].begin()};
  ReceivedAttachmentChunk got = parseAttachmentChunk(std::move(slices));
  // Moved on (as the download hands it over), the pieces still point into the same slices.
  const ReceivedAttachmentChunk moved = std::move(got);
  const std::vector<QByteArrayView> pieces = moved.chunkData();
  ASSERT_EQ(pieces.size(), 3u);
  // chunkData is the last field here, so all that precedes it is 6 bytes: three for transferId,
  // one tag and a two-byte length. The message has 3006 bytes, and cuts at 1000 and 2000 leave
  // pieces of 994, 1000 and 1006 bytes.
  const std::size_t head = bytes.size() - 3000;  // tags and lengths before the data
  EXPECT_EQ(static_cast<const void*>(pieces[0].data()), static_cast<const char*>(starts[0]) + head);
  EXPECT_EQ(static_cast<const void*>(pieces[1].data()), starts[1]);
  EXPECT_EQ(static_cast<const void*>(pieces[2].data()), starts[2]);
  EXPECT_EQ(moved.joinedChunkData(), QByteArray::fromStdString(m.chunkdata()));
}

TEST(AttachmentChunkWire, ByteBufferIsTakenWithoutACopy) {
  const std::string bytes = serialised([](AttachmentChunk& m) {
    m.set_sequencenumber(1);
    m.set_chunkdata(bytesOf(5000, 1));
  });
  // The cut falls inside chunkData, so the second slice holds nothing else and its piece must
  // begin at the slice's very first byte. At about 2,500 bytes, the slices are too long for gRPC
  // to store inside the slice object, so they are shared by reference count.
  std::vector<grpc::Slice> slices = cut(bytes, {2500});
  const void* second = slices[1].begin();
  grpc::ByteBuffer buffer(slices.data(), slices.size());
  const ReceivedAttachmentChunk got = parseAttachmentChunk(buffer);
  EXPECT_EQ(buffer.Length(), 0u) << "the buffer is let go of";
  EXPECT_EQ(got.fields.sequencenumber(), 1u);
  ASSERT_EQ(got.chunkData().size(), 2u);
  EXPECT_EQ(static_cast<const void*>(got.chunkData()[1].data()), second);
  EXPECT_EQ(got.joinedChunkData().toStdString(), bytesOf(5000, 1));
}

TEST(AttachmentChunkWire, WhatIsNoChunkIsRefusedWithItsReason) {
  // A valid message to put in front of or behind the bad bytes, which shows that an error is found
  // after good fields were read as well.
  const std::string good = serialised([](AttachmentChunk& m) {
    m.set_transferid("t");
    m.set_chunkdata("data");
  });
  // The reason is what follows the common "Attachment chunk malformed: " prefix.
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
    // protobuf keeps a known field of the wrong type, or a closed group, as an unknown field
    bool protobufRefuses = true;
  };
  // The 11-byte varints are refused after their tenth byte, which still has its high bit set. The
  // tag beyond 32 bits, 1 << 35 | 2, would be field 2^32 with wire type 2, and is refused before
  // its field number is looked at.
  const std::vector<Case> cases = {
      {"tag cut short", good + "\x80", "truncated varint in a field tag"},
      {"length missing", tag(1, 2), "truncated varint in a length"},
      {"varint value cut short", tag(2, 0) + "\xff\xff", "truncated varint in a varint field"},
      {"length beyond the message", tag(1, 2) + varint(5) + "abc",
       "a length-delimited field runs beyond the message"},
      {"chunkData length beyond the message", good + tag(4, 2) + varint(0xffffffffULL) + "x",
       "a length-delimited field runs beyond the message"},
      {"varint of 11 bytes", tag(2, 0) + std::string(10, '\xff') + "\x01",
       "varint longer than 10 bytes in a varint field"},
      {"length of 11 bytes", tag(4, 2) + std::string(10, '\x80') + "\x01",
       "varint longer than 10 bytes in a length"},
      {"tag of 11 bytes", std::string(10, '\xff') + "\x01",
       "varint longer than 10 bytes in a field tag"},
      {"tag beyond 32 bits", varint(1ULL << 35 | 2) + varint(0), "field tag out of range"},
      {"field number 0", std::string("\x00", 1), "field number 0"},
      {"field number 0, length-delimited", std::string("\x02\x00", 2), "field number 0"},
      {"group start", good + tag(15, 3), "group wire type in field 15"},
      {"group end", tag(15, 4) + good, "group wire type in field 15"},
      // protobuf skips a whole group as an unknown field; no relay sends one.
      {"group around chunkData", tag(4, 3) + good + tag(4, 4), "group wire type in field 4", false},
      {"wire type 6", tag(20, 6), "invalid wire type 6 in field 20"},
      {"wire type 7", tag(20, 7), "invalid wire type 7 in field 20"},
      {"fixed64 cut short", tag(16, 1) + "abc", "a fixed64 field runs beyond the message"},
      {"fixed32 cut short", tag(16, 5) + "ab", "a fixed32 field runs beyond the message"},
      {"chunkData as a varint", good + tag(4, 0) + varint(1), "wire type 0 for field 4", false},
      {"transferId as fixed32", tag(1, 5) + "abcd", "wire type 5 for field 1", false},
      {"sequenceNumber length-delimited", tag(2, 2) + varint(1) + "x", "wire type 2 for field 2",
       false},
      {"transferId not UTF-8", tag(1, 2) + varint(2) + "\xc3\x28" + tag(4, 2) + varint(1) + "d",
       "a string field is not valid UTF-8"},
      {"metadataJson not UTF-8", good + tag(7, 2) + varint(1) + "\xff",
       "a string field is not valid UTF-8"},
  };
  // Has to live until the loop is done, as the silence ends with this object.
  const google::protobuf::LogSilencer quiet;  // protobuf's own lines on bad UTF-8
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachmentChunk byProtobuf;
    // Checks the table's own claim about protobuf, once a case: the three wrong wire types and the
    // closed group are accepted there and refused here.
    EXPECT_EQ(!byProtobuf.ParseFromString(c.bytes), c.protobufRefuses);
    for (const std::vector<std::size_t>& at : cutsOf(c.bytes.size())) {
      SCOPED_TRACE(cutText(at));
      try {
        parseAttachmentChunk(cut(c.bytes, at));
        // Reached only when nothing was thrown. The break then leaves the loop over the cuts, so a
        // case that parses is reported once and not for each cut.
        ADD_FAILURE() << "parsed";
        break;
      } catch (const AttachmentChunkWireError& e) {
        // The whole text is compared for every cut, so the reason may not depend on where the
        // slices end.
        ASSERT_EQ(std::string(e.what()), "Attachment chunk malformed: " + c.reason);
      }
    }
  }
}

}  // namespace
}  // namespace tzm
