/*
 * Stores who reacted to which message with which emoji, in one lazily read box per channel. Reads
 * and writes alike get their box through _getOrCreateReactionsBox, which reuses the cached one or
 * opens it, and address a record by the key from _keyOf. A toggle reads, changes and writes back a
 * record under a per-message lock, while filling a page only reads. The deletions close cached
 * boxes before removing them from disk, and drop the cache entries so that the next use opens a
 * new box.
 */
#include "tessamir_core/stores/my_stowbin_reactions.h"

#include <exception>

#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

MyStowbinReactions::MyStowbinReactions(stowbin::StowbinImpl& database) : _database(database) {}

stowbin::Key MyStowbinReactions::_keyOf(qint64 timestampMs) {
  return stowbin::Key(std::to_string(timestampMs));
}

std::shared_ptr<MyStowbinReactions::ReactionsBox> MyStowbinReactions::_boxFor(
    qint64 channelDbid, const QString& boxName) {
  // The cache is unset at first and again after nullReactionsBoxes, so it is created on demand.
  if (!_reactionsBoxes) _reactionsBoxes.emplace();
  const auto it = _reactionsBoxes->find(channelDbid);
  // An open cached box is returned whatever boxName says; the name matters only when a box has to
  // be opened.
  if (it != _reactionsBoxes->end() && it->second->isOpen()) return it->second;
  // A box closed underneath (with the database's other boxes) is opened again.
  auto box = _database.openLazyBox<MsgDataReactions>(boxName.toStdString());
  (*_reactionsBoxes)[channelDbid] = box;
  return box;
}

QCoro::Task<std::shared_ptr<MyStowbinReactions::ReactionsBox>>
MyStowbinReactions::_getOrCreateReactionsBox(qint64 channelDbid, QString boxName) {
  co_return _boxFor(channelDbid, boxName);
}

QCoro::Task<std::shared_ptr<MsgDataReactions>> MyStowbinReactions::_loadReactions(
    qint64 channelDbid, QString boxName, qint64 timestampMs) {
  const auto box = co_await _getOrCreateReactionsBox(channelDbid, boxName);
  co_return box->get(_keyOf(timestampMs));
}

QCoro::Task<> MyStowbinReactions::_storeReaction(qint64 channelDbid, QString boxName,
                                                 qint64 timestampMs,
                                                 std::shared_ptr<MsgDataReactions> record) {
  const auto box = co_await _getOrCreateReactionsBox(channelDbid, boxName);
  box->put(_keyOf(timestampMs), std::move(record));
}

QCoro::Task<bool> MyStowbinReactions::procReaction(qint64 channelDbid, QString boxName,
                                                   qint64 timestampMs, QString emoji,
                                                   QString userUuid) {
  // Held until the coroutine ends, so it covers the store below. The key is the channel and
  // timestamp pair, so toggles of other messages do not wait.
  const auto hold = co_await _toggles.lock({channelDbid, timestampMs});
  auto stored = co_await _loadReactions(channelDbid, boxName, timestampMs);
  // The box hands out a fresh object per read; the copy keeps that from mattering.
  auto record =
      std::make_shared<MsgDataReactions>(stored ? stored->userReactions : UserReactions{});
  // Must be read before the toggle, which changes the answer. A first reaction finds false and
  // returns true; the same call repeated finds true and returns false.
  const bool hadReacted = record->hasUserReacted(emoji, userUuid);
  record->toggleReaction(emoji, userUuid);
  co_await _storeReaction(channelDbid, boxName, timestampMs, record);
  co_return !hadReacted;
}

QCoro::Task<> MyStowbinReactions::populateMsgReactions(qint64 channelDbid, QString boxName,
                                                       QList<std::shared_ptr<MsgDataUI>> messages) {
  for (const auto& message : messages) {
    const auto record = co_await _loadReactions(channelDbid, boxName, message->timestampMs());
    if (record && !record->userReactions.isEmpty()) message->reactions = record->userReactions;
  }
}

QCoro::Task<qint64> MyStowbinReactions::getEntryCount(qint64 channelDbid, QString boxName) {
  const auto box = co_await _getOrCreateReactionsBox(channelDbid, boxName);
  // Includes records whose last reaction was taken back, since a toggle stores the emptied record
  // instead of deleting it.
  co_return static_cast<qint64>(box->length());
}

QCoro::Task<> MyStowbinReactions::deleteChannelReactionStowbinBox(qint64 channelDbid,
                                                                  QString boxName) {
  if (_reactionsBoxes) {
    const auto it = _reactionsBoxes->find(channelDbid);
    if (it != _reactionsBoxes->end()) {
      if (it->second->isOpen()) {
        it->second->clear();
        it->second->close();
      }
      // Comes after clear and close, so if either throws, the entry stays cached.
      _reactionsBoxes->erase(it);
    }
  }
  // Runs even when no box was cached, so a box not opened in this session is deleted too.
  tryLogged(
      {QStringLiteral("[REACT] Failed to delete reactions box: ") + boxName + QStringLiteral(" - "),
       LogLevel::warning},
      [&] {
        _database.deleteBoxFromDisk(boxName.toStdString());
        Zlog::log()->info(QStringLiteral("[REACT] Deleted reactions box: ") + boxName +
                          QStringLiteral(" for channel: ") + QString::number(channelDbid));
      });
  co_return;
}

QCoro::Task<> MyStowbinReactions::closeAllReactionsBoxes() {
  if (!_reactionsBoxes) co_return;
  for (const auto& [dbid, box] : *_reactionsBoxes) {
    // The closed boxes stay in the map; _boxFor sees that they are closed and opens them again on
    // the next use.
    if (box->isOpen()) box->close();
  }
}

QCoro::Task<> MyStowbinReactions::deleteAllChannelsData(QSet<QString> boxNames) {
  std::exception_ptr failure;
  try {
    // Closing comes before the deletions. If it throws, no named box is deleted, and control goes
    // straight to the cache cleanup below.
    co_await closeAllReactionsBoxes();
    for (const QString& name : boxNames) {
      tryLogged({QStringLiteral("[REACT] Failed to delete reactions box: ") + name +
                     QStringLiteral(" - "),
                 LogLevel::warning},
                [&] {
                  _database.deleteBoxFromDisk(name.toStdString());
                  Zlog::log()->info(QStringLiteral("[REACT] Deleted reactions box: ") + name);
                });
    }
  } catch (...) {
    // Kept rather than passed on at once, so that the cache is emptied first.
    failure = std::current_exception();
  }
  if (_reactionsBoxes) _reactionsBoxes->clear();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tzm
