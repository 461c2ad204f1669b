#pragma once
// The file backend of one open box: its data file "<name>.stowbin" of frames appended in write
// order, its lock file "<name>.lock", and during a compaction "<name>.stowbinc".
//
// Life: made by BackendManager::open (data file open, write offset = file length), then
// initialize once (lock taken, keystore filled, a damaged tail cut off), then it serves reads,
// writes, compaction and clear until close or deleteFromDisk; after those it is not used
// again. File-system failures are thrown as std::filesystem::filesystem_error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "stowbin/backend/lock_file.h"
#include "stowbin/binary/binary_writer_impl.h"
#include "stowbin/box/keystore.h"
#include "stowbin/box/storage_backend.h"
#include "stowbin/io/random_access_file.h"
#include "stowbin/registry/type_registry_impl.h"
#include "stowbin/util/read_write_sync.h"

namespace stowbin {

class StorageBackendVm final : public StorageBackend {
 public:
  StorageBackendVm(std::filesystem::path dataFile, std::filesystem::path lockFile);
  StorageBackendVm(const StorageBackendVm&) = delete;
  StorageBackendVm& operator=(const StorageBackendVm&) = delete;

  // Opens the data file and sets the write offset to its length.
  void open();

  // Takes the lock file and fills the keystore from the data file: whole frames, or keys only
  // for a lazy box. A damaged or incomplete frame and everything behind it is cut off. A frame
  // that passes its CRC but does not decode fails the call with the file unchanged; the lock
  // may then be held, so a failed backend is closed. "registry" must outlive the backend.
  void initialize(const TypeRegistryImpl& registry, Keystore& keystore, bool lazy) override;

  // Encodes a batch without touching the file: a key, value or adapter the format cannot hold
  // fails here, before the batch is applied anywhere. Sets each frame's length.
  EncodedBatch encodeFrames(const std::vector<FramePtr>& frames) const override;
  EncodedBatch encodeFrame(const Key& key, const Value& value) const override;
  // Appends an encoded batch with one positioned write at the write offset and gives each
  // frame its offset. A failed or short write cuts the file back to the write offset; the
  // frames keep offset -1 and the write offset is unchanged.
  void appendFrames(const std::vector<FramePtr>& frames, const EncodedBatch& batch) override;
  std::int64_t appendBatch(const EncodedBatch& batch) override;
  // encodeFrames, then appendFrames.
  void writeFrames(const std::vector<FramePtr>& frames) override;

  // The value stored in one frame, read by its offset and length at the time of the call.
  Value readValue(const Frame& frame) override;

  // Rewrites the file with only the given frames (a keystore's live frames, in file order)
  // through "<name>.stowbinc", which is flushed and then renamed over the data file. The
  // caller sets the compaction flag first and renumbers the frames after.
  void compact(std::span<const FrameSpan> frames, const std::function<void()>& renumber) override;
  // The same for frames as objects, in any order; they get their new offsets.
  void compact(std::vector<FramePtr> frames);
  ByteBlock mapFile() override;

  // Empties the data file.
  void clear() override;
  // Closes the data file and gives up the lock, deleting the lock file.
  void close() override;
  // close, then deletes the data file and any compaction file left behind.
  void deleteFromDisk() override;

  ReadWriteSync& readWriteSync() override { return sync_; }
  std::int64_t writeOffset() const { return writeOffset_; }
  bool compactionFlag() const override { return compacting_; }
  void setCompactionFlag() override { compacting_ = true; }
  bool supportsCompaction() const override { return true; }

  const std::filesystem::path& dataFile() const { return dataFile_; }
  const std::filesystem::path& lockFile() const { return lockFile_; }
  std::filesystem::path compactionFile() const;

 private:
  void closeInternal();
  // Cuts the file back to the write offset after a failed append; until that has succeeded
  // nothing more is appended.
  void restoreLength();
  EncodedBatch emptyBatch() const;

  std::filesystem::path dataFile_;
  std::filesystem::path lockFile_;
  ReadWriteSync sync_;
  // One handle serves positioned reads and writes alike, so a read never moves a write.
  RandomAccessFile file_;
  LockFile lock_;
  std::int64_t writeOffset_ = 0;
  const TypeRegistryImpl* registry_ = nullptr;
  bool compacting_ = false;
  bool tailDirty_ = false;  // bytes of a failed append may lie past the write offset
  // The writer batches are encoded with while no batch holds it; a batch encoded meanwhile
  // (an adapter that writes to its own box) gets one of its own.
  mutable std::unique_ptr<BinaryWriterImpl> writer_;
};

}  // namespace stowbin
