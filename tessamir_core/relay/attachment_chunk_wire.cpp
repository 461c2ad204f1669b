/*
 * Walks the wire format of one attachment message across a list of gRPC slices without joining
 * them. SliceReader delivers tags, values and lengths over slice borders; parseAttachmentChunk
 * rewrites the known small fields into a short string for protobuf to parse, and only notes where
 * the last chunkData lies. That range is then split into pieces, which chunkData() turns into
 * views of the slices held by the same object. Whatever is malformed ends in refuse(), which
 * throws, so no half-read chunk is returned.
 */
#include "tessamir_core/relay/attachment_chunk_wire.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tzm {

namespace {

// AttachmentChunk's field numbers (messaging.proto).
enum Field : std::uint64_t {
  kTransferId = 1,
  kSequenceNumber = 2,
  kTotalChunks = 3,
  kChunkData = 4,
  kFromRlyUserId = 5,
  kToRlyChanId = 6,
  kMetadataJson = 7,
  kThumbnailData = 8,
  kTotalBytes = 9,
};

enum WireType : std::uint64_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

[[noreturn]] void refuse(const std::string& why) {
  throw AttachmentChunkWireError("Attachment chunk malformed: " + why);
}

// A place in the slices: which one, and where in it.
struct Position {
  std::size_t slice = 0;
  std::size_t offset = 0;
};

// Reads the message across its slices, wherever they are cut.
class SliceReader {
 public:
  // Settling at once moves past leading empty slices. From here on, while bytes are left, at_
  // stands on an unread byte, and next() and skip() rely on that.
  explicit SliceReader(const std::vector<grpc::Slice>& slices) : slices_(slices) {
    for (const grpc::Slice& s : slices_) left_ += s.size();
    settle();
  }

  [[nodiscard]] bool atEnd() const { return left_ == 0; }
  [[nodiscard]] std::uint64_t left() const { return left_; }
  [[nodiscard]] Position here() const { return at_; }

  // Each byte gives seven bits, lowest first, and its high bit says that another follows: ac 02 is
  // 0x2c + (2 << 7) = 44 + 256 = 300.
  std::uint64_t varint(const char* what) {
    std::uint64_t value = 0;
    // Up to 10 bytes; bits beyond 64 are dropped, as protobuf does.
    for (int i = 0; i < 10; ++i) {
      if (atEnd()) refuse(std::string("truncated varint in ") + what);
      const std::uint8_t b = next();
      value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
      if ((b & 0x80) == 0) return value;
    }
    refuse(std::string("varint longer than 10 bytes in ") + what);
  }

  void skip(std::uint64_t n, const char* what) {
    // Checked before anything moves, so a length larger than the rest of the message can neither
    // wrap left_ round nor lead past the last slice.
    if (n > left_) refuse(std::string(what) + " runs beyond the message");
    left_ -= n;
    while (n > 0) {
      const std::size_t inSlice = slices_[at_.slice].size() - at_.offset;
      const std::size_t step = n < inSlice ? static_cast<std::size_t>(n) : inSlice;
      at_.offset += step;
      n -= step;
      settle();
    }
  }

  // The n bytes from `from` on, appended to `out`.
  void copy(Position from, std::uint64_t n, std::string& out) const {
    // The range must already have been passed by skip(), which proves that the slices hold it. An
    // empty range may start one past the last slice; the loop then never touches slices_.
    while (n > 0) {
      const grpc::Slice& s = slices_[from.slice];
      const std::size_t step =
          std::min<std::uint64_t>(n, static_cast<std::uint64_t>(s.size() - from.offset));
      out.append(reinterpret_cast<const char*>(s.begin()) + from.offset, step);
      n -= step;
      ++from.slice;
      from.offset = 0;
    }
  }

 private:
  std::uint8_t next() {
    const std::uint8_t b = slices_[at_.slice].begin()[at_.offset];
    ++at_.offset;
    --left_;
    settle();
    return b;
  }
  // Steps past the end of a slice (and empty ones) while bytes are left.
  void settle() {
    while (at_.slice < slices_.size() && at_.offset == slices_[at_.slice].size()) {
      ++at_.slice;
      at_.offset = 0;
    }
  }

  // Only a reference, so the vector must stay in place and unchanged while the reader is in use.
  const std::vector<grpc::Slice>& slices_;
  Position at_;
  std::uint64_t left_ = 0;
};

void appendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The wire type a known field must have; none for an unknown field.
std::optional<std::uint64_t> wireTypeOf(std::uint64_t field) {
  switch (field) {
    case kTransferId:
    case kChunkData:
    case kMetadataJson:
    case kThumbnailData:
      return kLengthDelimited;
    case kSequenceNumber:
    case kTotalChunks:
    case kFromRlyUserId:
    case kToRlyChanId:
    case kTotalBytes:
      return kVarint;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<QByteArrayView> ReceivedAttachmentChunk::chunkData() const {
  std::vector<QByteArrayView> views;
  views.reserve(pieces_.size());
  for (const Piece& p : pieces_) {
    views.emplace_back(reinterpret_cast<const char*>(slices_[p.slice].begin()) + p.offset,
                       static_cast<qsizetype>(p.size));
  }
  return views;
}

QByteArray ReceivedAttachmentChunk::joinedChunkData() const {
  QByteArray joined;
  joined.reserve(static_cast<qsizetype>(chunkDataSize_));
  for (QByteArrayView piece : chunkData()) joined.append(piece);
  return joined;
}

ReceivedAttachmentChunk parseAttachmentChunk(std::vector<grpc::Slice> slices) {
  ReceivedAttachmentChunk chunk;
  // The slices move into the chunk first, because the reader refers to them there and the pieces
  // are kept as indices into this same vector.
  chunk.slices_ = std::move(slices);
  SliceReader in(chunk.slices_);
  chunk.messageBytes_ = static_cast<qint64>(in.left());

  // The small fields, written again canonically for protobuf to parse: it applies its own rules
  // to them (the last occurrence wins, 32-bit fields keep their low bits, strings are UTF-8).
  std::string small;
  std::optional<Position> dataAt;  // the last chunkData's bytes
  std::uint64_t dataSize = 0;
  while (!in.atEnd()) {
    const std::uint64_t tag = in.varint("a field tag");
    // A tag has at most 32 bits, three of them the wire type, so the highest field number is 2^29
    // - 1. Tag 0x22, for instance, is field 4 (34 >> 3) with wire type 2 (34 & 7).
    if (tag > 0xffffffffULL) refuse("field tag out of range");
    const std::uint64_t field = tag >> 3;
    const std::uint64_t type = tag & 7;
    if (field == 0) refuse("field number 0");
    if (type == kStartGroup || type == kEndGroup) {
      refuse("group wire type in field " + std::to_string(field));
    }
    if (type != kVarint && type != kFixed64 && type != kLengthDelimited && type != kFixed32) {
      refuse("invalid wire type " + std::to_string(type) + " in field " + std::to_string(field));
    }
    const std::optional<std::uint64_t> expected = wireTypeOf(field);
    if (expected && *expected != type) {
      refuse("wire type " + std::to_string(type) + " for field " + std::to_string(field));
    }
    switch (type) {
      case kVarint: {
        const std::uint64_t value = in.varint("a varint field");
        if (expected) {
          appendVarint(small, tag);
          appendVarint(small, value);
        }
        break;
      }
      case kFixed64:
        in.skip(8, "a fixed64 field");
        break;
      case kFixed32:
        in.skip(4, "a fixed32 field");
        break;
      case kLengthDelimited: {
        const std::uint64_t size = in.varint("a length");
        // Taken before the skip, since afterwards the reader stands behind the field's bytes.
        const Position start = in.here();
        in.skip(size, "a length-delimited field");
        if (field == kChunkData) {
          // Overwritten at each occurrence, so the last one wins even when it is empty.
          dataAt = start;
          dataSize = size;
        } else if (expected) {
          appendVarint(small, tag);
          appendVarint(small, size);
          in.copy(start, size, small);
        }
        break;
      }
    }
  }
  // Tags, lengths and wire types were checked above and written anew, which leaves invalid UTF-8
  // as the reason for protobuf to refuse.
  if (!chunk.fields.ParseFromString(small)) refuse("a string field is not valid UTF-8");

  if (dataAt) {
    chunk.chunkDataSize_ = static_cast<qint64>(dataSize);
    Position at = *dataAt;
    // One piece for each slice the data touches: 10 bytes starting 6 into a 10-byte slice, with
    // 3-byte slices after it, become pieces of 4, 3 and 3. Empty slices add no piece.
    while (dataSize > 0) {
      const std::size_t inSlice = chunk.slices_[at.slice].size() - at.offset;
      const std::size_t step = dataSize < inSlice ? static_cast<std::size_t>(dataSize) : inSlice;
      if (step > 0) chunk.pieces_.push_back({at.slice, at.offset, step});
      dataSize -= step;
      ++at.slice;
      at.offset = 0;
    }
  }
  return chunk;
}

ReceivedAttachmentChunk parseAttachmentChunk(grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  if (buffer.Valid()) {
    const grpc::Status dumped = buffer.Dump(&slices);
    if (!dumped.ok()) refuse("unreadable buffer: " + dumped.error_message());
  }
  // The dumped slices hold their own references to the bytes, so clearing the buffer leaves them
  // intact. A buffer that is not valid yields no slices and parses as an empty message.
  buffer.Clear();
  return parseAttachmentChunk(std::move(slices));
}

}  // namespace tzm
