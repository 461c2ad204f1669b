// Reading the inner maps of the view models' map forms: a value that crossed between the
// contexts may arrive as a hash, and is read as the text-keyed map it stands for.
#pragma once

#include <QVariantMap>
#include <optional>

#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm::mapread {

// Present: a text-keyed map (a hash is copied into one); absent, null or any other value is a
// RecordTypeError.
inline QVariantMap requiredMap(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (!isAbsent(map, key)) {
    if (v.metaType().id() == QMetaType::QVariantMap) return v.toMap();
    if (v.metaType().id() == QMetaType::QVariantHash) {
      const QVariantHash h = v.toHash();
      QVariantMap out;
      for (auto it = h.cbegin(); it != h.cend(); ++it) out.insert(it.key(), it.value());
      return out;
    }
  }
  throw RecordTypeError(key.toStdString() + " is not a map");
}

// Absent or null: nothing; otherwise as requiredMap.
[[nodiscard]] inline std::optional<QVariantMap> optionalMap(const QVariantMap& map,
                                                            const QString& key) {
  if (isAbsent(map, key)) return std::nullopt;
  return requiredMap(map, key);
}

}  // namespace tzm::mapread
