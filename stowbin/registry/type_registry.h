#pragma once

#include <memory>
#include <string>
#include <typeindex>

#include "stowbin/registry/type_adapter.h"

namespace stowbin {

// One registration: the adapter, its stored type id and the value type it was registered for.
struct ResolvedAdapter {
  std::shared_ptr<TypeAdapterBase> adapter;
  int typeId;  // stored id
  std::type_index valueType;
  std::string valueTypeName;
  bool (*isInstance)(const TypedValue& value);  // the value type or one derived from it
};

// The lookup the value reader needs.
class TypeRegistry {
 public:
  virtual ~TypeRegistry() = default;
  virtual const ResolvedAdapter* findAdapterForTypeId(int typeId) const = 0;
};

// Handed to readers that decode keys only; it is never asked for an adapter.
class NullTypeRegistry final : public TypeRegistry {
 public:
  static const NullTypeRegistry& instance();
  const ResolvedAdapter* findAdapterForTypeId(int typeId) const override;
};

}  // namespace stowbin
