// The relay's methods, for per-method counters and fault switches.
#pragma once

#include <cstddef>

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

}  // namespace tzm::testrelay
