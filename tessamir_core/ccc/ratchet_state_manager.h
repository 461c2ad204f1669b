#pragma once
// Every ratchet state of the worker, one per channel and sender, in one box kept in memory:
// key channel uuid + "_" + sender uuid (RatchetState::stowbinKey), so a channel's states share
// the prefix channel uuid + "_" and list in sender order. The box is opened at first use and
// opened again after it was closed (by close() or underneath, with the database's other
// boxes). The state's keys are sealed at rest by its adapter, which the database's registry
// must hold (RatchetStateAdapter with the store's sealing context).
//
// The box engine is synchronous: a save is in the file when it completes, and the state a load
// gives is the object the box holds. Used on the worker's thread only. The channel uuid never
// reaches a log line: it is shown by its fingerprint.
//
// One live object per (channel, sender): whoever loads a state gets the object the box holds,
// and keeps using it across awaits. A save never puts another object in its place: a different
// object of a stored pair (a snapshot that rolls a step back) has its fields copied into the
// live one, so no holder is left with a stale copy that it could later save over newer state.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <memory>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/records/ratchet_state.h"

namespace tzm {

class RatchetStateManager {
 public:
  // `database` must outlive the manager.
  explicit RatchetStateManager(QString boxName,
                               stowbin::StowbinImpl& database = stowbin::Stowbin());

  // The settings record's ratchetStateFilename.
  const QString boxName;

  // Opens the box unless it is open. A failure is logged and passed on unchanged.
  QCoro::Task<> open();
  // None when the pair has no state.
  QCoro::Task<std::shared_ptr<RatchetState>> load(QString channelUuid, QString senderUuid);
  // Under the state's own key. A pair stored already keeps its live object, which takes the
  // given state's fields (a snapshot rolls a step back); the given object stays unbound.
  QCoro::Task<> save(std::shared_ptr<RatchetState> state);
  // The box's "delete" of one pair; a pair without a state is ignored.
  QCoro::Task<> remove(QString channelUuid, QString senderUuid);
  // Every state of the channel, in one write; nothing is written or logged when there is none.
  QCoro::Task<> deleteChannel(QString channelUuid);
  // The channel's states in key order (by sender uuid).
  QCoro::Task<QList<std::shared_ptr<RatchetState>>> listForChannel(QString channelUuid);
  // Closes the box when it is open and forgets it; the next use opens it again.
  QCoro::Task<> close();

  std::shared_ptr<stowbin::Box<RatchetState>> _ensureBox();
  static QString _buildKey(const QString& channelUuid, const QString& senderUuid);

 private:
  void _open();
  std::vector<stowbin::Key> _keysOfChannel(const stowbin::Box<RatchetState>& box,
                                           const QString& channelUuid) const;

  stowbin::StowbinImpl& _database;
  std::shared_ptr<stowbin::Box<RatchetState>> _box;
};

}  // namespace tzm
