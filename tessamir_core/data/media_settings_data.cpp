/*
 * Converts picture settings between numbers, maps and readable text. Maps are read in two ways:
 * fromMap builds a whole record and fills gaps with standard values, while updateFromMap changes
 * an existing record and touches only the keys it finds.
 */
#include "tessamir_core/data/media_settings_data.h"

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {

int mediaImageResizeOptionMaxSide(MediaImageResizeOption option) {
  // Without a default branch, compilers can warn when a new option is not handled. The result 0
  // means no limit, so callers must test for it before scaling.
  switch (option) {
    case MediaImageResizeOption::fit2048:
      return 2048;
    case MediaImageResizeOption::fit1280:
      return 1280;
    case MediaImageResizeOption::fit1024:
      return 1024;
    case MediaImageResizeOption::fit720:
      return 720;
    case MediaImageResizeOption::original:
      break;
  }
  return 0;
}

const RecordSchema<MediaSettingsData>& MediaSettingsData::schema() {
  static const RecordSchema<MediaSettingsData> s = [] {
    RecordSchema<MediaSettingsData> r;
    // All three are required in a stored body, although fromMap tolerates their absence.
    r.required(0, "imageExportMode", &MediaSettingsData::imageExportMode)
        .required(1, "stripMetadata", &MediaSettingsData::stripMetadata)
        .required(2, "imageResizeOption", &MediaSettingsData::imageResizeOption);
    return r;
  }();
  return s;
}

MediaSettingsData MediaSettingsData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  return MediaSettingsData(strictInt(map, QStringLiteral("imageExportMode"), 0),
                           strictBool(map, QStringLiteral("stripMetadata"), true),
                           strictInt(map, QStringLiteral("imageResizeOption"), 0));
}

void MediaSettingsData::updateFromMap(const QVariantMap& map) {
  using namespace mapread;
  // Present keys must hold a value of their kind: null is not "absent" here.
  auto present = [&map](const char* key) { return map.contains(QLatin1String(key)); };
  if (present("imageExportMode"))
    imageExportMode = requiredInt(map, QStringLiteral("imageExportMode"));
  if (present("stripMetadata")) {
    const QVariant v = map.value(QStringLiteral("stripMetadata"));
    // The type is checked first because QVariant::toBool would quietly convert: the number 1 or
    // the text "abc" would become true.
    if (v.metaType().id() != QMetaType::Bool) {
      throw RecordTypeError("Map entry stripMetadata must be a bool");
    }
    stripMetadata = v.toBool();
  }
  if (present("imageResizeOption")) {
    imageResizeOption = requiredInt(map, QStringLiteral("imageResizeOption"));
  }
}

QString MediaSettingsData::toString() const {
  // Names come from the enum accessors, so a stored 7 prints as compatibleJpgOnly and the raw
  // number is not visible.
  return QStringLiteral("MediaSettingsData(imageExportMode: ") + enumName(exportMode()) +
         QStringLiteral(", stripMetadata: ") +
         (stripMetadata ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(", imageResizeOption: ") + enumName(resizeOption()) + QStringLiteral(")");
}

}  // namespace tzm
