// How the records' one-line text forms print their values: "null" for nothing, "true"/"false",
// lists as "[1, 2]".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tzm::recordtext {

inline QString orNull(const std::optional<QString>& s) {
  return s.value_or(QStringLiteral("null"));
}

inline QString boolText(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString intListText(const QList<qint64>& list) {
  QStringList parts;
  for (qint64 v : list) parts.append(QString::number(v));
  return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

}  // namespace tzm::recordtext
