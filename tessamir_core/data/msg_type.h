// The message kinds and send options. Both travel and are stored by a fixed form: kinds by
// name in message maps, options by index; rules elsewhere compare a kind's index, so the
// declaration order is part of the format.
#pragma once

#include <QString>
#include <optional>

namespace tzm {

enum class MsgType {
  dummy,  // placeholder, never valid payload
  alias_response,
  avatar,
  typing,
  online,
  offline,
  system,
  testBurstMsg,
  decrypt_error,
  ratchet_sync_request,
  ratchet_sync_response,
  end_special_message_types,  // control kinds above, content kinds below
  alias,
  deleted,
  clear_messages,
  reaction,
  text,
  leave,
  read,
  thread,
  avatar_image,
  emoji_large,
  stickers,
  attachment,
};

inline constexpr int kMsgTypeCount = 24;
static_assert(static_cast<int>(MsgType::end_special_message_types) == 11);
static_assert(static_cast<int>(MsgType::attachment) == kMsgTypeCount - 1);

constexpr int msgTypeIndex(MsgType t) {
  return static_cast<int>(t);
}
// "text"
QString msgTypeName(MsgType t);
// The kind named exactly so (no trimming); nothing for any other text.
[[nodiscard]] std::optional<MsgType> msgTypeFromName(const QString& name);
// "MsgType.text"
QString msgTypeText(MsgType t);

enum class MsgOptions { none, noNotify };

inline constexpr int kMsgOptionsCount = 2;

constexpr qint64 msgOptionsIndex(MsgOptions o) {
  return static_cast<qint64>(o);
}
QString msgOptionsName(MsgOptions o);
// "MsgOptions.noNotify"
QString msgOptionsText(MsgOptions o);

}  // namespace tzm
