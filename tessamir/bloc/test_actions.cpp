/*
 * Appends each given chat space to one process-wide list, repeats included, which keeps them alive
 * until cleared.
 */
#include "tessamir/bloc/test_actions.h"


namespace tzm {

QList<std::shared_ptr<ChannelStateUI>>& TestActions::toggledChannels() {
  static QList<std::shared_ptr<ChannelStateUI>> channels;
  return channels;
}

void TestActions::toggleSimulator(const std::shared_ptr<ChannelStateUI>& channel) {
  toggledChannels() << channel;
}

}  // namespace tzm
