/*
 * Finds the adapter for a value, by its stored type id when reading or by its C++ type when
 * writing. Registrations sit in one vector, and the id and name indexes hold positions in it, so
 * they must change together. The constructor registers the built-in adapters first and notes their
 * number, which lets the external ones be cut off the end later. Look-ups return pointers into the
 * vector; registering or unregistering may invalidate them.
 */
#include "stowbin/registry/type_registry_impl.h"

#include <string>

#include "stowbin/adapters/builtin_adapters.h"

namespace stowbin {

TypeRegistryImpl::TypeRegistryImpl() {
  registerDefaultAdapters();
  builtIn_ = adapters_.size();
}

// External adapters are the tail of the vector, so the positions of the built-in ones stay valid.
// With four built-in, entries at position 4 and up go from both the vector and the id index.
void TypeRegistryImpl::unregisterExternalAdapters() {
  adapters_.erase(adapters_.begin() + static_cast<std::ptrdiff_t>(builtIn_), adapters_.end());
  std::erase_if(byTypeId_, [this](const auto& entry) { return entry.second >= builtIn_; });
  indexTypeNames();
}

void TypeRegistryImpl::indexTypeNames() {
  byTypeName_.clear();
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    // emplace keeps the first position for a type, so the earliest registration wins when one type
    // has several ids.
    byTypeName_.emplace(adapters_[i].valueType.name(), i);
  }
}

// Maps both id ranges onto one without overlap. Internal 0 to 31 stay and 32 to 95 become 256 to
// 319; external 0 to 223 become 32 to 255 and 224 onwards start at 320. Changing this would make
// stored values unreadable.
int TypeRegistryImpl::calculateTypeId(int typeId, bool internal) {
  if (internal) {
    if (typeId < 0 || typeId > 95) {
      throw StowbinError("Internal TypeId " + std::to_string(typeId) + " not allowed.");
    }
    return typeId < 32 ? typeId : typeId + 224;
  }
  if (typeId < 0 || typeId > maxExtendedExternalTypeId) {
    throw StowbinError("TypeId " + std::to_string(typeId) +
                       " not allowed. Type ids must be in the range 0 <= typeId <= " +
                       std::to_string(maxExtendedExternalTypeId) + ".");
  }
  return typeId <= 223 ? typeId + 32 : typeId + 96;
}

void TypeRegistryImpl::registerResolved(ResolvedAdapter resolved, bool internal) {
  const int given = resolved.adapter->typeId();
  if (!internal) {
    // Checked before anything is changed, so a refused registration leaves the registry as it was.
    if (byTypeId_.count(resolved.typeId) != 0) {
      throw StowbinError("There is already a TypeAdapter for typeId " + std::to_string(given) +
                         ".");
    }
    // A second id for the same type only warns. The new adapter is still added and found when its
    // id is read, but writing picks the earlier one.
    if (const ResolvedAdapter* existing = findAdapterForTypeIndex(resolved.valueType);
        existing && existing->adapter->typeId() != given) {
      const std::string a = resolved.adapter->name() + " (typeId " + std::to_string(given) + ")";
      const std::string b = existing->adapter->name() + " (typeId " +
                            std::to_string(existing->adapter->typeId()) + ")";
      StowbinLogger::i("WARNING: You are trying to register " + a + " for type " +
                       resolved.valueTypeName + " but there is already a TypeAdapter for this " +
                       "type: " + b + ". Note that " + a + " will have no effect as " + b +
                       " takes precedence. If you want to override the existing adapter, set " +
                       "override: true.");
    }
  }
  // Only internal registrations can replace an entry, since an external duplicate has thrown
  // above. The position is kept, so the id index needs no change.
  if (auto it = byTypeId_.find(resolved.typeId); it != byTypeId_.end()) {
    adapters_[it->second] = std::move(resolved);
  } else {
    byTypeId_.emplace(resolved.typeId, adapters_.size());
    adapters_.push_back(std::move(resolved));
  }
  indexTypeNames();
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForValue(const TypedValue& value) const {
  // Exact types first: trying each adapter's cast on the way cost more than the write itself.
  if (const ResolvedAdapter* exact = findAdapterForTypeIndex(typeid(value))) return exact;
  // Reached by values of a derived type with no adapter of their own. The first match in
  // registration order wins, so built-in adapters come before external ones.
  for (const auto& resolved : adapters_) {
    if (resolved.isInstance(value)) return &resolved;
  }
  return nullptr;
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForTypeIndex(std::type_index type) const {
  // The same name pointer is the same type; only a type whose type_info another library holds
  // needs the comparison of the names themselves.
  if (const auto it = byTypeName_.find(type.name()); it != byTypeName_.end()) {
    return &adapters_[it->second];
  }
  for (const auto& resolved : adapters_) {
    if (resolved.valueType == type) return &resolved;
  }
  return nullptr;
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForTypeId(int typeId) const {
  auto it = byTypeId_.find(typeId);
  return it == byTypeId_.end() ? nullptr : &adapters_[it->second];
}

// Passing true selects the internal id range and skips the duplicate check and the warning.
void TypeRegistryImpl::registerDefaultAdapters() {
  registerAdapter<DateTime>(std::make_shared<DateTimeWithTimezoneAdapter>(), true);
  registerAdapter<DateTimeWithoutTZ>(std::make_shared<DateTimeAdapter>(), true);
  registerAdapter<BigInt>(std::make_shared<BigIntAdapter>(), true);
  registerAdapter<Duration>(std::make_shared<DurationAdapter>(), true);
}

}  // namespace stowbin
