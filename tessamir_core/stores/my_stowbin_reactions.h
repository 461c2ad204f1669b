// The reactions of every channel: one lazy box of MsgDataReactions per channel, named by the
// channel's reactionsBoxCuid and keyed by the reacted message's timestamp in milliseconds as
// plain decimal text ("-1" before 1970). Two messages of one channel in the same millisecond
// share one record.
//
// Boxes are opened at first use and cached by channel dbid alone. Failures of the boxes pass to
// the caller, except where a deletion says otherwise. Runs on the worker's thread only; a
// toggle holds its message's key from its read to its write, so two toggles of one message
// never lose one another.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "stowbin/stowbin.h"
#include "tessamir_core/asyncz/keyed_async_lock.h"
#include "tessamir_core/data/msg_data_reactions.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

class MyStowbinReactions {
 public:
  using ReactionsBox = stowbin::LazyBox<MsgDataReactions>;

  // `database` must outlive the manager and hold the MsgDataReactions adapter.
  explicit MyStowbinReactions(stowbin::StowbinImpl& database = stowbin::Stowbin());
  virtual ~MyStowbinReactions() = default;
  MyStowbinReactions(const MyStowbinReactions&) = delete;
  MyStowbinReactions& operator=(const MyStowbinReactions&) = delete;

  // Toggles one user's emoji on one message and stores the record (also when it became
  // empty). True when the reaction was added, false when it was taken back.
  QCoro::Task<bool> procReaction(qint64 channelDbid, QString boxName, qint64 timestampMs,
                                 QString emoji, QString userUuid);
  // Sets the reactions of each message of the page that has a non-empty record; the others
  // are left as they are.
  QCoro::Task<> populateMsgReactions(qint64 channelDbid, QString boxName,
                                     QList<std::shared_ptr<MsgDataUI>> messages);
  // The number of records in the channel's box.
  QCoro::Task<qint64> getEntryCount(qint64 channelDbid, QString boxName);
  // Empties, closes and forgets the channel's cached box (failures pass on), then deletes the
  // box of that name from disk (a failure there is logged only).
  QCoro::Task<> deleteChannelReactionStowbinBox(qint64 channelDbid, QString boxName);
  // Closes the open boxes; the cache keeps them until nullReactionsBoxes.
  QCoro::Task<> closeAllReactionsBoxes();
  void nullReactionsBoxes() { _reactionsBoxes.reset(); }
  // Closes every box, deletes each named box from disk (a box that fails is logged and the next
  // taken) and empties the cache, also when closing failed (that failure then passes on).
  QCoro::Task<> deleteAllChannelsData(QSet<QString> boxNames);

  // The channel's cached box, opened under boxName when none is cached or the cached one was
  // closed.
  QCoro::Task<std::shared_ptr<ReactionsBox>> _getOrCreateReactionsBox(qint64 channelDbid,
                                                                      QString boxName);
  // None when the message has no record.
  virtual QCoro::Task<std::shared_ptr<MsgDataReactions>> _loadReactions(qint64 channelDbid,
                                                                        QString boxName,
                                                                        qint64 timestampMs);
  QCoro::Task<> _storeReaction(qint64 channelDbid, QString boxName, qint64 timestampMs,
                               std::shared_ptr<MsgDataReactions> record);

  static stowbin::Key _keyOf(qint64 timestampMs);

 private:
  std::shared_ptr<ReactionsBox> _boxFor(qint64 channelDbid, const QString& boxName);

  stowbin::StowbinImpl& _database;
  std::optional<std::map<qint64, std::shared_ptr<ReactionsBox>>> _reactionsBoxes;
  KeyedAsyncLock<std::pair<qint64, qint64>> _toggles;  // (channel dbid, timestamp ms)
};

}  // namespace tzm
