// The installation's own settings record: the local user, the counters new local ids and box
// keys are drawn from, and the names of the global boxes. Exactly one exists, in the settings
// box, whose name is fixed; every other box name is a generated id made once here.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"

namespace tzm {

class AppSettingsData final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kAppSettingsData;
  static constexpr const char* kSettingsBoxName = "tzm_32";
  static constexpr const char* kSettingsKey = "settings_key";

  std::shared_ptr<MyselfData> myself;
  // Counters: each holds the next value to hand out.
  qint64 userDbid = 0;
  qint64 relayDbid = 0;
  qint64 channelDbid = 0;
  qint64 relayPoolDbid = 0;
  qint64 msgOutSerial = 0;
  // Box names.
  QString chanFilename;
  QString relayFilename;
  QString userFilename;
  QString relayPoolFilename;
  QString msgMetadataFilename;
  QString msgOutFilename;
  QString userSettingsFilename;
  bool isDeveloperMode = false;
  bool isFirstRun = true;
  qint64 pendingMsgSerial = 0;
  QString pendingMsgsFilename;
  std::optional<QString> spareFilename;  // made with the others; nothing opens it
  qint64 totalUnreadCount = 0;
  QString chatProfilesFilename;
  QString ratchetStateFilename;

  // The first-run settings: counters at 0, each box name drawn separately, first run.
  static AppSettingsData blank(std::shared_ptr<MyselfData> myself);

  // Every field copied (the same MyselfData object); the given ones replaced.
  AppSettingsData copyWith(std::optional<bool> isDeveloperMode = std::nullopt,
                           std::optional<bool> isFirstRun = std::nullopt,
                           std::optional<qint64> pendingMsgSerial = std::nullopt,
                           std::optional<QString> pendingMsgsFilename = std::nullopt) const;

  // "SettingsData{ myself: ..., userDbid: ..., ... }"
  QString toString() const;

  static const RecordSchema<AppSettingsData>& schema();
  static std::shared_ptr<AppSettingsData> forRead() { return std::make_shared<AppSettingsData>(); }
};

using AppSettingsDataAdapter = RecordAdapter<AppSettingsData>;

}  // namespace tzm
