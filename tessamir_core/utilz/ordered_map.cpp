/*
 * Turns ordered maps into Qt's key-sorted ones at every depth, the two functions calling each
 * other for nested values.
 */
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

QVariant toPlainVariant(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    return toVariantMap(value.value<OrderedVariantMap>());
  }
  if (value.metaType().id() == QMetaType::QVariantList) {
    QVariantList out;
    // Plain lists and maps are rebuilt too, since an ordered map may sit anywhere below them.
    for (const QVariant& e : value.toList()) out.append(toPlainVariant(e));
    return out;
  }
  if (value.metaType().id() == QMetaType::QVariantMap) {
    QVariantMap out = value.toMap();
    for (auto it = out.begin(); it != out.end(); ++it) *it = toPlainVariant(*it);
    return out;
  }
  return value;
}

QVariantMap toVariantMap(const OrderedVariantMap& map) {
  QVariantMap out;
  for (const auto& [k, v] : map) out.insert(k, toPlainVariant(v));
  return out;
}

}  // namespace tzm
