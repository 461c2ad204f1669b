/*
 * Supplies the type tests that getValOrDef runs before it takes a value out of a variant. They go
 * by the type held, so a text that reads as a number is not accepted as one.
 */
#include "tessamir_core/utilz/map_utilz.h"

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {

template <>
bool MapUtilz::holds<qint64>(const QVariant& v) {
  return mapread::isIntegerValue(v);
}
template <>
bool MapUtilz::holds<int>(const QVariant& v) {
  // The round trip refuses what an int cannot hold: 2147483648 narrows to -2147483648 and no
  // longer compares equal.
  return mapread::isIntegerValue(v) && v.toLongLong() == static_cast<int>(v.toLongLong());
}
template <>
bool MapUtilz::holds<bool>(const QVariant& v) {
  return v.metaType().id() == QMetaType::Bool;
}
template <>
bool MapUtilz::holds<double>(const QVariant& v) {
  return v.metaType().id() == QMetaType::Double;
}
template <>
bool MapUtilz::holds<QString>(const QVariant& v) {
  return v.metaType().id() == QMetaType::QString;
}
template <>
bool MapUtilz::holds<QVariantMap>(const QVariant& v) {
  return v.metaType().id() == QMetaType::QVariantMap;
}
template <>
bool MapUtilz::holds<QVariantList>(const QVariant& v) {
  return v.metaType().id() == QMetaType::QVariantList;
}

}  // namespace tzm
