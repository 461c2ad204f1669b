// A named preset for new channels: a cipher configuration, media handling and channel options.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class ChatProfileData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kChatProfileData;

  QString id;
  QString name;
  QString description;
  QString iconName = QStringLiteral("chat_bubble_outline");
  std::optional<QString> tags;
  bool isBuiltIn = false;
  qint64 createdAt = 0;
  qint64 updatedAt = 0;
  qint64 cccCombo = 5;
  qint64 cccIterations = 1;
  qint64 cccKdfFunction = 1;
  qint64 cccRatchetFrequency = 50;
  bool cccSymmetricRatchetEveryMessage = true;
  qint64 cccCheckpointInterval = 500;
  qint64 cccMinPaddingBytes = 32;
  qint64 cccBlockSize = 256;
  QString cccExecutionMode = QStringLiteral("auto");
  bool shareEnabled = false;
  bool moderationQueue = false;
  qint64 slowModeSeconds = 0;
  qint64 messageTtlDays = 0;
  bool autoDeleteOnLeave = false;
  std::optional<qint64> relayPoolDbid;
  bool notifyAllowed = true;
  bool notifyEnabledUser = true;
  qint64 imageExportMode = 0;
  bool stripMetadata = true;
  qint64 imageResizeOption = 0;

  // Empty id and name, created and updated now.
  static ChatProfileData blank();

  // A copy not bound to any box; description, iconName, slowModeSeconds and relayPoolDbid are
  // always copied, so this is a plain copy whose fields the caller then replaces.
  ChatProfileData copyWith() const { return ChatProfileData(*this); }

  CCCData toCccData() const;
  MediaSettingsData toMediaSettingsData() const {
    return MediaSettingsData(imageExportMode, stripMetadata, imageResizeOption);
  }
  // Split at commas, trimmed, empty pieces dropped; order and duplicates kept.
  QStringList tagList() const;

  QVariantMap toMap() const { return schema().toMap(*this); }
  // Never fails: every key falls back to its default.
  static ChatProfileData fromMap(const QVariantMap& map);

  static const RecordSchema<ChatProfileData>& schema();
  static std::shared_ptr<ChatProfileData> forRead() { return std::make_shared<ChatProfileData>(); }
};

using ChatProfileDataAdapter = RecordAdapter<ChatProfileData>;

}  // namespace tzm
