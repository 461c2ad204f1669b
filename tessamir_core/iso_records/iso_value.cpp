/*
 * Checks the kind of a received value before converting it, since QVariant's own conversions
 * quietly return defaults on a mismatch.
 */
#include "tessamir_core/iso_records/iso_value.h"

#include <limits>
#include <string>

#include "tessamir_core/utilz/map_reader.h"

namespace tzm::detail {

void isoKindError(const char* key, const char* expected, const QVariant& got) {
  // An invalid variant has no type name to print, so a missing field reads "got nothing".
  const char* kind = got.metaType().isValid() ? got.metaType().name() : "nothing";
  throw RecordTypeError(std::string("Field ") + key + ": expected " + expected + ", got " + kind);
}

qint64 isoInteger(const QVariant& v, const char* key) {
  if (!mapread::isIntegerValue(v)) isoKindError(key, "integer", v);
  return v.toLongLong();
}

QVariantList isoList(const QVariant& v, const char* key) {
  const int type = v.metaType().id();
  // Both list kinds are accepted; toList() turns a string list into one variant per string.
  if (type != QMetaType::QVariantList && type != QMetaType::QStringList) {
    isoKindError(key, "list", v);
  }
  return v.toList();
}

QVariantMap isoMap(const QVariant& v, const char* key) {
  // The ordered map is a custom type that the built-in id test below would reject, so it is
  // handled first.
  if (v.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    return toVariantMap(v.value<OrderedVariantMap>());
  }
  if (v.metaType().id() != QMetaType::QVariantMap) isoKindError(key, "map", v);
  return v.toMap();
}

}  // namespace tzm::detail
