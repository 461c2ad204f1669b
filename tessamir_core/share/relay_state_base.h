// The worker's run-time states of a pool and of a relay, as far as the layers below the worker
// know them: the live record each holds. RelayPoolState and RelayState (bloc/) derive from these,
// so a share package can carry the states it reuses down to the main store's import, which reads
// only their records.
#pragma once

#include <memory>
#include <utility>

#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"

namespace tzm {

class RelayPoolStateBase {
 public:
  explicit RelayPoolStateBase(std::shared_ptr<RelayPoolData> relayPoolData)
      : relayPoolData(std::move(relayPoolData)) {}
  virtual ~RelayPoolStateBase() = default;

  // The pool's record: the very object the main store caches; importing a share package into
  // this pool changes and stores it.
  std::shared_ptr<RelayPoolData> relayPoolData;
};

class RelayStateBase {
 public:
  explicit RelayStateBase(std::shared_ptr<RelayData> relayData) : relayData(std::move(relayData)) {}
  virtual ~RelayStateBase() = default;

  // The relay's record: the very object the main store caches.
  std::shared_ptr<RelayData> relayData;
};

}  // namespace tzm
