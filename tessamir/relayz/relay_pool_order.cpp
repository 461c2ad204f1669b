/*
 * Pure functions on copies of relay lists and pool records, touching no widget or store. editOrder
 * and currentOrder differ only for an empty priority list. So updatedPool, given the {1, 2, 3}
 * that editOrder falls back to, still finds a changed order and writes a priority list, though no
 * row moved.
 */
#include "tessamir/relayz/relay_pool_order.h"

namespace tzm::poolorder {

QList<qint64> moved(QList<qint64> relays, int from, int to) {
  if (from < 0 || from >= relays.size()) return relays;
  // Taking the row out shifts the later ones up: in {1, 2, 3}, 0 to 3 inserts at 2 and gives {2,
  // 3, 1}.
  if (from < to) --to;
  const qint64 dbid = relays.takeAt(from);
  // The size is already one less here, and inserting at that size appends.
  relays.insert(std::clamp<qsizetype>(to, 0, relays.size()), dbid);
  return relays;
}

QList<qint64> currentOrder(const RelayPoolData& pool) {
  if (pool.relayModeData && pool.relayModeData->relayDbIdPriorityList) {
    return *pool.relayModeData->relayDbIdPriorityList;
  }
  return pool.relayDbIdList;
}

QList<qint64> editOrder(const RelayPoolData& pool) {
  if (pool.relayModeData && pool.relayModeData->relayDbIdPriorityList &&
      !pool.relayModeData->relayDbIdPriorityList->isEmpty()) {
    return *pool.relayModeData->relayDbIdPriorityList;
  }
  return pool.relayDbIdList;
}

RelayPoolData newPool(const QString& name, RelayMode mode, const QList<qint64>& relays) {
  RelayPoolData pool(-1, name, mode);
  pool.relayDbIdList = relays;
  pool.relayModeData = std::make_shared<RelayPoolModeData>();
  pool.relayModeData->relayDbIdPriorityList = relays;
  return pool;
}

RelayPoolData updatedPool(const RelayPoolData& pool, const QString& name, RelayMode mode,
                          const QList<qint64>& relays) {
  std::shared_ptr<RelayPoolModeData> modeData = pool.relayModeData;
  if (currentOrder(pool) != relays) {
    // New mode data: copies share theirs, and the registry's pool must not change before the
    // worker has stored the edit.
    modeData = std::make_shared<RelayPoolModeData>();
    modeData->relayDbIdPriorityList = relays;
    // Only the keys carry over; a null source leaves them unset.
    if (pool.relayModeData) modeData->relayPriorityIdList = pool.relayModeData->relayPriorityIdList;
  }
  RelayPoolData edited = pool.copyWith({.name = name, .relayDbIdList = relays, .relayMode = mode});
  edited.relayModeData = modeData;
  return edited;
}

}  // namespace tzm::poolorder
