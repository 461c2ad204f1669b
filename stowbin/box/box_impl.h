#pragma once
// A box that holds every value in memory. A write batch is applied to the keystore before its
// file write (a get meanwhile sees it) and undone when the write fails.

#include <utility>
#include <vector>

#include "stowbin/box/box_base_impl.h"

namespace stowbin {

class BoxImpl : public BoxBaseImpl {
 public:
  using Entries = std::vector<std::pair<Key, Value>>;

  using BoxBaseImpl::BoxBaseImpl;

  bool lazy() const final { return false; }
  void deleteAll(const std::vector<Key>& keys) final;
  Value loadValue(const Key& key) final { return getValue(key); }

 protected:
  // The value of the key, null when absent (open box required).
  Value getValue(const Key& key) const;
  // Stores the entries, in their order, as one batch.
  void putValues(Entries entries);
  void putValue(Key key, Value value);
  // The same for a key and value the caller keeps.
  void putValueOf(const Key& key, const Value& value);

 private:
  // A put of plain data while nothing is pending and nobody watches: its frame is encoded
  // from key and value as they are and kept as its bytes, with no undo record. False, with
  // nothing done, for any other put.
  bool putPlain(const Key& key, const Value& value);
  // Encodes the batch (a key or value the format cannot hold is refused before anything
  // changes), applies it to the keystore, appends it, then commits or undoes it.
  void writeFrames(const std::vector<FramePtr>& frames);
};

}  // namespace stowbin
