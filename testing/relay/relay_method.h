// The relay's methods, for per-method counters and fault switches.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tzm::testrelay {

enum class RelayMethod {
  RegisterClient,
  KnockKnock,
  SendMessage,
  SendMessageOne,
  GetMessages,
  AckMessages,
  SendAttachment,
  GetAttachment,
  CancelAttachment,
  RegisterMoreChannels,
  GetChannel,
  ShareChannel,
  RemoveChannel,
  UpdateChannel,
};

inline constexpr std::size_t kRelayMethodCount = 14;

inline constexpr std::array<std::string_view, kRelayMethodCount> kRelayMethodNames = {
    "RegisterClient",   "KnockKnock",           "SendMessage", "SendMessageOne", "GetMessages",
    "AckMessages",      "SendAttachment",       "GetAttachment", "CancelAttachment",
    "RegisterMoreChannels", "GetChannel",       "ShareChannel", "RemoveChannel", "UpdateChannel",
};

constexpr std::string_view methodName(RelayMethod m) {
  return kRelayMethodNames[static_cast<std::size_t>(m)];
}

}  // namespace tzm::testrelay
