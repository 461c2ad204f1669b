// The developer tools' actions behind the chat page's simulator button.
#pragma once

#include <memory>

namespace tzm {

class ChannelStateUI;

class TestActions {
 public:
  // Flips the app's simulator flag: on, the relay simulator's loop runs on `channel` alone;
  // off, it stops after its current wait. An alert says which.
  static void toggleSimulator(const std::shared_ptr<ChannelStateUI>& channel);
};

}  // namespace tzm
