// The smart order of the chat-space lists. Until scoring exists it keeps the store's order.
#pragma once

#include <QList>
#include <memory>

namespace tzm {

class ChannelStateUI;

class SmartChannelSorter {
 public:
  // A new list the caller may change.
  static QList<std::shared_ptr<ChannelStateUI>> getSortedChannels(
      const QList<std::shared_ptr<ChannelStateUI>>& channels) {
    return channels;
  }
};

}  // namespace tzm
