// One relay pool at run time in the background worker.
#pragma once

#include <memory>
#include <utility>

#include "tessamir_core/data/relay_pool_data.h"

namespace tzm {

class RelayPoolState {
 public:
  explicit RelayPoolState(std::shared_ptr<RelayPoolData> relayPoolData)
      : relayPoolData(std::move(relayPoolData)) {}

  // The pool's record: the very object the main store caches; importing a share package into
  // this pool changes and stores it.
  std::shared_ptr<RelayPoolData> relayPoolData;
};

}  // namespace tzm
