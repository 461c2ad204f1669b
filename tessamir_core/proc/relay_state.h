// One relay at run time in the background worker.
#pragma once

#include <memory>
#include <utility>

#include "tessamir_core/data/relay_data.h"

namespace tzm {

class RelayState {
 public:
  explicit RelayState(std::shared_ptr<RelayData> relayData) : relayData(std::move(relayData)) {}

  // The relay's record: the very object the main store caches.
  std::shared_ptr<RelayData> relayData;
};

}  // namespace tzm
