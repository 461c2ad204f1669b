// Start-up, liveness, close, reset and the error reply.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <utility>

#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/user_settings_data.h"
#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

// The first record of every worker: its port is open and takes commands. The UI context sends
// nothing before it has arrived.
class IsoPortReady final : public IsoRecord<IsoPortReady> {
 public:
  static constexpr const char* kTypeName = "IsoPortReady";
  static constexpr auto fields() { return std::tuple<>(); }
};

class KnockKnockCmd final : public IsoRecord<KnockKnockCmd> {
 public:
  static constexpr const char* kTypeName = "KnockKnockCmd";
  static constexpr auto fields() { return std::tuple<>(); }
};

// Also the first record after the port from a re-created worker, with id 0.
class KnockKnockResult final : public IsoRecord<KnockKnockResult> {
 public:
  static constexpr const char* kTypeName = "KnockKnockResult";
  bool success = true;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &KnockKnockResult::success));
  }
};

// The first reply of a first start, id 0.
class IsoInitResult final : public IsoRecord<IsoInitResult> {
 public:
  static constexpr const char* kTypeName = "IsoInitResult";
  QList<QVariantMap> firstChannel;  // one ChannelStateUI map per channel
  QVariantMap myself;               // MyselfData map
  QVariantMap userSettings;         // UserSettingsData map
  bool isDeveloperMode = false;
  bool isFirstRun = false;

  static IsoInitResult fromObjects(QList<QVariantMap> channelMaps, bool isDeveloperMode,
                                   bool isFirstRun, const MyselfData& myself,
                                   const UserSettingsData& userSettings);
  // The ChannelStateUI maps, until the view model reads them.
  const QList<QVariantMap>& channelList() const& { return firstChannel; }
  // Off a temporary the list is moved out, never referenced (the reference would dangle).
  QList<QVariantMap> channelList() && { return std::move(firstChannel); }
  MyselfData myselfData() const { return MyselfData::fromMap(myself); }
  UserSettingsData userSettingsData() const { return UserSettingsData::fromMap(userSettings); }

  static constexpr auto fields() {
    return std::tuple(isoField("firstChannel", &IsoInitResult::firstChannel),
                      isoField("myself", &IsoInitResult::myself),
                      isoField("userSettings", &IsoInitResult::userSettings),
                      isoField("isDeveloperMode", &IsoInitResult::isDeveloperMode),
                      isoField("isFirstRun", &IsoInitResult::isFirstRun));
  }
};

// The failure reply: id = the failed command's id, or -1 for an error no handler caught.
class MiscError final : public IsoRecord<MiscError> {
 public:
  static constexpr const char* kTypeName = "MiscError";
  QString error;

  // "[SendMsgCmd] " and the error.
  static MiscError forCommand(qint64 id, const QString& commandType, const QString& errorText);
  // Id -1, "[PBGi] Unhandled isolate error: " and the error.
  static MiscError unhandled(const QString& errorText);

  static constexpr auto fields() { return std::tuple(isoField("error", &MiscError::error)); }
};

class CloseCmd final : public IsoRecord<CloseCmd> {
 public:
  static constexpr const char* kTypeName = "CloseCmd";
  static constexpr auto fields() { return std::tuple<>(); }
};

// Id 0: the UI context waits for it by type.
class CloseResult final : public IsoRecord<CloseResult> {
 public:
  static constexpr const char* kTypeName = "CloseResult";
  static constexpr auto fields() { return std::tuple<>(); }
};

class ResetAppCmd final : public IsoRecord<ResetAppCmd> {
 public:
  static constexpr const char* kTypeName = "ResetAppCmd";
  static constexpr auto fields() { return std::tuple<>(); }
};

class ResetAppResult final : public IsoRecord<ResetAppResult> {
 public:
  static constexpr const char* kTypeName = "ResetAppResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &ResetAppResult::success));
  }
};

}  // namespace tzm
