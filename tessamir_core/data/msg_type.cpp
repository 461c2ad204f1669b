/*
 * Turns message kinds and send options into names through two arrays read by enum value, and finds
 * a kind again by searching the first array.
 */
#include "tessamir_core/data/msg_type.h"

#include <array>

namespace tzm {
namespace {

// Must follow the order of MsgType: text is 16 and picks the seventeenth name. One name too few
// would leave a null pointer at the end.
constexpr std::array<const char*, kMsgTypeCount> kMsgTypeNames = {
    "dummy",
    "alias_response",
    "avatar",
    "typing",
    "online",
    "offline",
    "system",
    "testBurstMsg",
    "decrypt_error",
    "ratchet_sync_request",
    "ratchet_sync_response",
    "end_special_message_types",
    "alias",
    "deleted",
    "clear_messages",
    "reaction",
    "text",
    "leave",
    "read",
    "thread",
    "avatar_image",
    "emoji_large",
    "stickers",
    "attachment",
};

constexpr std::array<const char*, kMsgOptionsCount> kMsgOptionsNames = {"none", "noNotify"};

}  // namespace

QString msgTypeName(MsgType t) {
  return QString::fromLatin1(kMsgTypeNames[static_cast<std::size_t>(t)]);
}

std::optional<MsgType> msgTypeFromName(const QString& name) {
  for (std::size_t i = 0; i < kMsgTypeNames.size(); ++i) {
    // The markers dummy and end_special_message_types are found like any other kind, so a caller
    // that does not want them must reject them itself.
    if (name == QLatin1String(kMsgTypeNames[i])) return static_cast<MsgType>(i);
  }
  return std::nullopt;
}

QString msgTypeText(MsgType t) {
  return QStringLiteral("MsgType.") + msgTypeName(t);
}

QString msgOptionsName(MsgOptions o) {
  return QString::fromLatin1(kMsgOptionsNames[static_cast<std::size_t>(o)]);
}

QString msgOptionsText(MsgOptions o) {
  return QStringLiteral("MsgOptions.") + msgOptionsName(o);
}

}  // namespace tzm
