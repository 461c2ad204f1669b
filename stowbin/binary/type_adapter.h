#pragma once
// A codec for one value type. The engine writes the adapter's stored type id in front of
// the value and adds nothing behind, so `read` must consume exactly what `write` produced.

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "stowbin/binary/value.h"

namespace stowbin {

class BinaryReader;
class BinaryWriter;

class TypeAdapterBase {
 public:
  explicit TypeAdapterBase(int typeId) : typeId_(typeId) {}
  virtual ~TypeAdapterBase() = default;

  // The id the adapter's owner chose, before the registry turns it into a stored id.
  int typeId() const { return typeId_; }
  std::string name() const { return typeName(typeid(*this)); }

  virtual TypedPtr readValue(BinaryReader& reader) = 0;
  virtual void writeValue(BinaryWriter& writer, const TypedValue& value) = 0;

 private:
  int typeId_;
};

template <class T>
class TypeAdapter : public TypeAdapterBase {
  static_assert(std::is_base_of_v<TypedValue, T>, "stored types derive from TypedValue");

 public:
  using ValueType = T;
  using TypeAdapterBase::TypeAdapterBase;

  virtual std::shared_ptr<T> read(BinaryReader& reader) = 0;
  virtual void write(BinaryWriter& writer, const T& value) = 0;

  TypedPtr readValue(BinaryReader& reader) final { return read(reader); }
  void writeValue(BinaryWriter& writer, const TypedValue& value) final {
    // The registry finds most adapters by the value's exact type: then no cast needs a search.
    if (typeid(value).name() == typeid(T).name()) {
      write(writer, static_cast<const T&>(value));
    } else {
      write(writer, dynamic_cast<const T&>(value));
    }
  }
};

}  // namespace stowbin
