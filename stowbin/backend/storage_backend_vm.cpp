/*
 * Keeps one box's frames in a data file that grows by appends at writeOffset_, and reads a value
 * back by its frame's offset and length. A write is first encoded into a batch in memory, then put
 * on disk in one piece, and only then do writeOffset_ and the frames' offsets change. Encoding and
 * reading need the registry that initialize stores, so both throw std::logic_error before it has
 * run. Compaction copies the wanted frames to a second file, swaps it in by rename and reopens the
 * handle, which sets writeOffset_ anew.
 */
#include "stowbin/backend/storage_backend_vm.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "stowbin/backend/keystore_loader.h"
#include "stowbin/backend/lock_props.h"
#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/stored_frame.h"
#include "stowbin/io/buffered_file_reader.h"
#include "stowbin/io/buffered_file_writer.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"

namespace stowbin {
namespace {

constexpr const char* kIsolatedWarning =
    "⚠️ WARNING: STOWBIN MULTI-ISOLATE RISK DETECTED ⚠️\n"
    "\n"
    "You are opening this box with Stowbin, but this box was previously opened with\n"
    "IsolatedStowbin. This can lead to DATA CORRUPTION as Stowbin boxes are not designed\n"
    "for concurrent access across isolates. Each isolate would maintain its own box\n"
    "cache, potentially causing data inconsistency and corruption.\n"
    "\n"
    "RECOMMENDED ACTIONS:\n"
    "- ALWAYS use IsolatedStowbin to perform box operations when working with multiple\n"
    "  isolates";

constexpr const char* kCorruptedValue =
    "Could not read value from box. Maybe your box is corrupted.";
constexpr const char* kUnexpectedEof = "Could not compact box: Unexpected EOF.";

// A lock file that cannot be read or parsed counts as not isolated.
LockProps readLockProps(const std::filesystem::path& path) {
  // With an error_code, a failed existence check gives false instead of throwing, so it ends as
  // "not isolated" too.
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return {};
  return LockProps::fromJson(text.str());
}

}  // namespace

StorageBackendVm::StorageBackendVm(std::filesystem::path dataFile, std::filesystem::path lockFile)
    : dataFile_(std::move(dataFile)), lockFile_(std::move(lockFile)) {}

// Only the extension changes, so "dir/a.stowbin" gives "dir/a.stowbinc". Staying in the same
// folder lets compact swap the files with a plain rename.
std::filesystem::path StorageBackendVm::compactionFile() const {
  std::filesystem::path path = dataFile_;
  path.replace_extension(".stowbinc");
  return path;
}

void StorageBackendVm::open() {
  file_ = RandomAccessFile(dataFile_, RandomAccessFile::Mode::readWrite);
  writeOffset_ = static_cast<std::int64_t>(file_.length());
  tailDirty_ = false;
}

void StorageBackendVm::initialize(const TypeRegistryImpl& registry, Keystore& keystore, bool lazy) {
  registry_ = &registry;
  // The properties left by the previous opener are read first, because the lock is then taken with
  // default ones.
  if (readLockProps(lockFile_).isolated) StowbinLogger::i(kIsolatedWarning);
  lock_ = LockFile::acquire(lockFile_, LockProps{}.toJson());

  const std::int64_t damagedAt = loadKeystore(dataFile_, registry, keystore, lazy);
  // -1 means that no damage was found; other values are the offset at which the intact frames end.
  // With damage at 120 in a file of 150 bytes, the last 30 are cut and the next append starts at
  // 120.
  if (damagedAt != -1) {
    StowbinLogger::i("Recovering corrupted box.");
    file_.truncate(static_cast<std::uint64_t>(damagedAt));
    writeOffset_ = damagedAt;
  }
}

StorageBackendVm::EncodedBatch StorageBackendVm::emptyBatch() const {
  if (!registry_) throw std::logic_error("The backend has not been initialized.");
  // Moving writer_ out leaves it null, and that is how an encode started during another one knows
  // to create its own writer.
  return EncodedBatch(
      writer_ ? std::move(writer_) : std::make_unique<BinaryWriterImpl>(*registry_), &writer_);
}

StorageBackendVm::EncodedBatch StorageBackendVm::encodeFrame(const Key& key,
                                                             const Value& value) const {
  EncodedBatch batch = emptyBatch();
  batch.writer().writeFrame(key, &value);
  return batch;
}

StorageBackendVm::EncodedBatch StorageBackendVm::encodeFrames(
    const std::vector<FramePtr>& frames) const {
  EncodedBatch batch = emptyBatch();
  for (const FramePtr& frame : frames) batch.writer().writeFrame(*frame);
  // Only a batch encoded whole changes its frames; each frame's bytes start with its length.
  const std::uint8_t* at = batch.bytes().data();
  for (const FramePtr& frame : frames) {
    // Walks the batch by the stored lengths: for frames of 20 and 35 bytes, "at" stands at byte 0
    // and then at byte 20.
    frame->length = stored::length(at);
    at += *frame->length;
  }
  return batch;
}

// The flag is cleared only after the truncation succeeds, so a throw here leaves it set for the
// next attempt.
void StorageBackendVm::restoreLength() {
  file_.truncate(static_cast<std::uint64_t>(writeOffset_));
  tailDirty_ = false;
}

// The batch must come from encodeFrames with the same frames in the same order, since the offsets
// are summed from the lengths set there. With the write offset at 100 and lengths 20 and 35, the
// frames get 100 and 120, and writeOffset_ becomes 155.
void StorageBackendVm::appendFrames(const std::vector<FramePtr>& frames,
                                    const EncodedBatch& batch) {
  std::int64_t offset = appendBatch(batch);
  for (const FramePtr& frame : frames) {
    frame->offset = offset;
    offset += *frame->length;
  }
}

std::int64_t StorageBackendVm::appendBatch(const EncodedBatch& batch) {
  // If the leftover tail still cannot be cut, this throws and nothing is written.
  if (tailDirty_) restoreLength();
  try {
    file_.writeAt(static_cast<std::uint64_t>(writeOffset_), batch.bytes());
  } catch (...) {
    // Set before the cut is tried, so that a failing cut leaves it standing.
    tailDirty_ = true;
    try {
      restoreLength();
    } catch (...) {
      // Tried again before the next append.
    }
    // Passes on the write error; a failure of the cut was swallowed by the inner handler.
    throw;
  }
  const std::int64_t start = writeOffset_;
  writeOffset_ += static_cast<std::int64_t>(batch.bytes().size());
  return start;
}

void StorageBackendVm::writeFrames(const std::vector<FramePtr>& frames) {
  appendFrames(frames, encodeFrames(frames));
}

// Loads the whole frame, not just its value, so that readFrame can check the CRC again on each
// read.
Value StorageBackendVm::readValue(const Frame& frame) {
  if (!registry_) throw std::logic_error("The backend has not been initialized.");
  // An offset of -1 marks a frame that has not been written yet, so there is nothing to read.
  if (frame.offset < 0 || !frame.length) throw StowbinError(kCorruptedValue);
  std::vector<std::uint8_t> bytes(*frame.length);
  if (file_.readAt(static_cast<std::uint64_t>(frame.offset), bytes) != bytes.size()) {
    throw StowbinError(kCorruptedValue);
  }
  BinaryReaderImpl reader(bytes, *registry_);
  std::optional<Frame> read = reader.readFrame(false, frame.offset, false);
  if (!read) throw StowbinError(kCorruptedValue);
  // A deletion frame carries no value and reads as an empty Value.
  return read->value ? std::move(*read->value) : Value();
}

void StorageBackendVm::compact(std::vector<FramePtr> frames) {
  // The copy below only moves forward through the old file, so the frames must be in offset order.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const FramePtr& a, const FramePtr& b) { return a->offset < b->offset; });
  // Frames whose batch has not been written yet are appended to the new file by their write.
  std::erase_if(frames, [](const FramePtr& f) { return f->offset == -1; });
  std::vector<FrameSpan> spans;
  spans.reserve(frames.size());
  for (const FramePtr& frame : frames) {
    if (!frame->length) throw StowbinError(kUnexpectedEof);
    spans.push_back(FrameSpan{frame->offset, *frame->length});
  }
  // Runs once the new file is in place. Frames kept from offsets 0 and 50 with lengths 20 and 30
  // now lie back to back, at 0 and 20.
  compact(spans, [&frames] {
    std::int64_t offset = 0;
    for (const FramePtr& frame : frames) {
      frame->offset = offset;
      offset += *frame->length;
    }
  });
}

// Expects spans in ascending order without overlap. "renumber" is called only after the new file
// has replaced the old one; on a failure the old offsets still match the old file.
void StorageBackendVm::compact(std::span<const FrameSpan> frames,
                               const std::function<void()>& renumber) {

  const std::filesystem::path compacted = compactionFile();
  {
    RandomAccessFile out(compacted, RandomAccessFile::Mode::createEmpty);
    try {
      BufferedFileReader reader(file_);
      BufferedFileWriter writer(out);
      for (const FrameSpan& frame : frames) {
        const auto target = static_cast<std::uint64_t>(frame.offset);
        // A span starting before the reader's position would make the subtraction below wrap
        // around. After a span at 0 of length 20, the next one at 50 skips 30 bytes.
        if (frame.offset < 0 || target < reader.offset()) throw StowbinError(kUnexpectedEof);
        reader.skip(target - reader.offset());
        const std::size_t length = frame.length;
        if (reader.loadBytes(length) < length) throw StowbinError(kUnexpectedEof);
        writer.write(reader.available().first(length));
        reader.skip(length);
        // Flushing by chunk keeps the buffered output from growing with the size of the box.
        if (writer.buffered() >= BufferedFileWriter::kChunkSize) writer.flush();
      }
      writer.flush();
      // The new file must be complete on the device before it can replace the old one.
      out.sync();
      out.close();
    } catch (...) {
      // The handle is let go before the removal, as Windows may refuse to delete an open file.
      out = RandomAccessFile();
      std::error_code ignored;
      std::filesystem::remove(compacted, ignored);
      throw;
    }
  }

  // An open handle would block the rename on Windows and go on pointing at the replaced file on
  // POSIX systems.
  file_.close();
  std::error_code renameError;
  std::filesystem::rename(compacted, dataFile_, renameError);
  if (renameError) {
    std::error_code ignored;
    std::filesystem::remove(compacted, ignored);
  }
  // Needed whether or not the rename worked: the backend goes on with whichever file now bears the
  // data file's name, and takes writeOffset_ from its length. The rename error is thrown only
  // after that.
  open();
  compacting_ = false;
  if (renameError) {
    throw std::filesystem::filesystem_error("Cannot replace file", compacted, dataFile_,
                                            renameError);
  }

  // The rename is not flushed to the device: appends never are, and until the folder reaches it
  // a power loss leaves the old file, which holds every frame but those unflushed appends.
  renumber();
}

// Maps up to writeOffset_ rather than the file's length, so bytes left by a failed append stay
// outside.
ByteBlock StorageBackendVm::mapFile() {
  // Pages come in as they are read: the blocks it replaces are still held meanwhile.
  return ByteBlock::mapping(file_.nativeHandle(), static_cast<std::size_t>(writeOffset_), false);
}

void StorageBackendVm::clear() {
  file_.truncate(0);
  writeOffset_ = 0;
  // Truncating to zero has also removed any tail of a failed append.
  tailDirty_ = false;
}

// The lock is released even when closing the file fails; the first error is kept and thrown once
// both steps have been tried.
void StorageBackendVm::closeInternal() {
  std::exception_ptr error;
  try {
    file_.close();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    lock_.release();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
}

void StorageBackendVm::close() {
  closeInternal();
}

// If closing throws, both files stay on disk. A file that is already gone is no error, since
// remove then just returns false.
void StorageBackendVm::deleteFromDisk() {
  closeInternal();
  std::filesystem::remove(dataFile_);
  // A compaction file can only be stale here; left behind, a later open would take it for
  // the box's data.
  std::filesystem::remove(compactionFile());
}

}  // namespace stowbin
