// Settings, developer mode, chat profiles and the developer's debug commands.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "tessamir_core/data/chat_profile_data.h"
#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

// The settings cross as one untyped map, so its keys and value kinds are the concern of whoever
// reads it, not of this record.
class StoreSettingsCmd final : public IsoRecord<StoreSettingsCmd> {
 public:
  static constexpr const char* kTypeName = "StoreSettingsCmd";
  QVariantMap settings;
  // Pairs each key with its member. A new member must be added here too, or it stays outside the
  // record's field list.
  static constexpr auto fields() {
    return std::tuple(isoField("settings", &StoreSettingsCmd::settings));
  }
};

// Sent before the settings are stored: it says nothing about the outcome.
class StoreSettingsResult final : public IsoRecord<StoreSettingsResult> {
 public:
  static constexpr const char* kTypeName = "StoreSettingsResult";
  static constexpr auto fields() { return std::tuple<>(); }
};

// Separate from StoreSettingsCmd in both type name and key: this map sits under "userSettings",
// the other under "settings".
class StoreUserSettingsCmd final : public IsoRecord<StoreUserSettingsCmd> {
 public:
  static constexpr const char* kTypeName = "StoreUserSettingsCmd";
  QVariantMap userSettings;
  static constexpr auto fields() {
    return std::tuple(isoField("userSettings", &StoreUserSettingsCmd::userSettings));
  }
};

class StoreUserSettingsResult final : public IsoRecord<StoreUserSettingsResult> {
 public:
  static constexpr const char* kTypeName = "StoreUserSettingsResult";
  // Starts false, so a reply built without setting it reports failure.
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &StoreUserSettingsResult::success));
  }
};

class SetDeveloperModeCmd final : public IsoRecord<SetDeveloperModeCmd> {
 public:
  static constexpr const char* kTypeName = "SetDeveloperModeCmd";
  // A command left at its default asks for the mode to be off.
  bool isDeveloperMode = false;
  static constexpr auto fields() {
    return std::tuple(isoField("isDeveloperMode", &SetDeveloperModeCmd::isDeveloperMode));
  }
};

class SetDeveloperModeResult final : public IsoRecord<SetDeveloperModeResult> {
 public:
  static constexpr const char* kTypeName = "SetDeveloperModeResult";
  // The reply does not repeat the mode, so a sender that needs it must remember which one it asked
  // for.
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &SetDeveloperModeResult::success));
  }
};

// The profile travels in map form, written by fromObject() and read back by profile(). Both go
// through ChatProfileData, so the keys inside the map are decided there and not here.
class SaveChatProfileCmd final : public IsoRecord<SaveChatProfileCmd> {
 public:
  static constexpr const char* kTypeName = "SaveChatProfileCmd";
  QVariantMap profileMap;

  // Calls toMap() once, so later changes to the profile object do not reach the command.
  static SaveChatProfileCmd fromObject(const ChatProfileData& profile, qint64 id = 0);
  // Parses the map again on each call; keep the result when several values are needed. On a
  // default command fromMap() receives an empty map.
  ChatProfileData profile() const { return ChatProfileData::fromMap(profileMap); }

  static constexpr auto fields() {
    return std::tuple(isoField("profileMap", &SaveChatProfileCmd::profileMap));
  }
};

class SaveChatProfileResult final : public IsoRecord<SaveChatProfileResult> {
 public:
  static constexpr const char* kTypeName = "SaveChatProfileResult";
  // Only the outcome is carried, with no reason for a failure.
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &SaveChatProfileResult::success));
  }
};

class GetChatProfilesCmd final : public IsoRecord<GetChatProfilesCmd> {
 public:
  static constexpr const char* kTypeName = "GetChatProfilesCmd";
  static constexpr auto fields() { return std::tuple<>(); }
};

// An empty list is also the default, so it cannot tell "no profiles" from a reply that was never
// filled.
class GetChatProfilesResult final : public IsoRecord<GetChatProfilesResult> {
 public:
  static constexpr const char* kTypeName = "GetChatProfilesResult";
  QList<QVariantMap> profiles;  // the person's own profiles, by name
  static constexpr auto fields() {
    return std::tuple(isoField("profiles", &GetChatProfilesResult::profiles));
  }
};

class DeleteChatProfileCmd final : public IsoRecord<DeleteChatProfileCmd> {
 public:
  static constexpr const char* kTypeName = "DeleteChatProfileCmd";
  // The profile is named by id alone. The default is an empty string, so set it before sending.
  QString profileId;
  static constexpr auto fields() {
    return std::tuple(isoField("profileId", &DeleteChatProfileCmd::profileId));
  }
};

class DeleteChatProfileResult final : public IsoRecord<DeleteChatProfileResult> {
 public:
  static constexpr const char* kTypeName = "DeleteChatProfileResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &DeleteChatProfileResult::success));
  }
};

// "command" names the developer command; further keys carry its arguments.
class DebugCmd final : public IsoRecord<DebugCmd> {
 public:
  static constexpr const char* kTypeName = "DebugCmd";
  // The field key and the entry inside the map share a name, so the record nests them: {command:
  // {command: <name>, <argument>: <value>}}.
  QVariantMap command;
  static constexpr auto fields() { return std::tuple(isoField("command", &DebugCmd::command)); }
};

class DebugResult final : public IsoRecord<DebugResult> {
 public:
  static constexpr const char* kTypeName = "DebugResult";
  // Check this before using the text, since the same string member serves output and failure
  // alike.
  bool success = false;
  QString text;  // the command's output, or "Error: " and the failure
  static constexpr auto fields() {
    return std::tuple(isoField("success", &DebugResult::success),
                      isoField("text", &DebugResult::text));
  }
};

}  // namespace tzm
