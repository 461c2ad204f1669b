#pragma once
// Base of stored records that know the box and key they are stored under. The keystore binds
// a record when it takes it in and releases it when the record leaves (deleted, replaced by
// another instance, or the box cleared); a released record can be stored again anywhere.

#include <optional>

#include "stowbin/binary/value.h"

namespace stowbin {

class BoxBase;

class StowbinObject : public TypedValue {
 public:
  // The box the record is stored in, or null.
  BoxBase* box() const { return box_; }
  // Its key in that box, once stored.
  const std::optional<Key>& key() const { return key_; }

  // Fails with StowbinError "This object is currently not in a box." when not stored.
  void requireInitialized() const;

 protected:
  StowbinObject() = default;
  // A copy is a new record: it belongs to no box until it is stored itself.
  StowbinObject(const StowbinObject& /*other*/) : TypedValue() {}
  StowbinObject& operator=(const StowbinObject& /*other*/) { return *this; }

 private:
  friend struct StowbinObjectInternal;

  BoxBase* box_ = nullptr;
  std::optional<Key> key_;
};

// The engine's side of a record's binding; called only by the keystore.
struct StowbinObjectInternal {
  static void init(StowbinObject& object, Key key, BoxBase* box);
  static void dispose(StowbinObject& object);
};

}  // namespace stowbin
