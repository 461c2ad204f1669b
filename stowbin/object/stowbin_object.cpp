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
  // Linked lists that hold the record learn of its departure here, before the binding goes.
  object.box_ = nullptr;
  object.key_.reset();
}

}  // namespace stowbin
