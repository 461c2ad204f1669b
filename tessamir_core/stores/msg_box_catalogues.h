// The message-box catalogues of every channel: the catalogue box (key = channel dbid) and its
// cache. The main store owns one and forwards its catalogue operations here; the message-box
// manager changes the cached catalogue objects in place and stores them through this class.
//
// Before the catalogues are loaded there is no cache: catalogues are then read from and
// written to the box only. A stored catalogue is never replaced by a blank one: a channel
// missing from the cache is looked up in the box before one is created.
//
// Used on the worker's thread only. Operations never throw except getOrCreate, which logs and
// passes its failure on.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <memory>
#include <optional>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/msg_box_manager_data.h"

namespace tzm {

using MsgBoxManagerDataMap = QMap<qint64, std::shared_ptr<MsgBoxManagerData>>;
using MsgBoxManagerDataBox = stowbin::LazyBox<MsgBoxManagerData>;

class MsgBoxCatalogues {
 public:
  // The catalogue box, set by the store once it is open; null before and after closing.
  std::shared_ptr<MsgBoxManagerDataBox> msgBoxManagerDataBox;

  // The cache, or a new empty map while none is loaded.
  MsgBoxManagerDataMap msgBoxManagerDataMap() const {
    return _msgBoxManagerDataMap.value_or(MsgBoxManagerDataMap());
  }
  [[nodiscard]] bool isMsgBoxManagerDataMapLoaded() const {
    return _msgBoxManagerDataMap.has_value();
  }
  // The result of loadMsgBoxManagerData becomes the cache; none forgets it.
  void setMsgBoxManagerDataMap(std::optional<MsgBoxManagerDataMap> map) {
    _msgBoxManagerDataMap = std::move(map);
  }

  // Caches the record itself (when the cache is loaded) and writes a copy to the box (when it
  // is open). Failures are logged.
  QCoro::Task<> storeMsgBoxManagerData(std::shared_ptr<MsgBoxManagerData> catalogue);
  // The cached catalogue; else the stored one (then cached); else a new blank one, stored and
  // cached. No suspension between the look-up and the creation, so concurrent calls for one
  // channel yield the same record. A stored catalogue that cannot be read is a failure (logged
  // and passed on), never replaced.
  QCoro::Task<std::shared_ptr<MsgBoxManagerData>> getOrCreateMsgBoxManagerData(qint64 channelDbid);
  // Forgets the channel's catalogue, cached and stored (a deleted channel's). Failures are
  // logged.
  void deleteMsgBoxManagerData(qint64 channelDbid);
  // Every stored catalogue by channel dbid; empty while the box is not open. A key that cannot
  // be read is logged and skipped, so the other channels' histories stay reachable.
  QCoro::Task<MsgBoxManagerDataMap> loadMsgBoxManagerData();

  // True while `catalogue` is the cached object of its channel, or when there is no cache to
  // tell otherwise.
  [[nodiscard]] bool isCurrent(const std::shared_ptr<MsgBoxManagerData>& catalogue) const;

 private:
  std::shared_ptr<MsgBoxManagerData> _getOrCreate(qint64 channelDbid);

  std::optional<MsgBoxManagerDataMap> _msgBoxManagerDataMap;
};

}  // namespace tzm
