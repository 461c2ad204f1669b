// De-duplication of an incoming share package against what this device already has.
#pragma once

#include <QList>
#include <memory>

#include "tessamir_core/share/share_pkg.h"

namespace tzm {

class ChannelState;
class RelayPoolState;
class RelayState;

class SharePkgTools {
 public:
  // In order: a channel of the package that exists here makes it a duplicate; a pool that exists
  // here is carried as `relayPoolState` (its relays are then not examined); otherwise each relay
  // of the package whose host (exact) and port match a local relay is replaced by the first such
  // local relay (`relayStates`), its local dbid joins the pool's relay ids and its entry in the
  // pool's priority-key list becomes the local relay's priority key.
  //
  // Nothing local is changed: the package goes to the person for confirmation first, so live
  // records are only read. Package relays whose priority key would clash with a reused local
  // relay's key get a fresh one (in copies of those records).
  //
  // The lists are copies of the connection registry's, in its order.
  static DedupResult dedupSharePkgData(const QList<std::shared_ptr<ChannelState>>& channelStates,
                                       const SharePkgData& pkg,
                                       const QList<std::shared_ptr<RelayPoolState>>& poolStates,
                                       const QList<std::shared_ptr<RelayState>>& relayStates);
};

}  // namespace tzm
