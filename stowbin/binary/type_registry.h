#pragma once
// What the codec needs of the database it writes and reads for: the adapter of a value type
// (registry/type_registry_impl.h keeps them) and the linked lists it reads (the database
// resolves them against its boxes).

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "stowbin/binary/type_adapter.h"

namespace stowbin {

// One registration: the adapter, its stored type id and the value type it was registered for.
struct ResolvedAdapter {
  std::shared_ptr<TypeAdapterBase> adapter;
  int typeId;  // stored id
  std::type_index valueType;
  std::string valueTypeName;
  bool (*isInstance)(const TypedValue& value);  // the value type or one derived from it
};

class TypeRegistry {
 public:
  virtual ~TypeRegistry() = default;
  // The reader's lookup: the registration under a stored type id, or null.
  virtual const ResolvedAdapter* findAdapterForTypeId(int typeId) const = 0;
  // The writer's lookup: the registration to write a value with, or null.
  virtual const ResolvedAdapter* findAdapterForValue(const TypedValue& value) const = 0;
  // The linked list a reader meets (value code 12), to be resolved later against the box of
  // that name. Only a database has boxes: elsewhere it fails with StowbinError.
  virtual StowbinListPtr makeStowbinList(std::string boxName, std::vector<Key> keys) const;
};

// Handed to readers that decode keys only; it is never asked for an adapter.
class NullTypeRegistry final : public TypeRegistry {
 public:
  static const NullTypeRegistry& instance();
  const ResolvedAdapter* findAdapterForTypeId(int typeId) const override;
  const ResolvedAdapter* findAdapterForValue(const TypedValue& value) const override;
};

}  // namespace stowbin
