// The user's preferences that the UI shows and changes: starred and top channels, relay alerts,
// the alert animation, the default channel sort order and the default media settings.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class UserSettingsData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kUserSettingsData;
  static constexpr const char* kUserSettingsKey = "user_settings_key";

  QList<qint64> staredChannelIds;  // sic: the stored and map name
  QList<qint64> topChannelIds;
  bool showRelayAlerts = false;
  bool showRelayTotalCount = false;
  std::shared_ptr<MediaSettingsData> mediaSettings;
  qint64 alertAnimation = 1;
  qint64 defaultSortOrder = 0;  // 0: the smart order

  // Standard media settings; everything else at its default.
  UserSettingsData();

  static UserSettingsData blank() { return UserSettingsData(); }
  // The same values; lists and media settings shared.
  UserSettingsData copyWith() const { return UserSettingsData(*this); }

  QVariantMap toMap() const { return schema().toMap(*this); }
  // Absent or null keys take their defaults; "mediaSettings" that is not a map gives the
  // standard media settings; any other value of the wrong kind is a RecordTypeError.
  static UserSettingsData fromMap(const QVariantMap& map);
  // Applies the keys present, in a fixed order; "mediaSettings" updates the record's media
  // settings in place when it is a map and is ignored otherwise. A value of the wrong kind throws
  // RecordTypeError at that key, leaving the keys before it applied.
  void updateFromMap(const QVariantMap& map);

  QString toString() const;

  static const RecordSchema<UserSettingsData>& schema();
  static std::shared_ptr<UserSettingsData> forRead() {
    return std::make_shared<UserSettingsData>();
  }
};

using UserSettingsDataAdapter = RecordAdapter<UserSettingsData>;

}  // namespace tzm
