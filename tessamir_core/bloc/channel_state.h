// One channel at run time in the background worker: its record and the pool that carries it.
#pragma once

#include <QString>
#include <memory>
#include <utility>

#include "tessamir_core/data/channel_data.h"

namespace tzm {

class RelayPoolState;

class ChannelState {
 public:
  explicit ChannelState(std::shared_ptr<ChannelData> channelData,
                        const std::shared_ptr<RelayPoolState>& relayPoolState = nullptr)
      : channelData(std::move(channelData)), _relayPoolState(relayPoolState) {}

  // The channel's record: the very object the main store caches.
  std::shared_ptr<ChannelData> channelData;

  // The pool named by the record's relayPoolDbid; null when there is none. Not owned: the pool
  // lists this channel, and the registry owns both.
  [[nodiscard]] std::shared_ptr<RelayPoolState> relayPoolState() const {
    return _relayPoolState.lock();
  }
  void setRelayPoolState(const std::shared_ptr<RelayPoolState>& pool) { _relayPoolState = pool; }

  // "ChannelState{ name: chat, isConnected: true }" ("null" without a pool)
  [[nodiscard]] QString toString() const;

 private:
  std::weak_ptr<RelayPoolState> _relayPoolState;
};

}  // namespace tzm
