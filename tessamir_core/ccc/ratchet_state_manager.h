#pragma once
// Every ratchet state of the worker, one per channel and sender, in one box kept in memory. A
// state's key is RatchetState::boxKey: an id the installation's data key derives from (channel
// uuid, sender), so the box shows no channel uuid; the uuid inside each state is sealed by its
// adapter, which the database's registry must hold (RatchetStateAdapter with the same sealing
// context as the manager's).
//
// The box is opened at first use and opened again after it was closed (by close() or
// underneath, with the database's other boxes). Each open moves states found under any other
// key (uuid keys written before keys were derived, or ids of a former data key) to their
// derived key, writes again those read with a plain channel or keys, and compacts the box when
// it wrote, so nothing plain stays in the file. A state whose seal does not open stays as it
// is, under its key, and is logged; it is listed for no channel.
//
// The box engine is synchronous: a save is in the file when it completes, and the state a load
// gives is the object the box holds. Used on the worker's thread only. The channel uuid never
// reaches a log line: it is shown by its fingerprint.
//
// A state's checkpoints and public keys grow with its history, yet it is saved after every
// message: its own record holds only those from the span before the current one on
// (RatchetState::storedFrom); the older ones sit in a second box, one record per span of
// kHistorySpan counters (a RatchetState holding that span's entries, sealed alike, under the data
// key's keyed id, purpose "ratchet state history", of the channel, the sender and the span index
// as decimal text), written once when the span falls behind and again only when its entries
// change (a thinned checkpoint, a key a sync filled in). The open reads them back into the live
// states, so a state in memory holds its whole history, as one stored whole by earlier versions
// does (such a state moves its old spans out at its first save). Span records are written before
// the state's record, so a stop in between leaves both copies.
//
// One live object per (channel, sender): whoever loads a state gets the object the box holds,
// and keeps using it across awaits. A save never puts another object in its place: a different
// object of a stored pair (a snapshot that rolls a step back) has its fields copied into the
// live one, so no holder is left with a stale copy that it could later save over newer state.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/data/record_sealing.h"

namespace tzm {

class RatchetStateManager {
 public:
  // `database` must outlive the manager; `sealing` derives the box keys.
  RatchetStateManager(QString boxName, std::shared_ptr<RecordSealing> sealing,
                      stowbin::StowbinImpl& database = stowbin::Stowbin());

  // Counters per history record.
  static constexpr qint64 kHistorySpan = 1024;

  // The settings record's ratchetStateFilename.
  const QString boxName;
  // boxName + "_history": the older checkpoints and public keys.
  const QString historyBoxName;

  // Opens the box unless it is open. A failure is logged and passed on unchanged.
  QCoro::Task<> open();
  // None when the pair has no state.
  QCoro::Task<std::shared_ptr<RatchetState>> load(QString channelUuid, QString senderUuid);
  // The same without a coroutine: the pipeline loads a sender's state several times a message.
  std::shared_ptr<RatchetState> loadNow(const QString& channelUuid, const QString& senderUuid);
  // Under the state's own key. A pair stored already keeps its live object, which takes the
  // given state's fields (a snapshot rolls a step back); the given object stays unbound.
  QCoro::Task<> save(std::shared_ptr<RatchetState> state);
  // The box's "delete" of one pair; a pair without a state is ignored.
  QCoro::Task<> remove(QString channelUuid, QString senderUuid);
  // Every state of the channel, in one write; nothing is written or logged when there is none.
  QCoro::Task<> deleteChannel(QString channelUuid);
  // The channel's states in sender order.
  QCoro::Task<QList<std::shared_ptr<RatchetState>>> listForChannel(QString channelUuid);
  // Closes the box when it is open and forgets it; the next use opens it again.
  QCoro::Task<> close();

  std::shared_ptr<stowbin::Box<RatchetState>> _ensureBox();
  std::shared_ptr<stowbin::Box<RatchetState>> _historyBoxForTesting() {
    _ensureBox();
    return _historyBox;
  }
  // The pair's key in the box.
  QString _buildKey(const QString& channelUuid, const QString& senderUuid) const;

  // A pair's key as text (its history records name it) and as the box takes it.
  struct StateKey {
    QString text;
    stowbin::Key key;
  };
  std::shared_ptr<const StateKey> _stateKey(const QString& channelUuid,
                                            const QString& senderUuid) const;

 private:
  void _open();
  // The open's rewrite: derived keys, sealed fields, a compacted file.
  void _settleStoredStates(stowbin::Box<RatchetState>& box);
  // The channel's keys with their states, in sender order.
  std::vector<std::pair<stowbin::Key, std::shared_ptr<RatchetState>>> _statesOfChannel(
      const stowbin::Box<RatchetState>& box, const QString& channelUuid) const;

  // What the history box holds of one state, as its last save left it.
  struct History {
    bool known = false;  // false: every span is compared at the next save
    qint64 storedFrom = 0;
    qsizetype keys = 0, checkpoints = 0;            // the maps' sizes
    qsizetype keysBelow = 0, checkpointsBelow = 0;  // their entries below storedFrom
    QHash<qint64, stowbin::Key> spans;              // span index -> its record's key
  };
  // Reads the history records into their live states; deletes those of no state.
  void _mergeHistory();
  // Moves the state's entries below its new storedFrom into span records, writing only spans
  // that changed, and sets storedFrom. `replaced`: the live state just took another object's
  // fields, so nothing of what was stored for it is assumed.
  void _storeHistory(const QString& key, RatchetState& state, bool replaced);
  void _forgetHistory(const std::vector<QString>& keys);
  stowbin::Key _spanKey(const RatchetState& state, qint64 span) const;

  std::shared_ptr<RecordSealing> _sealing;
  stowbin::StowbinImpl& _database;
  std::shared_ptr<stowbin::Box<RatchetState>> _box;
  std::shared_ptr<stowbin::Box<RatchetState>> _historyBox;
  QHash<QString, History> _history;  // by the state's key
  // The keyed hash behind a pair's key is the largest part of a load, and every incoming
  // message loads its sender's state several times; the sealer never changes, so neither do
  // the keys.
  mutable QHash<std::pair<QString, QString>, std::shared_ptr<const StateKey>> _keys;
  // The pair asked for last: a message asks for its sender's key several times in a row.
  mutable std::pair<QString, QString> _lastPair;
  mutable std::shared_ptr<const StateKey> _lastKey;
};

}  // namespace tzm
