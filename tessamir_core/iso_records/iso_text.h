// Pieces of the records' text forms: values in their ordinary text form, "null" for none.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

namespace tzm::isotext {

inline QString of(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString of(qint64 v) {
  return QString::number(v);
}
inline QString of(const QString& v) {
  return v;
}
inline QString of(const QDateTime& v) {
  return v.toString(Qt::ISODateWithMs);
}
template <class T>
QString of(const std::optional<T>& v) {
  return v ? of(*v) : QStringLiteral("null");
}
// "{1: true, 2: false}"
inline QString of(const QMap<qint64, bool>& v) {
  QString out = QStringLiteral("{");
  for (auto it = v.cbegin(); it != v.cend(); ++it) {
    if (it != v.cbegin()) out += QStringLiteral(", ");
    out += QString::number(it.key()) + QStringLiteral(": ") + of(it.value());
  }
  return out + QLatin1Char('}');
}

// Text from peers (aliases, emoji) for a log line: line breaks and other control characters
// escaped, so it can never forge or split a line.
QString peer(const QString& v);

// A secret that a text form must still tell apart (a transfer id holds the channel uuid): its
// fingerprint.
QString secret(const QString& v);
QString secret(const std::optional<QString>& v);

}  // namespace tzm::isotext
