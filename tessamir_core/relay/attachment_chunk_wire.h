// An AttachmentChunk read straight from the bytes gRPC received, without a copy of its chunkData.
//
// A download's chunk is several MiB. Parsed the usual way, the message's bytes and the parsed
// chunkData string exist side by side (and the string grows in steps while it is parsed); here
// the small fields are parsed into a message of their own and chunkData stays in the received,
// reference-counted slices, handed on piece by piece and never joined.
//
// The bytes come from a relay: the parse follows protobuf's rules (fields in any order, the last
// occurrence of a field wins, unknown fields of every wire type skipped, string fields valid
// UTF-8) and refuses what protobuf's own parser refuses. It is stricter in one point: a known
// field with the wrong wire type is refused rather than kept as an unknown field, since it means
// a relay that does not speak this protocol.
#pragma once

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/slice.h>

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tessamir_core/proto/messaging.pb.h"

namespace tzm {

// Why received bytes are no AttachmentChunk.
class AttachmentChunkWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ReceivedAttachmentChunk {
 public:
  // Every field but chunkData, which stays empty.
  messaging::AttachmentChunk fields;

  // The bytes of the whole message as received.
  [[nodiscard]] qint64 messageBytes() const { return messageBytes_; }
  [[nodiscard]] qint64 chunkDataSize() const { return chunkDataSize_; }
  // chunkData in order; valid while this chunk lives (moving it keeps them valid).
  [[nodiscard]] std::vector<QByteArrayView> chunkData() const;
  // chunkData in one buffer: a copy, for callers that keep the chunks anyway.
  [[nodiscard]] QByteArray joinedChunkData() const;

 private:
  friend ReceivedAttachmentChunk parseAttachmentChunk(std::vector<grpc::Slice> slices);

  struct Piece {
    std::size_t slice;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<grpc::Slice> slices_;  // hold the received bytes
  std::vector<Piece> pieces_;        // chunkData within them
  qint64 messageBytes_ = 0;
  qint64 chunkDataSize_ = 0;
};

// Throws AttachmentChunkWireError when the bytes are no AttachmentChunk.
ReceivedAttachmentChunk parseAttachmentChunk(std::vector<grpc::Slice> slices);
// Takes the buffer's slices (no copy) and leaves it empty.
ReceivedAttachmentChunk parseAttachmentChunk(grpc::ByteBuffer& buffer);

}  // namespace tzm
