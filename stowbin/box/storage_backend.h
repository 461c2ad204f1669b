#pragma once
// What a box needs of its file: the file backend (backend/storage_backend_vm.h) implements it,
// and the database hands each box it opens one of its own. A box uses it from its open to its
// close or deleteFromDisk, and never after.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "stowbin/binary/binary_writer_impl.h"
#include "stowbin/binary/frame.h"
#include "stowbin/util/byte_block.h"
#include "stowbin/util/read_write_sync.h"

namespace stowbin {

class Keystore;
struct FrameSpan;
class TypeRegistryImpl;

class StorageBackend {
 public:
  // A batch turned into bytes: the frames back to back (each frame holds its length). It
  // borrows its backend's writer and gives it back when it goes, so a put allocates no fresh
  // buffer; it must not outlive the backend.
  class EncodedBatch {
   public:
    // "home" is where the writer goes back to when it is free; null keeps nothing.
    EncodedBatch(std::unique_ptr<BinaryWriterImpl> writer, std::unique_ptr<BinaryWriterImpl>* home)
        : writer_(std::move(writer)), home_(home) {}
    EncodedBatch(EncodedBatch&& other) noexcept
        : writer_(std::move(other.writer_)), home_(std::exchange(other.home_, nullptr)) {}
    EncodedBatch& operator=(EncodedBatch&&) = delete;
    ~EncodedBatch() {
      if (!home_ || !writer_ || *home_) return;
      writer_->clear();
      *home_ = std::move(writer_);
    }

    std::span<const std::uint8_t> bytes() const { return writer_->toBytes(); }
    BinaryWriterImpl& writer() { return *writer_; }

   private:
    std::unique_ptr<BinaryWriterImpl> writer_;
    std::unique_ptr<BinaryWriterImpl>* home_;
  };

  virtual ~StorageBackend() = default;

  // Takes the lock file and fills the keystore from the data file (keys only when lazy),
  // cutting off a damaged tail. "registry" must outlive the backend.
  virtual void initialize(const TypeRegistryImpl& registry, Keystore& keystore, bool lazy) = 0;

  // Encodes a batch without touching the file: a key, value or adapter the format cannot hold
  // fails here, before the batch is applied anywhere. Sets each frame's length.
  virtual EncodedBatch encodeFrames(const std::vector<FramePtr>& frames) const = 0;
  // The same for the one frame of a key and its value.
  virtual EncodedBatch encodeFrame(const Key& key, const Value& value) const = 0;
  // Appends an encoded batch at the write offset and gives each frame its offset; a failed
  // write leaves the file as it was.
  virtual void appendFrames(const std::vector<FramePtr>& frames, const EncodedBatch& batch) = 0;
  // The same for a batch whose frames are not shared: returns the offset of its first byte.
  virtual std::int64_t appendBatch(const EncodedBatch& batch) = 0;
  // encodeFrames, then appendFrames.
  virtual void writeFrames(const std::vector<FramePtr>& frames) = 0;
  // The value stored in one frame, read by its offset and length.
  virtual Value readValue(const Frame& frame) = 0;

  virtual bool supportsCompaction() const = 0;
  // Set while a compaction is scheduled or running.
  virtual bool compactionFlag() const = 0;
  virtual void setCompactionFlag() = 0;
  // Rewrites the file with only the given frames (a keystore's live frames, in file order):
  // their bytes back to back, in that order. "renumber" runs once the new file has replaced
  // the old one, to give the frames their new offsets.
  virtual void compact(std::span<const FrameSpan> frames,
                       const std::function<void()>& renumber) = 0;
  // The data file as it is now, mapped read only (see ByteBlock::mapping); empty where it
  // cannot be mapped.
  virtual ByteBlock mapFile() { return {}; }

  // Empties the data file.
  virtual void clear() = 0;
  // Closes the data file and gives up the lock.
  virtual void close() = 0;
  // close, then deletes the box's files.
  virtual void deleteFromDisk() = 0;

  virtual ReadWriteSync& readWriteSync() = 0;
};

}  // namespace stowbin
