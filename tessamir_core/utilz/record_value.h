// How the kinds of record fields become engine values (the stored body) and map values (the
// map form), and back. One `FieldCodec<T>` per field kind; records never convert by hand.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// A stored body or a map whose entry is absent where required or of the wrong kind.
class RecordTypeError : public std::runtime_error {
 public:
  explicit RecordTypeError(const std::string& message) : std::runtime_error(message) {}
};

// An enumeration value as the engine stores it: through its own adapter, as its index.
// Specialised per enumeration: `name` (the type's name) and `names` (each value's identifier,
// in declaration order).
template <class E>
struct EnumTraits;

template <class E>
class EnumValue final : public stowbin::TypedValue {
 public:
  explicit EnumValue(E v) : value(v) {}
  E value;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override {
    auto* o = dynamic_cast<const EnumValue*>(&other);
    return o && o->value == value;
  }
  std::size_t hash() const override { return static_cast<std::size_t>(value); }
  [[nodiscard]] bool isEnum() const override { return true; }
};

template <class E>
inline constexpr int enumCount = static_cast<int>(std::size(EnumTraits<E>::names));

// An index out of range stands for the first value.
template <class E>
E enumFromIndex(qint64 index) {
  if (index < 0 || index >= enumCount<E>) return static_cast<E>(0);
  return static_cast<E>(index);
}

// The value's identifier ("fit1280"); an index out of range names the first value.
template <class E>
QString enumName(E value) {
  return QString::fromLatin1(
      EnumTraits<E>::names[static_cast<int>(enumFromIndex<E>(static_cast<qint64>(value)))]);
}

// "MediaImageResizeOption.fit1280"
template <class E>
QString enumToString(E value) {
  return QString::fromLatin1(EnumTraits<E>::name) + QLatin1Char('.') + enumName(value);
}

namespace detail {
std::string fieldKindError(const char* field, const char* expected, const stowbin::Value& got);
qint64 toInteger(const stowbin::Value& v, const char* field);
// An inner record's map form inside Qt's map form, whichever container its toMap() gives.
inline QVariant mapVariant(const QVariantMap& m) {
  return m;
}
inline QVariant mapVariant(const OrderedVariantMap& m) {
  return toVariantMap(m);
}
}  // namespace detail

QString toQString(const std::string& s);
std::string toStdString(const QString& s);
// Writes `s` as a complete string value, the bytes of toStdString(s); short ASCII text (most
// stored texts: ids, box names) is narrowed on the stack rather than converted.
void writeTextValue(stowbin::BinaryWriter& writer, const QString& s);
// General conversions for free-form values (payload maps and the like).
stowbin::Value variantToValue(const QVariant& v);
QVariant valueToVariant(const stowbin::Value& v);

// Bytes that a stored body keeps as a list of integers 0 to 255 (the ratchet's keys). A distinct
// type so that the codec can tell them from QByteArray fields, which are stored as bytes.
class ByteValues : public QByteArray {
 public:
  using QByteArray::QByteArray;
  ByteValues() = default;
  ByteValues(const QByteArray& bytes) : QByteArray(bytes) {}
};

// A map from integers to byte lists, kept in key order: look-ups and the nearest key at or below
// a value are binary searches, and keys added in ascending order (a ratchet walk's checkpoints)
// are appended.
class ByteValuesMap {
 public:
  using Entry = std::pair<qint64, ByteValues>;
  using const_iterator = QList<Entry>::const_iterator;

  // A present key takes the new value.
  void insert(qint64 key, const ByteValues& value);
  const ByteValues* find(qint64 key) const;
  ByteValues* find(qint64 key);  // detaches from copies, as every change does
  [[nodiscard]] bool contains(qint64 key) const { return find(key) != nullptr; }
  bool remove(qint64 key);
  // The entry with the greatest key at or below `key`; null when every key is above it.
  const Entry* floorEntry(qint64 key) const;
  // The first entry whose key is at or above `key`.
  const_iterator lowerBound(qint64 key) const;
  qsizetype size() const { return _entries.size(); }
  [[nodiscard]] bool isEmpty() const { return _entries.isEmpty(); }
  const QList<Entry>& entries() const { return _entries; }
  const_iterator begin() const { return _entries.begin(); }
  const_iterator end() const { return _entries.end(); }
  bool operator==(const ByteValuesMap& other) const { return _entries == other._entries; }

 private:
  QList<Entry> _entries;
};

template <class T, class Enable = void>
struct FieldCodec;

// Writes a field's complete value: straight from the field where its codec can, else through
// the value its codec builds. Either way the bytes of writer.write(FieldCodec<T>::toValue(v)).
template <class T>
void writeFieldValue(stowbin::BinaryWriter& w, const T& v) {
  if constexpr (requires { FieldCodec<T>::write(w, v); }) {
    FieldCodec<T>::write(w, v);
  } else {
    w.write(FieldCodec<T>::toValue(v));
  }
}

template <>
struct FieldCodec<qint64> {
  static stowbin::Value toValue(qint64 v) { return stowbin::Value(v); }
  static void write(stowbin::BinaryWriter& w, qint64 v) { w.writeIntValue(v); }
  // Any number; a stored double is cut toward zero.
  static qint64 fromValue(const stowbin::Value& v, const char* f) {
    return detail::toInteger(v, f);
  }
  static QVariant toVariant(qint64 v) { return QVariant::fromValue(v); }
};

template <>
struct FieldCodec<bool> {
  static stowbin::Value toValue(bool v) { return stowbin::Value(v); }
  static void write(stowbin::BinaryWriter& w, bool v) { w.writeBoolValue(v); }
  [[nodiscard]] static bool fromValue(const stowbin::Value& v, const char* f) {
    if (!v.is<bool>()) throw RecordTypeError(detail::fieldKindError(f, "bool", v));
    return v.as<bool>();
  }
  static QVariant toVariant(bool v) { return v; }
};

template <>
struct FieldCodec<double> {
  static stowbin::Value toValue(double v) { return stowbin::Value(v); }
  static void write(stowbin::BinaryWriter& w, double v) { w.writeDoubleValue(v); }
  static double fromValue(const stowbin::Value& v, const char* f) {
    if (v.is<double>()) return v.as<double>();
    if (v.is<std::int64_t>()) return static_cast<double>(v.as<std::int64_t>());
    throw RecordTypeError(detail::fieldKindError(f, "double", v));
  }
  static QVariant toVariant(double v) { return v; }
};

template <>
struct FieldCodec<QString> {
  static stowbin::Value toValue(const QString& v) { return stowbin::Value(toStdString(v)); }
  static void write(stowbin::BinaryWriter& w, const QString& v) { writeTextValue(w, v); }
  static QString fromValue(const stowbin::Value& v, const char* f) {
    if (!v.is<std::string>()) throw RecordTypeError(detail::fieldKindError(f, "string", v));
    return toQString(v.as<std::string>());
  }
  static QVariant toVariant(const QString& v) { return v; }
};

template <>
struct FieldCodec<QByteArray> {
  static stowbin::Value toValue(const QByteArray& v) {
    return stowbin::Value(stowbin::Bytes(v.begin(), v.end()));
  }
  static QByteArray fromValue(const stowbin::Value& v, const char* f);
  static QVariant toVariant(const QByteArray& v) { return v; }
};

template <>
struct FieldCodec<QList<qint64>> {
  static stowbin::Value toValue(const QList<qint64>& v) {
    return stowbin::Value(stowbin::IntList(v.begin(), v.end()));
  }
  static QList<qint64> fromValue(const stowbin::Value& v, const char* f);
  static QVariant toVariant(const QList<qint64>& v) {
    QVariantList out;
    for (qint64 i : v) out.append(QVariant::fromValue(i));
    return out;
  }
};

// A list of integers 0 to 255 in a body (any list of such numbers, or bytes, is read); a list
// of integers in a map.
template <>
struct FieldCodec<ByteValues> {
  static stowbin::Value toValue(const ByteValues& v);
  static void write(stowbin::BinaryWriter& w, const ByteValues& v) {
    w.writeByteIntListValue(
        {reinterpret_cast<const std::uint8_t*>(v.constData()), static_cast<std::size_t>(v.size())});
  }
  static ByteValues fromValue(const stowbin::Value& v, const char* f);
  static QVariant toVariant(const ByteValues& v);
};

// A map from integers to byte lists; the entry order is kept both ways.
template <>
struct FieldCodec<ByteValuesMap> {
  static stowbin::Value toValue(const ByteValuesMap& v);
  static ByteValuesMap fromValue(const stowbin::Value& v, const char* f);
  // A list of [key, bytes] pairs, since a QVariantMap would sort the keys.
  static QVariant toVariant(const ByteValuesMap& v);
};

template <>
struct FieldCodec<QStringList> {
  static stowbin::Value toValue(const QStringList& v);
  static QStringList fromValue(const stowbin::Value& v, const char* f);
  static QVariant toVariant(const QStringList& v) { return v; }
};

template <>
struct FieldCodec<QVariantMap> {
  static stowbin::Value toValue(const QVariantMap& v) { return variantToValue(v); }
  static QVariantMap fromValue(const stowbin::Value& v, const char* f) {
    if (!v.is<stowbin::ValueMap>()) throw RecordTypeError(detail::fieldKindError(f, "map", v));
    return valueToVariant(v).toMap();
  }
  static QVariant toVariant(const QVariantMap& v) { return v; }
};

// The widest date-time a box can hold: 100,000,000 days either side of the epoch.
inline constexpr qint64 kMaxDateTimeMillis = 8'640'000'000'000'000;

// Date-times are the engine's date-time value in a body and milliseconds in a map.
template <>
struct FieldCodec<QDateTime> {
  // A date-time the reader would refuse is never written: it would make the box unreadable.
  static stowbin::Value toValue(const QDateTime& v) {
    return stowbin::Value(
        stowbin::DateTime::fromMillisecondsSinceEpoch(storableMillis(v), v.timeSpec() == Qt::UTC));
  }
  static void write(stowbin::BinaryWriter& w, const QDateTime& v) {
    w.writeTyped(stowbin::DateTime(storableMillis(v) * 1000, v.timeSpec() == Qt::UTC));
  }
  static qint64 storableMillis(const QDateTime& v) {
    const qint64 ms = v.toMSecsSinceEpoch();
    if (ms < -kMaxDateTimeMillis || ms > kMaxDateTimeMillis) {
      throw RecordTypeError("Date-time out of the storable range: " + std::to_string(ms) + " ms");
    }
    return ms;
  }
  static QDateTime fromValue(const stowbin::Value& v, const char* f) {
    auto dt = v.typed<stowbin::DateTime>();
    if (!dt) throw RecordTypeError(detail::fieldKindError(f, "date-time", v));
    return QDateTime::fromMSecsSinceEpoch(dt->millisecondsSinceEpoch(),
                                          dt->isUtc() ? Qt::UTC : Qt::LocalTime);
  }
  static QVariant toVariant(const QDateTime& v) {
    return QVariant::fromValue(v.toMSecsSinceEpoch());
  }
};

// A date-time field written again and again (a record saved after every message): the
// milliseconds of the last value written, reused while the field holds an equal one. A local
// date-time costs a zone conversion each time (Qt 6.4 keeps no offset), while two with the same
// wall time and daylight status compare equal without one. Writes the bytes of
// FieldCodec<QDateTime>::write.
class DateTimeWriteMemo {
 public:
  void write(stowbin::BinaryWriter& w, const QDateTime& v) {
    const bool utc = v.timeSpec() == Qt::UTC;
    if (!v.isValid() || !_last.isValid() || _utc != utc || _last != v) {
      _ms = FieldCodec<QDateTime>::storableMillis(v);
      _last = v;
      _utc = utc;
    }
    w.writeTyped(stowbin::DateTime(_ms * 1000, utc));
  }
  void write(stowbin::BinaryWriter& w, const std::optional<QDateTime>& v) {
    if (v) {
      write(w, *v);
    } else {
      w.writeNull();
    }
  }

 private:
  QDateTime _last;
  bool _utc = false;
  qint64 _ms = 0;
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static stowbin::Value toValue(E v) { return stowbin::Value(std::make_shared<EnumValue<E>>(v)); }
  static void write(stowbin::BinaryWriter& w, E v) { w.writeTyped(EnumValue<E>(v)); }
  static E fromValue(const stowbin::Value& v, const char* f) {
    auto e = v.typed<EnumValue<E>>();
    if (!e) throw RecordTypeError(detail::fieldKindError(f, EnumTraits<E>::name, v));
    return e->value;
  }
  static QVariant toVariant(E v) { return QVariant::fromValue(static_cast<qint64>(v)); }
};

// An inner record: stored through its own adapter, a map of its own in the map form.
template <class R>
struct FieldCodec<std::shared_ptr<R>, std::enable_if_t<std::is_base_of_v<stowbin::TypedValue, R>>> {
  static stowbin::Value toValue(const std::shared_ptr<R>& v) {
    return v ? stowbin::Value(v) : stowbin::Value();
  }
  static void write(stowbin::BinaryWriter& w, const std::shared_ptr<R>& v) {
    if (v) {
      w.writeTyped(*v);
    } else {
      w.writeNull();
    }
  }
  static std::shared_ptr<R> fromValue(const stowbin::Value& v, const char* f) {
    auto r = v.typed<R>();
    if (!r) throw RecordTypeError(detail::fieldKindError(f, typeid(R).name(), v));
    return r;
  }
  static QVariant toVariant(const std::shared_ptr<R>& v) {
    return v ? detail::mapVariant(v->toMap()) : QVariant();
  }
};

template <class R>
struct FieldCodec<QList<std::shared_ptr<R>>> {
  static stowbin::Value toValue(const QList<std::shared_ptr<R>>& v) {
    stowbin::ValueList list;
    list.reserve(static_cast<std::size_t>(v.size()));
    for (const auto& r : v) list.push_back(FieldCodec<std::shared_ptr<R>>::toValue(r));
    return stowbin::Value(std::move(list));
  }
  static QList<std::shared_ptr<R>> fromValue(const stowbin::Value& v, const char* f) {
    if (!v.is<stowbin::ValueList>()) throw RecordTypeError(detail::fieldKindError(f, "list", v));
    QList<std::shared_ptr<R>> out;
    for (const auto& e : v.as<stowbin::ValueList>()) {
      out.append(FieldCodec<std::shared_ptr<R>>::fromValue(e, f));
    }
    return out;
  }
  static QVariant toVariant(const QList<std::shared_ptr<R>>& v) {
    QVariantList out;
    for (const auto& r : v) out.append(FieldCodec<std::shared_ptr<R>>::toVariant(r));
    return out;
  }
};

// An optional field: null in a body and in a map when absent.
template <class T>
struct FieldCodec<std::optional<T>> {
  static stowbin::Value toValue(const std::optional<T>& v) {
    return v ? FieldCodec<T>::toValue(*v) : stowbin::Value();
  }
  static void write(stowbin::BinaryWriter& w, const std::optional<T>& v) {
    if (v) {
      writeFieldValue(w, *v);
    } else {
      w.writeNull();
    }
  }
  [[nodiscard]] static std::optional<T> fromValue(const stowbin::Value& v, const char* f) {
    if (v.isNull()) return std::nullopt;
    return FieldCodec<T>::fromValue(v, f);
  }
  static QVariant toVariant(const std::optional<T>& v) {
    return v ? FieldCodec<T>::toVariant(*v) : QVariant();
  }
};

}  // namespace tzm
