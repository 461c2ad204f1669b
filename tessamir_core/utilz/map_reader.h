// The reading rules the records' `fromMap` use for entries of a string-keyed map. Each record
// says per key which rule applies; the rules themselves live here once.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tzm::mapread {

// Any integer kind whose value fits a qint64 (the one integer check of the tree).
[[nodiscard]] bool isIntegerValue(const QVariant& v);
[[nodiscard]] bool isAbsent(const QVariantMap& map, const QString& key);
// The same for an entry a reader found itself (null when the map has none).
[[nodiscard]] bool isAbsent(const QVariant* entry);
// The text form of a value: strings as they are, integers in decimal, doubles always with a
// fraction or exponent ("5.0"), bools as "true"/"false".
QString textForm(const QVariant& v);

// Absent or null: the default; an integer: itself; anything else is a RecordTypeError.
qint64 strictInt(const QVariantMap& map, const QString& key, qint64 defaultValue);
// Absent or null: the default; a bool: itself; anything else is a RecordTypeError.
[[nodiscard]] bool strictBool(const QVariantMap& map, const QString& key, bool defaultValue);
// A string: itself; absent or null: the default; anything else is a RecordTypeError.
QString strictString(const QVariantMap& map, const QString& key, const QString& defaultValue);
// Present: must be an integer (RecordTypeError otherwise); absent or null: a RecordTypeError.
qint64 requiredInt(const QVariantMap& map, const QString& key);
QString requiredString(const QVariantMap& map, const QString& key);
[[nodiscard]] bool requiredBool(const QVariantMap& map, const QString& key);
// Absent or null: nothing; a string (an integer) is itself; any other value is a RecordTypeError.
[[nodiscard]] std::optional<QString> strictOptionalString(const QVariantMap& map,
                                                          const QString& key);
[[nodiscard]] std::optional<qint64> strictOptionalInt(const QVariantMap& map, const QString& key);
// The same for an entry a reader found itself (null when absent), `key` naming it in the error.
[[nodiscard]] std::optional<QString> strictOptionalString(const QVariant* entry, QStringView key);
[[nodiscard]] std::optional<qint64> strictOptionalInt(const QVariant* entry, QStringView key);
// Absent or null: an empty list; a list of integers: its integers; anything else (an element
// included) is a RecordTypeError.
QList<qint64> strictIntList(const QVariantMap& map, const QString& key);
// Present: must be a list of integers (RecordTypeError otherwise, null included).
QList<qint64> requiredIntList(const QVariantMap& map, const QString& key);

// Present: must be a list of strings (RecordTypeError otherwise, null included).
QStringList requiredStringList(const QVariantMap& map, const QString& key);

// Milliseconds since the epoch as a local date-time; beyond the storable range (a box could
// not be read back) a RecordTypeError.
QDateTime localDateTime(qint64 ms, const QString& key);

// An integer: itself; otherwise its text parsed as a decimal integer; absent, null or
// unparsable (a fraction such as 5.0 included): the default.
qint64 lenientInt(const QVariantMap& map, const QString& key, qint64 defaultValue);
// An integer: itself; absent or anything else: nothing.
[[nodiscard]] std::optional<qint64> optionalInt(const QVariantMap& map, const QString& key);
// Absent or null: the default; otherwise the value's text form.
QString text(const QVariantMap& map, const QString& key, const QString& defaultValue);
[[nodiscard]] std::optional<QString> optionalText(const QVariantMap& map, const QString& key);
// A bool: itself; absent or null: the default; any other value turns the default over only
// when its lower-cased text form says so ("false" against a true default, "true" against a
// false one).
[[nodiscard]] bool lenientBool(const QVariantMap& map, const QString& key, bool defaultValue);
// A list: each element must be an integer (RecordTypeError otherwise); anything else: nothing.
[[nodiscard]] std::optional<QList<qint64>> optionalIntList(const QVariantMap& map,
                                                           const QString& key);

}  // namespace tzm::mapread
