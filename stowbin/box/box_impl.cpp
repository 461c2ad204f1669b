#include "stowbin/box/box_impl.h"

#include <utility>

namespace stowbin {

Value BoxImpl::getValue(const Key& key) const {
  requireOpen();
  return keystore().valueOf(key);
}

void BoxImpl::putValues(Entries entries) {
  std::vector<FramePtr> frames;
  frames.reserve(entries.size());
  for (auto& [key, value] : entries) {
    frames.push_back(makeFrame(std::move(key), std::move(value)));
  }
  writeFrames(frames);
}

void BoxImpl::putValue(Key key, Value value) {
  if (!putPlain(key, value)) writeFrames({makeFrame(std::move(key), std::move(value))});
}

void BoxImpl::putValueOf(const Key& key, const Value& value) {
  if (!putPlain(key, value)) writeFrames({makeFrame(key, value)});
}

bool BoxImpl::putPlain(const Key& key, const Value& value) {
  requireOpen();
  if (!keystore().takesFrameBytes(value)) return false;
  // Most puts: plain data that nobody watches, kept as its bytes. The index changes only once
  // they are in the file, so a failed write has nothing to undo.
  const StorageBackend::EncodedBatch batch = backend().encodeFrame(key, value);
  keystore().prefetchStore(batch.bytes());
  const std::int64_t offset =
      backend().readWriteSync().syncWrite([&] { return backend().appendBatch(batch); });
  mutableKeystore().storeFrame(batch.bytes(), offset);
  performCompactionIfNeeded();
  return true;
}

void BoxImpl::deleteAll(const std::vector<Key>& keys) {
  writeFrames(deletionFrames(keys));
}

void BoxImpl::writeFrames(const std::vector<FramePtr>& frames) {
  requireOpen();
  Keystore& keystore = mutableKeystore();
  // Watchers run once the batch is on disk (or undone) and any compaction has run.
  ChangeNotifier::Hold hold(keystore.changeNotifier());
  const StorageBackend::EncodedBatch batch = backend().encodeFrames(frames);
  if (!keystore.beginTransaction(frames)) return;
  try {
    backend().readWriteSync().syncWrite([&] { backend().appendFrames(frames, batch); });
  } catch (...) {
    keystore.cancelTransaction();
    throw;
  }
  keystore.commitTransaction();
  keystore.storeWritten(frames, batch.bytes());
  performCompactionIfNeeded();
}

}  // namespace stowbin
