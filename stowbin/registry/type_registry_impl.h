#pragma once
// Adapters under their stored type ids. Stored ids 0-31 belong to the codec's own kinds and
// the built-in adapters, 32-255 fit the one-byte type code, 256 and above take the extension
// marker (byte 21 and a u16).

#include <typeindex>
#include <unordered_map>
#include <vector>

#include "stowbin/binary/type_codes.h"
#include "stowbin/binary/type_registry.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"

namespace stowbin {

class TypeRegistryImpl : public TypeRegistry {
 public:
  static constexpr int maxTypeId = typecode::maxOneByteTypeId;
  static constexpr int maxExtendedTypeId = 65535;
  static constexpr int maxExtendedExternalTypeId = maxExtendedTypeId - 96;

  TypeRegistryImpl();

  template <class T>
  void registerAdapter(std::shared_ptr<TypeAdapter<T>> adapter, bool internal = false);

  static int calculateTypeId(int typeId, bool internal);
  static bool isInternalTypeId(int typeId) { return typecode::isInternalTypeId(typeId); }

  // The adapter to write a value with: the first registration of exactly its type, else the
  // first one of a type it derives from, else null.
  const ResolvedAdapter* findAdapterForValue(const TypedValue& value) const override;
  template <class T>
  const ResolvedAdapter* findAdapterForType() const {
    return findAdapterForTypeIndex(typeid(T));
  }
  const ResolvedAdapter* findAdapterForTypeId(int typeId) const override;

  // Forgets every adapter registered after the built-in ones: a database opened again in the same
  // process registers its own anew (they may hold that opening's keys).
  void unregisterExternalAdapters();

 private:
  void registerResolved(ResolvedAdapter resolved, bool internal);
  const ResolvedAdapter* findAdapterForTypeIndex(std::type_index type) const;
  void registerDefaultAdapters();

  // Fills byTypeName_ anew from adapters_.
  void indexTypeNames();

  std::vector<ResolvedAdapter> adapters_;  // registration order
  std::unordered_map<int, std::size_t> byTypeId_;
  // The first registration of each value type by its type name's pointer: what the write of a
  // record looks for first, without a walk over every adapter.
  std::unordered_map<const char*, std::size_t> byTypeName_;
  std::size_t builtIn_ = 0;  // adapters_ below this index are the registry's own
};

template <class T>
void TypeRegistryImpl::registerAdapter(std::shared_ptr<TypeAdapter<T>> adapter, bool internal) {
  if (std::is_same_v<T, TypedValue>) {
    StowbinLogger::i(
        "Registering type adapters for dynamic type must be avoided, otherwise all the write "
        "requests to Stowbin will be handled by given adapter. Please explicitly provide adapter "
        "type on registerAdapter method to avoid this kind of issues. For example if you want to "
        "register MyTypeAdapter for MyType class you can call like this: "
        "registerAdapter<MyType>(MyTypeAdapter())");
  }
  const int storedId = calculateTypeId(adapter->typeId(), internal);
  registerResolved(
      ResolvedAdapter{std::move(adapter), storedId, std::type_index(typeid(T)), typeName(typeid(T)),
                      [](const TypedValue& v) { return dynamic_cast<const T*>(&v) != nullptr; }},
      internal);
}

}  // namespace stowbin
