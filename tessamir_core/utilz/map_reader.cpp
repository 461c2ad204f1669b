/*
 * Reads typed values out of a QVariantMap, with three answers to an entry that is missing or of
 * another type. Strict readers give the default or nullopt for an absent entry but throw
 * RecordTypeError for a wrong type; required readers throw for both; the others mostly convert or
 * fall back. All of them share one idea of absence, in isAbsent(), and one of an integer, in
 * isIntegerValue(). The type is checked before the QVariant is converted, because QVariant's own
 * conversions would quietly accept, say, the string "12" as a number. No state is kept between
 * calls.
 */
#include "tessamir_core/utilz/map_reader.h"

#include <cmath>
#include <limits>

#include "tessamir_core/utilz/record_value.h"

namespace tzm::mapread {
namespace {

// An invalid variant, which is what map.value() gives for a missing key, has no type name to
// report and reads as "nothing".
std::string kindError(QStringView key, const char* expected, const QVariant& v) {
  return "Map entry " + key.toString().toStdString() + " must be " + expected + ", found " +
         (v.isValid() ? v.typeName() : "nothing");
}

// The entry, or null when it is absent or null.
const QVariant* present(const QVariant* entry) {
  return isAbsent(entry) ? nullptr : entry;
}

// The entry under `key`, or null when it is absent or null: one search of the map.
const QVariant* present(const QVariantMap& map, const QString& key) {
  // The pointer returned leads into the map itself, so it holds only while the map is neither
  // changed nor destroyed. The callers here read it at once.
  const auto it = map.constFind(key);
  return it == map.constEnd() ? nullptr : present(&*it);
}

// Bools, doubles and numeric strings are refused though toLongLong() would convert them; after the
// check the conversion cannot lose anything.
qint64 integerAt(QStringView key, const QVariant& v) {
  if (!isIntegerValue(v)) throw RecordTypeError(kindError(key, "an integer", v));
  return v.toLongLong();
}

QString stringAt(QStringView key, const QVariant& v) {
  if (v.metaType().id() != QMetaType::QString) throw RecordTypeError(kindError(key, "a string", v));
  return v.toString();
}

}  // namespace

// Decides by stored type, not by whether the value could be converted: 5.0 and "5" are not
// integers here, and neither is a bool.
bool isIntegerValue(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // Read as qint64 everywhere: a larger value would wrap into a different number.
      return v.toULongLong() <= static_cast<quint64>(std::numeric_limits<qint64>::max());
    default:
      return false;
  }
}

bool isAbsent(const QVariantMap& map, const QString& key) {
  auto it = map.constFind(key);
  return isAbsent(it == map.constEnd() ? nullptr : &*it);
}

// Missing, invalid and null entries count as the same thing. An empty string is none of these, so
// it is a present value.
bool isAbsent(const QVariant* entry) {
  return !entry || !entry->isValid() || entry->isNull();
}

QString textForm(const QVariant& v) {
  if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float) {
    const double d = v.toDouble();
    // Whole doubles keep one decimal, so 5.0 becomes "5.0" and stays distinct from the integer 5,
    // which becomes "5". The bound keeps the plain notation to at most 21 digits before the point.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) {
      return QString::number(d, 'f', 1);
    }
    // 17 significant digits are enough to read the same double back, at the price of forms such as
    // "0.10000000000000001" for 0.1. Infinities and NaN also end up here.
    return QString::number(d, 'g', 17);
  }
  if (v.metaType().id() == QMetaType::Bool)
    return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return v.toString();
}

qint64 strictInt(const QVariantMap& map, const QString& key, qint64 defaultValue) {
  const QVariant* v = present(map, key);
  return v ? integerAt(key, *v) : defaultValue;
}

// The integers 0 and 1 are not taken for bools: they throw like any other type.
bool strictBool(const QVariantMap& map, const QString& key, bool defaultValue) {
  if (isAbsent(map, key)) return defaultValue;
  const QVariant v = map.value(key);
  if (v.metaType().id() != QMetaType::Bool) throw RecordTypeError(kindError(key, "a bool", v));
  return v.toBool();
}

QString strictString(const QVariantMap& map, const QString& key, const QString& defaultValue) {
  const QVariant* v = present(map, key);
  return v ? stringAt(key, *v) : defaultValue;
}

qint64 requiredInt(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  // The absence test comes on top of the type test because a variant can carry an integer type and
  // still be null.
  if (isAbsent(map, key) || !isIntegerValue(v))
    throw RecordTypeError(kindError(key, "an integer", v));
  return v.toLongLong();
}

QString requiredString(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isAbsent(map, key) || v.metaType().id() != QMetaType::QString) {
    throw RecordTypeError(kindError(key, "a string", v));
  }
  return v.toString();
}

bool requiredBool(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isAbsent(map, key) || v.metaType().id() != QMetaType::Bool) {
    throw RecordTypeError(kindError(key, "a bool", v));
  }
  return v.toBool();
}

std::optional<QString> strictOptionalString(const QVariantMap& map, const QString& key) {
  const auto it = map.constFind(key);
  return strictOptionalString(it == map.constEnd() ? nullptr : &*it, key);
}

std::optional<qint64> strictOptionalInt(const QVariantMap& map, const QString& key) {
  const auto it = map.constFind(key);
  return strictOptionalInt(it == map.constEnd() ? nullptr : &*it, key);
}

std::optional<QString> strictOptionalString(const QVariant* entry, QStringView key) {
  const QVariant* v = present(entry);
  return v ? std::optional(stringAt(key, *v)) : std::nullopt;
}

std::optional<qint64> strictOptionalInt(const QVariant* entry, QStringView key) {
  const QVariant* v = present(entry);
  return v ? std::optional(integerAt(key, *v)) : std::nullopt;
}

// Only absence is forgiven: a present entry must pass every check of requiredIntList().
QList<qint64> strictIntList(const QVariantMap& map, const QString& key) {
  if (isAbsent(map, key)) return {};
  return requiredIntList(map, key);
}

QList<qint64> requiredIntList(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isAbsent(map, key) || v.metaType().id() != QMetaType::QVariantList) {
    throw RecordTypeError(kindError(key, "a list of integers", v));
  }
  QList<qint64> out;
  for (const QVariant& e : v.toList()) {
    // One bad element rejects the whole list. The error names the list's key but the element's
    // type, as the element is what is passed on.
    if (!isIntegerValue(e)) throw RecordTypeError(kindError(key, "a list of integers", e));
    out.append(e.toLongLong());
  }
  return out;
}

QStringList requiredStringList(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (isAbsent(map, key)) throw RecordTypeError(kindError(key, "a list of strings", v));
  // A QStringList is a type of its own in QVariant and can hold nothing but strings, so it needs
  // no check per element.
  if (v.metaType().id() == QMetaType::QStringList) return v.toStringList();
  if (v.metaType().id() != QMetaType::QVariantList) {
    throw RecordTypeError(kindError(key, "a list of strings", v));
  }
  QStringList out;
  for (const QVariant& e : v.toList()) {
    if (e.metaType().id() != QMetaType::QString) {
      throw RecordTypeError(kindError(key, "a list of strings", e));
    }
    out.append(e.toString());
  }
  return out;
}

// Both ends of the range are allowed. The milliseconds count from the epoch in UTC; only the
// resulting date-time is expressed in local time.
QDateTime localDateTime(qint64 ms, const QString& key) {
  if (ms < -kMaxDateTimeMillis || ms > kMaxDateTimeMillis) {
    throw RecordTypeError("Map entry " + key.toStdString() + " is out of the date-time range");
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

qint64 lenientInt(const QVariantMap& map, const QString& key, qint64 defaultValue) {
  if (isAbsent(map, key)) return defaultValue;
  const QVariant v = map.value(key);
  if (isIntegerValue(v)) return v.toLongLong();
  bool ok = false;
  // Text such as " 42 " gives 42. A double never parses, since 5.0 arrives as "5.0", and an
  // unsigned value above the qint64 range overflows; both give the default.
  const qint64 parsed = textForm(v).trimmed().toLongLong(&ok, 10);
  return ok ? parsed : defaultValue;
}

// Unlike lenientInt(), no text is parsed: the string "42" gives nullopt.
std::optional<qint64> optionalInt(const QVariantMap& map, const QString& key) {
  if (isAbsent(map, key)) return std::nullopt;
  const QVariant v = map.value(key);
  if (!isIntegerValue(v)) return std::nullopt;
  return v.toLongLong();
}

QString text(const QVariantMap& map, const QString& key, const QString& defaultValue) {
  if (isAbsent(map, key)) return defaultValue;
  return textForm(map.value(key));
}

std::optional<QString> optionalText(const QVariantMap& map, const QString& key) {
  if (isAbsent(map, key)) return std::nullopt;
  return textForm(map.value(key));
}

bool lenientBool(const QVariantMap& map, const QString& key, bool defaultValue) {
  if (isAbsent(map, key)) return defaultValue;
  const QVariant v = map.value(key);
  if (v.metaType().id() == QMetaType::Bool) return v.toBool();
  const QString t = textForm(v).toLower();
  // Only the word opposite to the default, in any letter case, can change the result. With default
  // true, "0" or "no" still gives true; with default false, "1" or "yes" still gives false.
  return defaultValue ? t != QStringLiteral("false") : t == QStringLiteral("true");
}

std::optional<QList<qint64>> optionalIntList(const QVariantMap& map, const QString& key) {
  if (isAbsent(map, key)) return std::nullopt;
  const QVariant v = map.value(key);
  // An entry that is not a list counts as no value, yet a list holding a non-integer throws, so
  // callers must be ready for both.
  if (v.metaType().id() != QMetaType::QVariantList) return std::nullopt;
  QList<qint64> out;
  for (const QVariant& e : v.toList()) {
    if (!isIntegerValue(e)) throw RecordTypeError(kindError(key, "a list of integers", e));
    out.append(e.toLongLong());
  }
  return out;
}

}  // namespace tzm::mapread
