#pragma once
// The element types a box can be opened for, and how each crosses between the box's typed
// front and the engine's values:
//   Box<Value>: any value the codec writes; get gives a Value (null when absent).
//   Box<T>, T a registered type (a record): put takes and get gives std::shared_ptr<T>
//   (null when absent). A stored value of another type is an error, not a null.

#include <concepts>
#include <memory>
#include <string>
#include <typeinfo>

#include "stowbin/binary/value.h"
#include "stowbin/box/box_base_impl.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {

template <class E>
concept BoxElementType = std::same_as<E, Value> || std::derived_from<E, TypedValue>;

// The type's name without namespaces ("ChannelData", "Value").
std::string elementTypeName(const std::type_info& type);

template <BoxElementType E>
ElementType elementTypeOf() {
  return ElementType{typeid(E), elementTypeName(typeid(E))};
}

template <class E>
struct BoxElement;

template <>
struct BoxElement<Value> {
  using Type = Value;
  static Value toValue(Value value) { return value; }
  static Value fromValue(Value value, const Key& /*key*/) { return value; }
};

template <std::derived_from<TypedValue> T>
struct BoxElement<T> {
  using Type = std::shared_ptr<T>;
  static Value toValue(Type value) { return value ? Value(std::move(value)) : Value(); }
  static Type fromValue(const Value& value, const Key& key) {
    if (value.isNull()) return nullptr;
    if (auto typed = value.typed<T>()) return typed;
    throw StowbinError("The value of key \"" + keyToString(key) + "\" is not of type " +
                       elementTypeName(typeid(T)) + ".");
  }
};

}  // namespace stowbin
