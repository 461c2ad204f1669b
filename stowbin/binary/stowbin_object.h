#pragma once
// Base of stored records that know the box and key they are stored under. The keystore binds
// a record when it takes it in and releases it when the record leaves (deleted, replaced by
// another instance, or the box cleared); a released record can be stored again anywhere.
//
// A record also knows the linked lists that hold it (how many places each), so that its
// release can tell them to drop it. Lists unlink what they hold before they go, so a record
// never refers to a list that is gone, and it keeps no list alive.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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

  StowbinObject* asStowbinObject() final { return this; }

 protected:
  StowbinObject() = default;
  // A copy is a new record: it belongs to no box and no list until it is stored itself.
  StowbinObject(const StowbinObject& /*other*/) : TypedValue() {}
  StowbinObject& operator=(const StowbinObject& /*other*/) { return *this; }

 private:
  friend struct StowbinObjectInternal;

  BoxBase* box_ = nullptr;
  std::optional<Key> key_;
  std::vector<std::pair<const StowbinList*, std::size_t>> links_;  // a record sits in few lists
};

// The engine's side of a record's binding; called by the keystore and by linked lists.
struct StowbinObjectInternal {
  static void init(StowbinObject& object, Key key, BoxBase* box);
  // Marks every list that holds the record invalidated, forgets them and the binding.
  static void dispose(StowbinObject& object);
  // One more place of "list" holds the record; it must be in a box.
  static void linkStowbinList(StowbinObject& object, const StowbinList& list);
  // One place fewer; the entry goes when no place is left.
  static void unlinkStowbinList(StowbinObject& object, const StowbinList& list);
  static bool isInStowbinList(const StowbinObject& object, const StowbinList& list);
  static std::size_t linkCount(const StowbinObject& object, const StowbinList& list);
};

}  // namespace stowbin
