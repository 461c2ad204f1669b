// How pictures are prepared before they are sent: export format, metadata removal, size limit.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

enum class MediaImageExportMode { compatibleJpgOnly, hybridOriginalPlusJpg, originalOnly };
enum class MediaImageResizeOption { original, fit2048, fit1280, fit1024, fit720 };

template <>
struct EnumTraits<MediaImageExportMode> {
  static constexpr const char* name = "MediaImageExportMode";
  static constexpr const char* names[] = {"compatibleJpgOnly", "hybridOriginalPlusJpg",
                                          "originalOnly"};
};
template <>
struct EnumTraits<MediaImageResizeOption> {
  static constexpr const char* name = "MediaImageResizeOption";
  static constexpr const char* names[] = {"original", "fit2048", "fit1280", "fit1024", "fit720"};
};
// What the person's image options ask of an exported picture. The export mode names the format
// made of HEIC/HEIF, which is exported as it is here; every other picture keeps its format.
struct ImageExportChoice {
  MediaImageResizeOption resize = MediaImageResizeOption::original;
  bool stripMetadata = false;
};

// The largest side a resize option allows, or 0 for none.
int mediaImageResizeOptionMaxSide(MediaImageResizeOption option);

class MediaSettingsData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kMediaSettingsData;

  // Indices of MediaImageExportMode and MediaImageResizeOption, kept as stored.
  qint64 imageExportMode = 0;
  bool stripMetadata = true;
  qint64 imageResizeOption = 0;

  MediaSettingsData() = default;
  MediaSettingsData(qint64 exportMode, bool strip, qint64 resizeOption)
      : imageExportMode(exportMode), stripMetadata(strip), imageResizeOption(resizeOption) {}

  // Compatible JPEG only, metadata removed, original size.
  static MediaSettingsData standard() { return MediaSettingsData(0, true, 0); }

  MediaImageExportMode exportMode() const {
    return enumFromIndex<MediaImageExportMode>(imageExportMode);
  }
  MediaImageResizeOption resizeOption() const {
    return enumFromIndex<MediaImageResizeOption>(imageResizeOption);
  }

  QVariantMap toMap() const { return schema().toMap(*this); }
  // Absent or null entries take the standard values; present ones must be of their kind.
  static MediaSettingsData fromMap(const QVariantMap& map);
  // Applies the keys present; a value of the wrong kind (null included) is a RecordTypeError,
  // and fields before it may already have changed.
  void updateFromMap(const QVariantMap& map);
  QString toString() const;

  static const RecordSchema<MediaSettingsData>& schema();
  static std::shared_ptr<MediaSettingsData> forRead() {
    return std::make_shared<MediaSettingsData>();
  }
};

using MediaSettingsDataAdapter = RecordAdapter<MediaSettingsData>;

}  // namespace tzm
