// The one field loop of every stored record. A record body is
//   field count N (1 byte) | N x ( field number (1 byte) | value (engine value form) )
// written with every field, in ascending number; a reader keeps the last pair per number,
// ignores numbers it does not know and applies each field's reading rule.
#pragma once

#include <QDateTime>
#include <QVariantMap>
#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {

// Whether two field values are stored as the same bytes. Only kinds whose stored form follows
// from their equality answer yes; any other kind answers no (an inner record is a shared object
// that may change in place), which only costs a write its bytes.
namespace stored_equal {
template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, QString> ||
                std::is_same_v<T, QByteArray> || std::is_same_v<T, ByteValues> ||
                std::is_same_v<T, QStringList> || std::is_same_v<T, QList<qint64>> ||
                std::is_same_v<T, ByteValuesMap>) {
    return a == b;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);  // -0.0, NaN
  } else if constexpr (std::is_same_v<T, QDateTime>) {
    // Stored as milliseconds and whether it is UTC.
    return a.isValid() == b.isValid() && (a.timeSpec() == Qt::UTC) == (b.timeSpec() == Qt::UTC) &&
           a == b;
  } else {
    return false;
  }
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
}  // namespace stored_equal

template <class R>
class RecordSchema {
 public:
  // The entry must be present, not null and of the field's kind.
  template <class T>
  RecordSchema& required(int number, const char* name, T R::*member) {
    return add<T>(number, name, member, [member, name](R& r, const stowbin::Value* v) {
      if (!v || v->isNull()) {
        throw RecordTypeError(std::string("Required field ") + name + " is missing");
      }
      r.*member = FieldCodec<T>::fromValue(*v, name);
    });
  }

  // An absent or null entry gives the default.
  template <class T, class D>
  RecordSchema& withDefault(int number, const char* name, T R::*member, D defaultValue) {
    return add<T>(number, name, member,
                  [member, name, def = T(defaultValue)](R& r, const stowbin::Value* v) {
                    r.*member = (!v || v->isNull()) ? def : FieldCodec<T>::fromValue(*v, name);
                  });
  }

  // An absent or null entry leaves what the record was constructed with (an absent optional,
  // or a value the constructor made, such as a fresh box name).
  template <class T>
  RecordSchema& keep(int number, const char* name, T R::*member) {
    return add<T>(number, name, member, [member, name](R& r, const stowbin::Value* v) {
      if (v && !v->isNull()) r.*member = FieldCodec<T>::fromValue(*v, name);
    });
  }

  // The field just added has no entry in the map form.
  RecordSchema& notInMap() {
    _fields.back().inMap = false;
    return *this;
  }

  // An adapter's own step between a record and its stored entries (sealing secrets, for one):
  // on writing it gets each field's value before it is written and returns what to write; on
  // reading it gets the table of entries, after the whole body is consumed and before the fields
  // take their entries.
  using WriteStep = std::function<stowbin::Value(int number, stowbin::Value value)>;
  using ReadStep = std::function<void(std::map<int, stowbin::Value>& table)>;

  void write(stowbin::BinaryWriter& writer, const R& record,
             const WriteStep& step = nullptr) const {
    writer.writeByte(static_cast<int>(_fields.size()));
    for (const auto& f : _fields) {
      writer.writeByte(f.number);
      if (step) {
        writer.write(step(f.number, f.toValue(record)));
      } else {
        f.writeTo(writer, record);
      }
    }
  }

  // An adapter that writes some fields itself: given a field's number it writes that field's
  // whole value (type code and body) and returns true, or returns false to leave the field to
  // the schema. A field it writes is never built as a value: a large one would cost a save
  // more than its bytes.
  // `own` is called as bool(int number, stowbin::BinaryWriter& writer).
  template <class OwnWrite>
  void writeOwn(stowbin::BinaryWriter& writer, const R& record, OwnWrite&& own) const {
    writer.writeByte(static_cast<int>(_fields.size()));
    for (const auto& f : _fields) {
      writer.writeByte(f.number);
      if (!own(f.number, writer)) f.writeTo(writer, record);
    }
  }

  void read(stowbin::BinaryReader& reader, R& record, const ReadStep& step = nullptr) const {
    const int count = reader.readByte();
    std::map<int, stowbin::Value> table;
    for (int i = 0; i < count; ++i) {
      const int number = reader.readByte();
      table.insert_or_assign(number, reader.read());
    }
    if (step) step(table);
    for (const auto& f : _fields) {
      auto it = table.find(f.number);
      f.fromValue(record, it == table.end() ? nullptr : &it->second);
    }
  }

  // Whether the two records' bodies are the same bytes, by every field (see stored_equal).
  bool sameStored(const R& a, const R& b) const {
    for (const auto& f : _fields) {
      if (!f.sameStored(a, b)) return false;
    }
    return true;
  }

  // Map keys in field order.
  QVariantMap toMap(const R& record) const {
    QVariantMap map;
    for (const auto& f : _fields) {
      if (f.inMap) map.insert(QString::fromLatin1(f.name), f.toVariant(record));
    }
    return map;
  }

  // The same entries in field order, for map forms whose key order reaches bytes.
  OrderedVariantMap toOrderedMap(const R& record) const {
    OrderedVariantMap map;
    for (const auto& f : _fields) {
      if (f.inMap) map.insert(QString::fromLatin1(f.name), f.toVariant(record));
    }
    return map;
  }

  // Field names in number order, as the map form lists them.
  QStringList mapKeys() const {
    QStringList keys;
    for (const auto& f : _fields) {
      if (f.inMap) keys.append(QString::fromLatin1(f.name));
    }
    return keys;
  }

 private:
  struct Field {
    int number;
    const char* name;
    bool inMap = true;
    std::function<stowbin::Value(const R&)> toValue;
    std::function<void(stowbin::BinaryWriter&, const R&)> writeTo;  // the bytes of toValue's
    std::function<void(R&, const stowbin::Value*)> fromValue;
    std::function<QVariant(const R&)> toVariant;
    std::function<bool(const R&, const R&)> sameStored;
  };

  template <class T, class Reader>
  RecordSchema& add(int number, const char* name, T R::*member, Reader&& reader) {
    _fields.push_back(Field{number, name, true,
                            [member](const R& r) { return FieldCodec<T>::toValue(r.*member); },
                            [member](stowbin::BinaryWriter& w,
                                     const R& r) { writeFieldValue(w, r.*member); },
                            std::forward<Reader>(reader),
                            [member](const R& r) { return FieldCodec<T>::toVariant(r.*member); },
                            [member](const R& a, const R& b) {
                              return stored_equal::same(a.*member, b.*member);
                            }});
    return *this;
  }

  std::vector<Field> _fields;
};

// An inner record field written again as the bytes its last write gave while the record stores
// the same (a channel's cipher settings and own member, written at every message, never change
// after the first write). The record is compared with a copy kept from that write, field by
// field, so a change made in place on the shared record is written. One per record written.
template <class R>
class InnerRecordWriteMemo {
 public:
  void write(stowbin::BinaryWriter& w, const std::shared_ptr<R>& v) {
    if (!v || !w.writesFileForm()) {
      writeFieldValue(w, v);
      return;
    }
    if (_kept && R::schema().sameStored(*_kept, *v)) {
      w.writeRaw(_bytes);
      return;
    }
    _kept.reset();
    const std::size_t from = w.size();
    writeFieldValue(w, v);
    const auto bytes = w.writtenSince(from);
    _bytes.assign(bytes.begin(), bytes.end());
    _kept = std::make_unique<R>(*v);
  }

 private:
  std::unique_ptr<R> _kept;
  std::vector<std::uint8_t> _bytes;
};

// The storage adapter of a record type R that provides
//   static const RecordSchema<R>& schema();
//   static std::shared_ptr<R> forRead();   // a record to read a body into
template <class R>
class RecordAdapter : public stowbin::TypeAdapter<R> {
 public:
  explicit RecordAdapter(int typeId) : stowbin::TypeAdapter<R>(typeId) {}
  std::shared_ptr<R> read(stowbin::BinaryReader& reader) override {
    auto record = R::forRead();
    R::schema().read(reader, *record);
    return record;
  }
  void write(stowbin::BinaryWriter& writer, const R& record) override {
    R::schema().write(writer, record);
  }
};

// Enumerations are written as one index byte; a byte that names no value reads as the first.
template <class E>
class EnumAdapter : public stowbin::TypeAdapter<EnumValue<E>> {
 public:
  explicit EnumAdapter(int typeId) : stowbin::TypeAdapter<EnumValue<E>>(typeId) {}
  std::shared_ptr<EnumValue<E>> read(stowbin::BinaryReader& reader) override {
    return std::make_shared<EnumValue<E>>(enumFromIndex<E>(reader.readByte()));
  }
  void write(stowbin::BinaryWriter& writer, const EnumValue<E>& value) override {
    writer.writeByte(static_cast<int>(value.value));
  }
};

}  // namespace tzm
