// The reconnect scheduler as the connection registry reaches it.
#pragma once

#include <memory>

namespace tzm {

class RelayState;

class ProcConnAbstract {
 public:
  virtual ~ProcConnAbstract() = default;

  // Queues a relay that went offline for an attempt at once and then retries on a schedule;
  // nothing happens for a relay already queued, retrying, connected or connecting.
  virtual void reConnect(std::shared_ptr<RelayState> relay) = 0;
};

}  // namespace tzm
