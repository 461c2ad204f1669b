/*
 * Supplies the behaviour of a registry without a database: linked lists cannot be made, and the
 * shared null registry throws on either adapter lookup.
 */
#include "stowbin/binary/type_registry.h"

#include "stowbin/util/stowbin_error.h"

namespace stowbin {

StowbinListPtr TypeRegistry::makeStowbinList(std::string boxName, std::vector<Key> /*keys*/) const {
  throw StowbinError("The linked list of box \"" + boxName + "\" can only be read for a database.");
}

const NullTypeRegistry& NullTypeRegistry::instance() {
  static const NullTypeRegistry registry;
  return registry;
}

const ResolvedAdapter* NullTypeRegistry::findAdapterForTypeId(int) const {
  // Throws instead of returning null, which a caller would take for an unregistered type.
  throw UnimplementedError("The null type registry holds no adapters.");
}

const ResolvedAdapter* NullTypeRegistry::findAdapterForValue(const TypedValue&) const {
  throw UnimplementedError("The null type registry holds no adapters.");
}

}  // namespace stowbin
