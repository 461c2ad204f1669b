#pragma once
// A box that keeps only keys (with each frame's offset and length) in memory and reads a value
// from the file when asked for it. A write batch goes to the file first and into the keystore
// after, so the keystore never names bytes that are not in the file.

#include <utility>
#include <vector>

#include "stowbin/box/box_base_impl.h"

namespace stowbin {

class LazyBoxImpl : public BoxBaseImpl {
 public:
  using Entries = std::vector<std::pair<Key, Value>>;

  using BoxBaseImpl::BoxBaseImpl;

  bool lazy() const final { return true; }
  void deleteAll(const std::vector<Key>& keys) final;
  Value loadValue(const Key& key) final { return getValue(key); }

 protected:
  // The value of the key decoded afresh from the file, null without touching the file when the
  // key is absent (open box required). A record comes back bound to this box and key.
  Value getValue(const Key& key);
  void putValues(Entries entries);
  void putValue(Key key, Value value);

 private:
  // Takes the batch's frames: the keystore keeps each written frame as its key-only entry.
  void writeFrames(std::vector<FramePtr> frames);
};

}  // namespace stowbin
