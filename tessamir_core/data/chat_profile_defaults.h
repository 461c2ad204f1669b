// The six profiles that come with the program.
#pragma once

#include <QList>
#include <memory>

#include "tessamir_core/data/chat_profile_data.h"

namespace tzm {

class ChatProfileDefaults {
 public:
  // 2025-02-23 00:00:00 UTC, the creation and update time of every built-in profile.
  static constexpr qint64 kBuiltInTimestamp = 1740268800000;

  // New records on every call, in the order just_chat, ultra_secure, friends_and_family,
  // couples, bro_chat, hobbies_group.
  static QList<std::shared_ptr<ChatProfileData>> allBuiltIn();

  static std::shared_ptr<ChatProfileData> justChat();
  static std::shared_ptr<ChatProfileData> ultraSecure();
  static std::shared_ptr<ChatProfileData> friendsAndFamily();
  static std::shared_ptr<ChatProfileData> couples();
  static std::shared_ptr<ChatProfileData> broChat();
  static std::shared_ptr<ChatProfileData> hobbiesGroup();

 private:
  static std::shared_ptr<ChatProfileData> _make(const QString& id, const QString& name,
                                                const QString& description, const QString& iconName,
                                                const QString& tags, qint64 combo,
                                                qint64 iterations, qint64 kdf,
                                                qint64 ratchetFrequency, bool stripMetadata);
};

}  // namespace tzm
