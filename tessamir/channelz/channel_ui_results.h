// What the creation wizard and the invite confirmation end with.
#pragma once

#include <memory>

namespace tzm {

class ChannelStateUI;

enum class InviteConfirmationResult { joined, declined };

// "InviteConfirmationResult.joined"
inline const char* toString(InviteConfirmationResult result) {
  return result == InviteConfirmationResult::joined ? "InviteConfirmationResult.joined"
                                                    : "InviteConfirmationResult.declined";
}

struct WizardCompletionResult {
  std::shared_ptr<ChannelStateUI> channel;  // the chat space created
};

}  // namespace tzm
