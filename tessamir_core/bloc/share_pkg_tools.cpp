#include "tessamir_core/bloc/share_pkg_tools.h"

#include <QSet>
#include <algorithm>

#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/bloc/relay_pool_state.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

QString keyText(const std::optional<qint64>& key) {
  return key ? QString::number(*key) : QStringLiteral("null");
}

// The key a relay is known by in a priority-key list when a pool is imported.
qint64 priorityKey(const RelayData& relay) {
  return relay.priorityId.value_or(relay.dbid);
}

// Entries of the package's priority-key list, each given to at most one relay: with repeated
// keys the first entry not yet given away belongs to the next relay that asks.
class PrioritySlots {
 public:
  explicit PrioritySlots(std::optional<QList<qint64>> list)
      : _original(list), _list(std::move(list)) {}

  // Replaces the entry that belongs to `key` by `replacement`; nothing without one.
  void replace(const std::optional<qint64>& key, qint64 replacement) {
    if (!_original || !key) return;
    for (qsizetype i = 0; i < _original->size(); ++i) {
      if ((*_original)[i] == *key && !_claimed.contains(i)) {
        _claimed.insert(i);
        (*_list)[i] = replacement;
        return;
      }
    }
  }
  const std::optional<QList<qint64>>& list() const { return _list; }

 private:
  const std::optional<QList<qint64>> _original;
  std::optional<QList<qint64>> _list;
  QSet<qsizetype> _claimed;
};

}  // namespace

DedupResult SharePkgTools::dedupSharePkgData(
    const QList<std::shared_ptr<ChannelState>>& channelStates, const SharePkgData& pkg,
    const QList<std::shared_ptr<RelayPoolState>>& poolStates,
    const QList<std::shared_ptr<RelayState>>& relayStates) {
  const auto log = Zlog::log();

  for (const auto& channel : pkg.channels) {
    for (const auto& state : channelStates) {
      if (state && state->channelData && state->channelData->uuid == channel->uuid) {
        return {true, std::nullopt};
      }
    }
  }

  const RelayPoolData& pool = *pkg.relayPool;
  for (const auto& state : poolStates) {
    if (!state || !state->relayPoolData || state->relayPoolData->uuid != pool.uuid) continue;
    log->info(QStringLiteral("[SHARE] dedup found existing relay pool (") +
              state->relayPoolData->name + QStringLiteral(") uuid=") + pool.uuid);
    return {false, pkg.copyWith({.relayPoolState = state})};
  }

  QList<std::shared_ptr<RelayData>> newRelays;
  QList<std::shared_ptr<RelayStateBase>> reused;
  QList<qint64> relayIds = pool.relayDbIdList;
  PrioritySlots priority(pool.relayModeData ? pool.relayModeData->relayPriorityIdList
                                            : std::nullopt);
  QSet<qint64> localKeys;

  for (const auto& relay : pkg.relays) {
    std::shared_ptr<RelayState> local;
    for (const auto& state : relayStates) {
      if (state && state->relayData && state->relayData->host == relay->host &&
          state->relayData->port == relay->port) {
        local = state;
        break;
      }
    }
    if (!local) {
      newRelays.append(relay);
      continue;
    }
    const RelayData& localRelay = *local->relayData;
    relayIds.append(localRelay.dbid);
    reused.append(local);
    // The live record keeps its key; the package's list takes it, so the sharer's order
    // survives the import without touching local state before the person confirms.
    const qint64 localKey = priorityKey(localRelay);
    priority.replace(relay->priorityId, localKey);
    localKeys.insert(localKey);
    log->info(QStringLiteral("[SHARE] dedup found duplicate relay (") + localRelay.name +
              QStringLiteral(") host=") + localRelay.host + QLatin1Char(':') +
              QString::number(localRelay.port) + QStringLiteral(", replaced priorityId ") +
              keyText(relay->priorityId) + QStringLiteral(" -> ") + QString::number(localKey));
  }

  // Local keys and the sender's keys come from two devices' id counters and may meet: a new
  // relay holding a key that a reused local relay now holds would take that relay's place.
  qint64 nextKey = 0;
  for (qint64 k : priority.list().value_or(QList<qint64>())) nextKey = std::max(nextKey, k + 1);
  for (qint64 k : localKeys) nextKey = std::max(nextKey, k + 1);
  for (const auto& r : pkg.relays) {
    if (r->priorityId) nextKey = std::max(nextKey, *r->priorityId + 1);
  }
  for (auto& relay : newRelays) {
    if (!relay->priorityId || !localKeys.contains(*relay->priorityId)) continue;
    auto rekeyed = std::make_shared<RelayData>(*relay);
    rekeyed->priorityId = nextKey++;
    priority.replace(relay->priorityId, *rekeyed->priorityId);
    log->info(QStringLiteral("[SHARE] dedup gave relay (") + relay->name +
              QStringLiteral(") priorityId ") + keyText(relay->priorityId) +
              QStringLiteral(" -> ") + keyText(rekeyed->priorityId) +
              QStringLiteral(", its key is a local relay's"));
    relay = rekeyed;
  }

  RelayPoolData::Changes changes;
  changes.relayDbIdList = relayIds;
  if (pool.relayModeData) {
    auto mode = std::make_shared<RelayPoolModeData>();
    mode->relayDbIdPriorityList = pool.relayModeData->relayDbIdPriorityList;
    mode->relayPriorityIdList = priority.list();
    changes.relayModeData = mode;
  }
  auto adjustedPool = std::make_shared<RelayPoolData>(pool.copyWith(changes));

  log->info(newRelays.isEmpty()
                ? QStringLiteral("[SHARE] dedup found all relays are duplicates")
                : QStringLiteral("[SHARE] dedup completed with some unique relays"));
  return {false,
          pkg.copyWith({.relayPool = adjustedPool, .relayStates = reused, .relays = newRelays})};
}

}  // namespace tzm
