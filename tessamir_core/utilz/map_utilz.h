// Reading one map entry with a fallback that is logged, for maps that must survive an absent
// or ill-typed entry.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {

class MapUtilz {
 public:
  // The entry when it is present, not null and of type T; else the default, with a fatal line.
  template <class T>
  static T getValOrDef(const QVariantMap& map, const QString& key, const T& defaultValue) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !it->isValid() || it->isNull()) {
      Zlog::log()->fatal(QStringLiteral("[FTL] getValOrDef: using default, but Key not found: ") +
                         key);
      return defaultValue;
    }
    if (!holds<T>(*it)) {
      Zlog::log()->fatal(QStringLiteral("[FTL] getValOrDef: using default  key: ") + key +
                         QStringLiteral("  Exception: type '") +
                         QString::fromLatin1(it->typeName()) +
                         QStringLiteral("' is not a subtype of the expected type"));
      return defaultValue;
    }
    return it->template value<T>();
  }

 private:
  template <class T>
  [[nodiscard]] static bool holds(const QVariant& v);
};

template <>
bool MapUtilz::holds<qint64>(const QVariant& v);
template <>
bool MapUtilz::holds<int>(const QVariant& v);
template <>
bool MapUtilz::holds<bool>(const QVariant& v);
template <>
bool MapUtilz::holds<double>(const QVariant& v);
template <>
bool MapUtilz::holds<QString>(const QVariant& v);
template <>
bool MapUtilz::holds<QVariantMap>(const QVariant& v);
template <>
bool MapUtilz::holds<QVariantList>(const QVariant& v);

}  // namespace tzm
