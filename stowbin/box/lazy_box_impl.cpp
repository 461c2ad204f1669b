/*
 * Reads find a key's frame in the keystore and decode its bytes from the file, while puts and
 * deletions become frames that share one write path: check, append, insert. The backend's sync is
 * entered only around the file access itself.
 */
#include "stowbin/box/lazy_box_impl.h"

#include <utility>

#include "stowbin/binary/stowbin_object.h"

namespace stowbin {

Value LazyBoxImpl::getValue(const Key& key) {
  requireOpen();
  const FramePtr frame = keystore().get(key);
  if (!frame) return Value();
  Value value = backend().readWriteSync().syncRead([&] { return backend().readValue(*frame); });
  // Only a non-null typed value that is a StowbinObject gets bound; other values are returned as
  // decoded.
  if (const auto* typed = value.getIf<TypedPtr>()) {
    if (auto* object = *typed ? (*typed)->asStowbinObject() : nullptr) {
      mutableKeystore().bind(*object, key);
    }
  }
  return value;
}

void LazyBoxImpl::putValues(Entries entries) {
  requireOpen();
  std::vector<FramePtr> frames;
  frames.reserve(entries.size());
  for (auto& [key, value] : entries) {
    frames.push_back(makeFrame(std::move(key), std::move(value)));
  }
  writeFrames(std::move(frames));
}

void LazyBoxImpl::putValue(Key key, Value value) {
  requireOpen();
  // Not from an initializer list: its copy of the frame would outlive the write.
  std::vector<FramePtr> frames;
  frames.push_back(makeFrame(std::move(key), std::move(value)));
  writeFrames(std::move(frames));
}

void LazyBoxImpl::deleteAll(const std::vector<Key>& keys) {
  requireOpen();
  writeFrames(deletionFrames(keys));
}

void LazyBoxImpl::writeFrames(std::vector<FramePtr> frames) {
  if (frames.empty()) return;
  Keystore& keystore = mutableKeystore();
  ChangeNotifier::Hold hold(keystore.changeNotifier());
  // A binding error must be met before the batch is in the file.
  keystore.checkBatch(frames, true);
  backend().readWriteSync().syncWrite([&] { backend().writeFrames(frames); });
  // If the write throws, this loop is never reached and the keystore stays as it was. It must
  // follow the append, because it moves the frames out of the vector.
  for (FramePtr& frame : frames) keystore.insert(std::move(frame), true);
  performCompactionIfNeeded();
}

}  // namespace stowbin
