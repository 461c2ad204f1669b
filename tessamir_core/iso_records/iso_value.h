// How each kind of record field becomes a map value and back (IsoValue<T>). The map values are
// kept to the few kinds the port carries: integers (qint64), bools, doubles, strings, bytes,
// lists and string-keyed maps. Date-times travel as milliseconds since the epoch, enumerations
// as their index, inner records as their map form, integer-keyed maps with decimal keys.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <concepts>
#include <optional>
#include <type_traits>

#include "tessamir_core/utilz/ordered_map.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {

// Absent and null read alike: "no value".
[[nodiscard]] inline bool isoIsNull(const QVariant& v) {
  // A variant can be valid and still null, for instance when it holds a null pointer, so both
  // tests are needed.
  return !v.isValid() || v.isNull();
}

namespace detail {
// Throws RecordTypeError. Being noreturn, it lets callers write a check on one line and convert on
// the next.
[[noreturn]] void isoKindError(const char* key, const char* expected, const QVariant& got);
qint64 isoInteger(const QVariant& v, const char* key);
QVariantList isoList(const QVariant& v, const char* key);
QVariantMap isoMap(const QVariant& v, const char* key);
// This overload pair lets IsoValue<T> accept records whose toMap() returns either map type.
inline QVariantMap isoPlainMap(const QVariantMap& m) {
  return m;
}
inline QVariantMap isoPlainMap(const OrderedVariantMap& m) {
  return toVariantMap(m);
}
}  // namespace detail

// Left undefined, so a field of an unsupported type fails to compile. Enable gives the enumeration
// case a place for its condition.
template <class T, class Enable = void>
struct IsoValue;

// An enumeration that crosses as its index: specialise IsoEnumIndex with toIndex / fromIndex
// (an index that names no value gives the first value).
template <class E>
struct IsoEnumIndex;

template <>
struct IsoValue<qint64> {
  static QVariant toVariant(qint64 v) { return QVariant::fromValue(v); }
  static qint64 fromVariant(const QVariant& v, const char* key) {
    return detail::isoInteger(v, key);
  }
};

template <>
struct IsoValue<bool> {
  static QVariant toVariant(bool v) { return v; }
  [[nodiscard]] static bool fromVariant(const QVariant& v, const char* key) {
    // toBool() alone would accept numbers and strings; with this check the integer 1 is an error,
    // not true.
    if (v.metaType().id() != QMetaType::Bool) detail::isoKindError(key, "bool", v);
    return v.toBool();
  }
};

template <>
struct IsoValue<double> {
  static QVariant toVariant(double v) { return v; }
  static double fromVariant(const QVariant& v, const char* key) {
    // Whole numbers are accepted too: integer 3 reads as 3.0. Beyond 2^53 the cast may round.
    if (v.metaType().id() == QMetaType::Double) return v.toDouble();
    return static_cast<double>(detail::isoInteger(v, key));
  }
};

template <>
struct IsoValue<QString> {
  static QVariant toVariant(const QString& v) { return v; }
  static QString fromVariant(const QVariant& v, const char* key) {
    // Without this check toString() would turn the number 5 into "5" and hide the mismatch.
    if (v.metaType().id() != QMetaType::QString) detail::isoKindError(key, "string", v);
    return v.toString();
  }
};

template <>
struct IsoValue<QByteArray> {
  static QVariant toVariant(const QByteArray& v) { return v; }
  static QByteArray fromVariant(const QVariant& v, const char* key) {
    if (v.metaType().id() != QMetaType::QByteArray) detail::isoKindError(key, "bytes", v);
    return v.toByteArray();
  }
};

template <>
struct IsoValue<QVariantMap> {
  static QVariant toVariant(const QVariantMap& v) { return v; }
  static QVariantMap fromVariant(const QVariant& v, const char* key) {
    return detail::isoMap(v, key);
  }
};

// In Qt 6 QStringList is QList<QString>; this full specialisation wins over the general list one
// below.
template <>
struct IsoValue<QStringList> {
  static QVariant toVariant(const QStringList& v) { return v; }
  static QStringList fromVariant(const QVariant& v, const char* key) {
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList();
    QStringList out;
    // A general list is read element by element, so a single entry that is not a string fails the
    // whole field.
    for (const QVariant& e : detail::isoList(v, key))
      out.append(IsoValue<QString>::fromVariant(e, key));
    return out;
  }
};

template <>
struct IsoValue<QDateTime> {
  static QVariant toVariant(const QDateTime& v) {
    // Only the instant survives, not the time zone: reading it back gives the same moment as local
    // time.
    return QVariant::fromValue(v.toMSecsSinceEpoch());
  }
  static QDateTime fromVariant(const QVariant& v, const char* key) {
    return QDateTime::fromMSecsSinceEpoch(detail::isoInteger(v, key));
  }
};

template <class T>
struct IsoValue<QList<T>> {
  static QVariant toVariant(const QList<T>& v) {
    QVariantList out;
    out.reserve(v.size());
    for (const T& e : v) out.append(IsoValue<T>::toVariant(e));
    return out;
  }
  static QList<T> fromVariant(const QVariant& v, const char* key) {
    QList<T> out;
    // Elements are checked under the field's own key, so an error names the field but not the
    // position.
    for (const QVariant& e : detail::isoList(v, key)) out.append(IsoValue<T>::fromVariant(e, key));
    return out;
  }
};

// In ascending order, so equal sets give equal bytes.
template <>
struct IsoValue<QSet<qint64>> {
  static QVariant toVariant(const QSet<qint64>& v) {
    QList<qint64> sorted(v.begin(), v.end());
    // QSet has no defined iteration order, so {3, 1, 2} must be sorted to leave as 1, 2, 3 each
    // time.
    std::sort(sorted.begin(), sorted.end());
    return IsoValue<QList<qint64>>::toVariant(sorted);
  }
  static QSet<qint64> fromVariant(const QVariant& v, const char* key) {
    const QList<qint64> list = IsoValue<QList<qint64>>::fromVariant(v, key);
    // Duplicates in the received list collapse: [1, 1, 2] gives {1, 2}.
    return QSet<qint64>(list.begin(), list.end());
  }
};

// Integer keys as decimal text.
template <class T>
struct IsoValue<QMap<qint64, T>> {
  static QVariant toVariant(const QMap<qint64, T>& v) {
    QVariantMap out;
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
      // The text keys sort as strings, so "10" comes before "2"; reading back into an
      // integer-keyed map restores numeric order.
      out.insert(QString::number(it.key()), IsoValue<T>::toVariant(it.value()));
    }
    return out;
  }
  static QMap<qint64, T> fromVariant(const QVariant& v, const char* key) {
    QMap<qint64, T> out;
    const QVariantMap map = detail::isoMap(v, key);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      bool ok = false;
      const qint64 k = it.key().toLongLong(&ok);
      // Catches text that is not a number and numbers outside the qint64 range. One bad key
      // rejects the whole map.
      if (!ok) detail::isoKindError(key, "map with integer keys", v);
      // Keys that differ only in text can meet here: "07" and "7" both give 7, and the later one
      // in text order, "7", wins.
      out.insert(k, IsoValue<T>::fromVariant(it.value(), key));
    }
    return out;
  }
};

template <class T>
struct IsoValue<std::optional<T>> {
  static QVariant toVariant(const std::optional<T>& v) {
    return v ? IsoValue<T>::toVariant(*v) : QVariant();
  }
  [[nodiscard]] static std::optional<T> fromVariant(const QVariant& v, const char* key) {
    // Must come before the conversion, because the inner type's reader would reject a missing
    // value as the wrong kind.
    if (isoIsNull(v)) return std::nullopt;
    return IsoValue<T>::fromVariant(v, key);
  }
};

// Works only for enumerations that have an IsoEnumIndex specialisation. The value must be an
// integer; which indexes are valid is left to fromIndex().
template <class E>
struct IsoValue<E, std::enable_if_t<std::is_enum_v<E>>> {
  static QVariant toVariant(E v) { return QVariant::fromValue(IsoEnumIndex<E>::toIndex(v)); }
  static E fromVariant(const QVariant& v, const char* key) {
    return IsoEnumIndex<E>::fromIndex(detail::isoInteger(v, key));
  }
};

// Any record with a map form of its own (stored records, plain records inside commands).
template <class T>
requires requires(const T& t, const QVariantMap& m) {
  t.toMap();
  { T::fromMap(m) } -> std::convertible_to<T>;
}
// Types qualify by shape alone: a toMap() and a fromMap() that takes a QVariantMap. The key serves
// only the check that the value is a map; an exception from fromMap() passes through to the
// caller.
struct IsoValue<T> {
  static QVariant toVariant(const T& v) { return detail::isoPlainMap(v.toMap()); }
  static T fromVariant(const QVariant& v, const char* key) {
    return T::fromMap(detail::isoMap(v, key));
  }
};

}  // namespace tzm
