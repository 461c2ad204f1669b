#pragma once
// What every open box is, whatever it holds and however it holds it: its name, its keys and
// the operations that need no value. Stored records and the keystore know their box only
// through this interface; the typed fronts Box<E> and LazyBox<E> add put and get.
//
// Operations that need an open box fail with StowbinError "Box has already been closed."
// once it is closed.

#include <cstddef>
#include <string>
#include <vector>

#include "stowbin/binary/value.h"
#include "stowbin/box/change_notifier.h"

namespace stowbin {

class BoxBase {
 public:
  virtual ~BoxBase() = default;

  // The lower-cased box name.
  virtual std::string name() const = 0;
  virtual bool isOpen() const = 0;
  // True for a box that keeps only keys in memory and reads each value from its file.
  virtual bool lazy() const = 0;

  // The keys in key order (open box required).
  virtual std::vector<Key> keys() const = 0;
  virtual std::size_t length() const = 0;
  bool isEmpty() const { return length() == 0; }
  bool isNotEmpty() const { return length() != 0; }
  virtual bool containsKey(const Key& key) const = 0;

  // Deletes the key when the box holds it ("delete" of the box's interface).
  void remove(const Key& key) { deleteAll({key}); }
  // Deletes, as one batch, every listed key the box holds; the others are skipped.
  virtual void deleteAll(const std::vector<Key>& keys) = 0;

  // Empties the box and its file; returns how many keys it held.
  virtual std::size_t clear() = 0;
  // Rewrites the file without its obsolete frames, when there are any.
  virtual void compact() = 0;
  // Closes the box once; later calls do nothing.
  virtual void close() = 0;
  // Closes the box and deletes its files.
  virtual void deleteFromDisk() = 0;

  // The box's changes (open box required), delivered after the operation that made them.
  [[nodiscard]] virtual ChangeNotifier::Subscription watch(
      ChangeNotifier::Listener onEvent, ChangeNotifier::DoneListener onDone = {}) = 0;
};

}  // namespace stowbin
