/*
 * Converts between Qt types, the values stowbin stores and QVariant. The fromValue readers check
 * the stored kind and throw a RecordTypeError naming the field when it does not fit. Larger codecs
 * build on smaller ones: a ByteValuesMap reads its values through ByteValues, which falls back on
 * the integer list, whose general form reads each element with toInteger. variantToValue and
 * valueToVariant call themselves for nested lists and maps. ByteValuesMap keeps its entries sorted
 * by key without duplicates, and its binary searches depend on that order.
 */
#include "tessamir_core/utilz/record_value.h"

#include <algorithm>
#include <cmath>

namespace tzm {
namespace detail {

std::string fieldKindError(const char* field, const char* expected, const stowbin::Value& got) {
  // Indexed by the number of the value's kind, so the names must stand in the order of stowbin's
  // Kind; a kind added there needs its name at the same place here.
  static const char* const kinds[] = {
      "null",        "integer",     "double",     "bool",        "string", "bytes",
      "int list",    "double list", "bool list",  "string list", "list",   "map",
      "linked list", "int set",     "double set", "string set",  "set",    "record"};
  return std::string("Field ") + field + " must be " + expected + ", found " +
         kinds[static_cast<int>(got.kind())];
}

qint64 toInteger(const stowbin::Value& v, const char* field) {
  if (v.is<std::int64_t>()) return v.as<std::int64_t>();
  if (v.is<double>()) {
    const double d = v.as<double>();
    // The range is -2^63 included to 2^63 excluded, because casting a double outside it is
    // undefined. The upper bound is exclusive since 2^63 - 1 has no exact double. The cast drops
    // the fraction: 5.9 gives 5 and -5.9 gives -5. NaN, infinities and larger values fall through
    // to the error.
    if (std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
      return static_cast<qint64>(d);
    }
  }
  throw RecordTypeError(fieldKindError(field, "integer", v));
}

}  // namespace detail

QString toQString(const std::string& s) {
  // Passing the size keeps null characters inside the text; a bare pointer would stop at the first
  // one.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toStdString(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Short ASCII text is narrowed into a stack buffer, which spares the QByteArray. ASCII is its own
// UTF-8 form, so both paths hand the writer the same bytes.
void writeTextValue(stowbin::BinaryWriter& writer, const QString& s) {
  constexpr qsizetype kShort = 256;
  if (s.size() <= kShort) {
    char ascii[kShort];
    const QChar* text = s.constData();
    qsizetype n = 0;
    while (n < s.size() && text[n].unicode() < 0x80) {
      ascii[n] = static_cast<char>(text[n].unicode());
      ++n;
    }
    // Stopping early means a non-ASCII character was met: "Zoë" stops at n = 2 of 3, and the whole
    // text is then encoded below. An empty text passes here with n = 0.
    if (n == s.size()) {
      writer.writeStringValue({ascii, static_cast<std::size_t>(n)});
      return;
    }
  }
  const QByteArray utf8 = s.toUtf8();
  writer.writeStringValue({utf8.constData(), static_cast<std::size_t>(utf8.size())});
}

QByteArray FieldCodec<QByteArray>::fromValue(const stowbin::Value& v, const char* f) {
  if (!v.is<stowbin::Bytes>()) throw RecordTypeError(detail::fieldKindError(f, "bytes", v));
  const auto& b = v.as<stowbin::Bytes>();
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

QList<qint64> FieldCodec<QList<qint64>>::fromValue(const stowbin::Value& v, const char* f) {
  QList<qint64> out;
  if (v.is<stowbin::IntList>()) {
    for (auto i : v.as<stowbin::IntList>()) out.append(i);
    return out;
  }
  if (v.is<stowbin::ValueList>()) {  // any list, presented as integers
    // Elements may be doubles, which lose their fraction (2.7 becomes 2); a text among them makes
    // the whole read throw.
    for (const auto& e : v.as<stowbin::ValueList>()) out.append(detail::toInteger(e, f));
    return out;
  }
  throw RecordTypeError(detail::fieldKindError(f, "integer list", v));
}

namespace {

bool keyBelow(const ByteValuesMap::Entry& e, qint64 key) {
  return e.first < key;
}

}  // namespace

void ByteValuesMap::insert(qint64 key, const ByteValues& value) {
  // Keys that arrive in rising order are appended without a search. Past this point the last key
  // is at least `key`, so the search below finds an entry.
  if (_entries.isEmpty() || _entries.constLast().first < key) {
    _entries.append({key, value});
    return;
  }
  const auto at = std::lower_bound(_entries.begin(), _entries.end(), key, keyBelow);
  if (at != _entries.end() && at->first == key) {
    at->second = value;
    return;
  }
  // `at` is the first entry with a larger key, so inserting before it keeps the order: 5 goes
  // between 3 and 9.
  _entries.insert(at, {key, value});
}

const ByteValues* ByteValuesMap::find(qint64 key) const {
  const auto at = lowerBound(key);
  return at != _entries.cend() && at->first == key ? &at->second : nullptr;
}

// Hands out the value alone for writing; the key stays out of the caller's reach, so the order
// cannot be broken. The pointer must not be kept across an insert or remove.
ByteValues* ByteValuesMap::find(qint64 key) {
  const auto at = std::lower_bound(_entries.begin(), _entries.end(), key, keyBelow);
  return at != _entries.end() && at->first == key ? &at->second : nullptr;
}

bool ByteValuesMap::remove(qint64 key) {
  const auto at = lowerBound(key);
  if (at == _entries.cend() || at->first != key) return false;
  _entries.removeAt(at - _entries.cbegin());
  return true;
}

// The entry with the largest key not above `key`, or null when there is none. With keys 10, 20 and
// 30, key 25 finds 30 as the first larger one and steps back to 20; key 20 gives 20 itself; key 5
// stops at the beginning and gives null, as does an empty map.
const ByteValuesMap::Entry* ByteValuesMap::floorEntry(qint64 key) const {
  const auto above = std::upper_bound(_entries.cbegin(), _entries.cend(), key,
                                      [](qint64 k, const Entry& e) { return k < e.first; });
  return above == _entries.cbegin() ? nullptr : &*(above - 1);
}

ByteValuesMap::const_iterator ByteValuesMap::lowerBound(qint64 key) const {
  return std::lower_bound(_entries.cbegin(), _entries.cend(), key, keyBelow);
}

stowbin::Value FieldCodec<ByteValues>::toValue(const ByteValues& v) {
  stowbin::IntList list;
  list.reserve(static_cast<std::size_t>(v.size()));
  // char may be signed: without the cast byte 0xFF would be stored as -1, which fromValue refuses
  // as out of range.
  for (char c : v) list.push_back(static_cast<quint8>(c));
  return stowbin::Value(std::move(list));
}

// Reads both stored forms, raw bytes and the list of integers that toValue writes. Bytes must be
// tried first, as the integer list codec refuses them.
ByteValues FieldCodec<ByteValues>::fromValue(const stowbin::Value& v, const char* f) {
  if (v.is<stowbin::Bytes>()) {
    const auto& b = v.as<stowbin::Bytes>();
    return ByteValues(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  }
  ByteValues out;
  for (qint64 i : FieldCodec<QList<qint64>>::fromValue(v, f)) {
    // Checked before the narrowing below, which would quietly turn 256 into 0.
    if (i < 0 || i > 255)
      throw RecordTypeError(std::string("Field ") + f + " holds a byte out of range");
    out.append(static_cast<char>(i));
  }
  return out;
}

QVariant FieldCodec<ByteValues>::toVariant(const ByteValues& v) {
  QVariantList out;
  for (char c : v) out.append(QVariant::fromValue(static_cast<qint64>(static_cast<quint8>(c))));
  return out;
}

stowbin::Value FieldCodec<ByteValuesMap>::toValue(const ByteValuesMap& v) {
  stowbin::ValueMap map;
  map.reserve(static_cast<std::size_t>(v.size()));
  for (const auto& [key, bytes] : v) {
    map.set(stowbin::Value(static_cast<std::int64_t>(key)), FieldCodec<ByteValues>::toValue(bytes));
  }
  return stowbin::Value(std::move(map));
}

ByteValuesMap FieldCodec<ByteValuesMap>::fromValue(const stowbin::Value& v, const char* f) {
  if (!v.is<stowbin::ValueMap>()) throw RecordTypeError(detail::fieldKindError(f, "map", v));
  ByteValuesMap out;
  for (const auto& [key, value] : v.as<stowbin::ValueMap>()) {
    // insert sorts, so the stored order does not matter. Keys that become the same integer, such
    // as 1 and 1.5, end as one entry with the later value.
    out.insert(detail::toInteger(key, f), FieldCodec<ByteValues>::fromValue(value, f));
  }
  return out;
}

QVariant FieldCodec<ByteValuesMap>::toVariant(const ByteValuesMap& v) {
  QVariantList out;
  for (const auto& [key, bytes] : v) {
    // A list of [key, bytes] pairs, since a QVariantMap takes only string keys. The pair is
    // wrapped in a QVariant because appending a bare list would add its elements one by one
    // instead of nesting it.
    out.append(
        QVariant(QVariantList{QVariant::fromValue(key), FieldCodec<ByteValues>::toVariant(bytes)}));
  }
  return out;
}

stowbin::Value FieldCodec<QStringList>::toValue(const QStringList& v) {
  stowbin::StringList list;
  list.reserve(static_cast<std::size_t>(v.size()));
  for (const auto& s : v) list.push_back(toStdString(s));
  return stowbin::Value(std::move(list));
}

QStringList FieldCodec<QStringList>::fromValue(const stowbin::Value& v, const char* f) {
  QStringList out;
  if (v.is<stowbin::StringList>()) {
    for (const auto& s : v.as<stowbin::StringList>()) out.append(toQString(s));
    return out;
  }
  if (v.is<stowbin::ValueList>()) {
    for (const auto& e : v.as<stowbin::ValueList>())
      out.append(FieldCodec<QString>::fromValue(e, f));
    return out;
  }
  throw RecordTypeError(detail::fieldKindError(f, "string list", v));
}

stowbin::Value variantToValue(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return stowbin::Value();
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return stowbin::Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return stowbin::Value(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return stowbin::Value(static_cast<std::int64_t>(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
      return stowbin::Value(v.toDouble());
    case QMetaType::QString:
      return stowbin::Value(toStdString(v.toString()));
    case QMetaType::QByteArray:
      return FieldCodec<QByteArray>::toValue(v.toByteArray());
    case QMetaType::QStringList:
      return FieldCodec<QStringList>::toValue(v.toStringList());
    case QMetaType::QVariantList: {
      stowbin::ValueList list;
      for (const auto& e : v.toList()) list.push_back(variantToValue(e));
      return stowbin::Value(std::move(list));
    }
    case QMetaType::QVariantMap: {
      stowbin::ValueMap map;
      // A named copy, so that begin and end come from the same map.
      const QVariantMap m = v.toMap();
      for (auto it = m.begin(); it != m.end(); ++it) {
        map.set(stowbin::Value(toStdString(it.key())), variantToValue(it.value()));
      }
      return stowbin::Value(std::move(map));
    }
    default:
      // An OrderedVariantMap ends here too, as it has a type id of its own; toPlainVariant must
      // turn it into a QVariantMap first.
      throw RecordTypeError(std::string("Cannot store a value of type ") + v.typeName());
  }
}

QVariant valueToVariant(const stowbin::Value& v) {
  using K = stowbin::Value::Kind;
  switch (v.kind()) {
    case K::null:
      return QVariant();
    case K::integer:
      return QVariant::fromValue(static_cast<qint64>(v.as<std::int64_t>()));
    case K::float64:
      return v.as<double>();
    case K::boolean:
      return v.as<bool>();
    case K::string:
      return toQString(v.as<std::string>());
    case K::bytes:
      // The switch has already settled the kind, so the codec's kind check cannot fail and the
      // field name goes unused.
      return FieldCodec<QByteArray>::fromValue(v, "");
    case K::intList:
      return FieldCodec<QList<qint64>>::toVariant(FieldCodec<QList<qint64>>::fromValue(v, ""));
    case K::stringList:
      return FieldCodec<QStringList>::fromValue(v, "");
    case K::list: {
      QVariantList out;
      for (const auto& e : v.as<stowbin::ValueList>()) out.append(valueToVariant(e));
      return out;
    }
    case K::map: {
      QVariantMap out;
      for (const auto& [k, val] : v.as<stowbin::ValueMap>()) {
        // Keys of other kinds are stored under their text form; if two keys have the same text,
        // the later value replaces the earlier.
        out.insert(k.is<std::string>() ? toQString(k.as<std::string>()) : toQString(k.toString()),
                   valueToVariant(val));
      }
      return out;
    }
    default:
      // Reached by kinds without a case above, such as sets and records; one of them nested in a
      // list or map makes the whole conversion throw.
      throw RecordTypeError("Cannot turn a stored " + v.toString() + " into a map value");
  }
}

}  // namespace tzm
