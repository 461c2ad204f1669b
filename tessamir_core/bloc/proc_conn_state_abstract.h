// The connection registry as relays, pools and the reconnect scheduler reach it: where a relay's
// coming online, going offline and failing are handled.
#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>
#include <memory>

namespace tzm {

class RelayState;

class ProcConnStateAbstract {
 public:
  virtual ~ProcConnStateAbstract() = default;

  virtual QCoro::Task<> procRelayOnline(std::shared_ptr<RelayState> relay) = 0;
  // `reconnect` false only after the person disconnected the relay: it is not queued again.
  virtual QCoro::Task<> procRelayOffline(std::shared_ptr<RelayState> relay, bool reconnect) = 0;
  // A fatal state: the relay stays down until the person acts.
  virtual void procRelayError(std::shared_ptr<RelayState> relay) = 0;
  virtual void requestFcmTokenRefresh(qint64 relayDbid) = 0;
};

}  // namespace tzm
