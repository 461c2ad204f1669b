// The developer tools' actions, as a stand-in until the relay simulator exists: each call is
// recorded, nothing more.
#pragma once

#include <QList>
#include <memory>

namespace tzm {

class ChannelStateUI;

class TestActions {
 public:
  static void toggleSimulator(const std::shared_ptr<ChannelStateUI>& channel);
  // The chat spaces toggleSimulator was given, in call order (for tests).
  static QList<std::shared_ptr<ChannelStateUI>>& toggledChannels();
};

}  // namespace tzm
