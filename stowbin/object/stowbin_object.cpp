#include "stowbin/object/stowbin_object.h"

#include "stowbin/stowbin_error.h"

namespace stowbin {

void StowbinObject::requireInitialized() const {
  if (!box_) throw StowbinError("This object is currently not in a box.");
}

void StowbinObjectInternal::init(StowbinObject& object, Key key, BoxBase* box) {
  object.key_ = std::move(key);
  object.box_ = box;
}

void StowbinObjectInternal::dispose(StowbinObject& object) {
  // Linked lists holding the record are to be invalidated here, while its binding is known.
  object.box_ = nullptr;
  object.key_.reset();
}

}  // namespace stowbin
