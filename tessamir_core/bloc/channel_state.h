// One channel at run time in the background worker.
#pragma once

#include <memory>
#include <utility>

#include "tessamir_core/data/records/channel_data.h"

namespace tzm {

class ChannelState {
 public:
  explicit ChannelState(std::shared_ptr<ChannelData> channelData)
      : channelData(std::move(channelData)) {}

  // The channel's record: the very object the main store caches.
  std::shared_ptr<ChannelData> channelData;
};

}  // namespace tzm
