/*
 * Keeps each channel's encrypted messages in a chain of boxes and reads them back newest first. A
 * catalogue per channel names the active box and the archived ones and hands out the serials.
 * Storing fills the active box up to kMaxRecordsPerBox and then archives it; deleting and paging
 * back find a serial's box through _locate. Archived boxes are opened for a short scope and shared
 * by counting their users. Loading the recent page sets the cursor from which earlier pages go on.
 * Stores and deletes change the box first and write the catalogue afterwards.
 */
#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"

#include <algorithm>
#include <exception>
#include <variant>

#include "tessamir_core/stores/msg_box_archive_scope.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// Reads the serial through the pointer, so the list must hold no null records; the callers append
// only records they found.
void sortNewestFirst(QList<std::shared_ptr<MsgDataEnc>>& records) {
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a->serial > b->serial; });
}

}  // namespace

MyStowbinMsgBoxManager::MyStowbinMsgBoxManager(MsgBoxCatalogues& catalogues,
                                               stowbin::StowbinImpl& database, LoggerPtr log)
    : _catalogues(catalogues), _database(database), _log(log ? log : Zlog::logNormal()) {}

// Gives a box the rule that decides on compaction. The map of deferrals is shared through a
// pointer, so one begun after the box was opened counts too. The name must be the lower-case form,
// as both callers pass it.
stowbin::CompactionStrategy MyStowbinMsgBoxManager::_compactionRule(
    const std::string& boxName) const {
  return [deferred = _deferredCompactions, boxName](std::int64_t entries,
                                                    std::int64_t deletedEntries) {
    const auto it = deferred->find(boxName);
    if (it != deferred->end() && it->second.depth > 0) {
      // Only the latest request is kept: after (100, 10) and then (100, 20), the second pair
      // stands.
      it->second.asked = std::pair(entries, deletedEntries);
      return false;
    }
    return stowbin::defaultCompactionStrategy(entries, deletedEntries);
  };
}

// No state means that paging was not started or was reset; a state without an oldestSerial means
// that it started on an empty page.
std::optional<ChannelMsgsPagingState> MyStowbinMsgBoxManager::pagingState(
    qint64 channelDbid) const {
  auto it = _pagingStates.find(channelDbid);
  if (it == _pagingStates.end()) return std::nullopt;
  return it->second;
}

// Keeps at most one open box per channel. An open box is returned if the name matches as given or
// in lower case; otherwise the old one is closed and the named one opened. A failure is logged and
// thrown on, so callers never get null from a failed open.
std::shared_ptr<MsgBox> MyStowbinMsgBoxManager::_getActiveBox(qint64 channelDbid,
                                                              const QString& boxName) {
  try {
    auto it = _activeBoxes.find(channelDbid);
    // Every store asks for the active box by the catalogue's name: the name it was opened under
    // answers without making the engine's form of it.
    if (it != _activeBoxes.end() && it->second->isOpen()) {
      // Names can stay here after their box was dropped. They count only beside an open entry in
      // _activeBoxes, and opening a box overwrites them.
      const auto given = _activeBoxGivenNames.find(channelDbid);
      if (given != _activeBoxGivenNames.end() && given->second == boxName) return it->second;
    }
    const std::string name = stowbin::lowerCaseBoxName(boxName.toStdString());
    if (it != _activeBoxes.end()) {
      if (it->second->isOpen() && it->second->name() == name) {
        // Opened as "AbC" and asked for as "abc", the box gets past the first check only by its
        // engine name; remembering "abc" lets the next such request match at once.
        _activeBoxGivenNames[channelDbid] = boxName;
        return it->second;
      }
      // The catalogue has moved on to another name. The old box must be closed here, because
      // erasing its entry drops the manager's hold on it.
      if (it->second->isOpen()) it->second->close();
      _activeBoxes.erase(it);
    }
    auto box = _database.openLazyBox<MsgDataEnc>(name, _compactionRule(name));
    // Reached only when the open succeeded, so a failed open leaves no entry for the channel.
    _activeBoxes[channelDbid] = box;
    _activeBoxGivenNames[channelDbid] = boxName;
    return box;
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[MBM] Error opening active box %1: %2").arg(boxName, errorText(e)));
    throw;
  }
}

// Turns the full box into an archive and opens its successor. The catalogue is written before the
// new box is opened, so the stored catalogue already names a box by the time it receives messages.
QCoro::Task<std::shared_ptr<MsgBox>> MyStowbinMsgBoxManager::_archiveActiveBox(
    std::shared_ptr<MsgBoxManagerData> catalogue) {
  try {
    // Copied first, since archiving changes the catalogue's active name and the log line needs
    // both.
    const QString oldName = catalogue->active;
    catalogue->archiveCurrentBox();
    co_await _catalogues.storeMsgBoxManagerData(catalogue);
    _log->warning(QStringLiteral("[MBM] For channel: %1 Archived box %2 -> new active: %3")
                      .arg(catalogue->channel)
                      .arg(oldName, catalogue->active));
    // Kept as the channel's active box at once, so that closing the boxes closes it too.
    co_return _getActiveBox(catalogue->channel, catalogue->active);
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[MBM] Error archiving active box: ") + errorText(e));
    throw;
  }
}

// Goes through storeMessages with a list of one, so both follow the same rules for serials and
// rotation. A successful call returns one serial, so front() has an element.
QCoro::Task<std::optional<qint64>> MyStowbinMsgBoxManager::storeMessage(
    qint64 channelDbid, QByteArray data, std::optional<qint64> senderCounter,
    std::optional<QString> senderUuid, std::optional<qint64> relayDbid,
    std::optional<qint64> relaySequence) {
  const auto serials =
      co_await storeMessages(channelDbid, {MsgBoxStoreFields{.channelDbid = channelDbid,
                                                             .data = std::move(data),
                                                             .senderCounter = senderCounter,
                                                             .senderUuid = std::move(senderUuid),
                                                             .relayDbid = relayDbid,
                                                             .relaySequence = relaySequence}});
  if (!serials) co_return std::nullopt;
  co_return serials->front();
}

// Returns the serials in the order of the messages. An empty input gives an empty list, while
// nullopt means failure. With room for 2 more records, 5 messages and nextIndex 40, the first pass
// writes serials 40 and 41, the box is archived, and the second pass writes 42 to 44 into the new
// one.
QCoro::Task<std::optional<QList<qint64>>> MyStowbinMsgBoxManager::storeMessages(
    qint64 channelDbid, QList<MsgBoxStoreFields> messages) {
  if (messages.isEmpty()) co_return QList<qint64>();
  co_return co_await tryLogged(
      {QStringLiteral("[MBM] Error storing encrypted message: "), LogLevel::error, _log},
      std::nullopt, [&]() -> QCoro::Task<std::optional<QList<qint64>>> {
        const auto catalogue = co_await _catalogues.getOrCreateMsgBoxManagerData(channelDbid);
        QList<qint64> serials;
        serials.reserve(messages.size());
        qsizetype next = 0;
        while (next < messages.size()) {
          auto box = _getActiveBox(channelDbid, catalogue->active);
          if (static_cast<qint64>(box->length()) >= kMaxRecordsPerBox) {
            // Closed before archiving, so _getActiveBox finds a closed entry and replaces it with
            // the new box.
            box->close();
            box = co_await _archiveActiveBox(catalogue);
          }
          // From here to the raise of nextIndex nothing suspends: no other store of the channel can
          // take the same serials. One write per box.
          const qsizetype room = std::min<qsizetype>(
              kMaxRecordsPerBox - static_cast<qint64>(box->length()), messages.size() - next);
          MsgBox::Entries entries;
          entries.reserve(static_cast<size_t>(room));
          for (qsizetype i = 0; i < room; ++i) {
            MsgBoxStoreFields& fields = messages[next + i];
            auto record = std::make_shared<MsgDataEnc>();
            // nextIndex itself is raised only after the write, so the offset i keeps the serials
            // of this batch apart.
            record->serial = catalogue->nextIndex + i;
            record->data = std::move(fields.data);
            record->relaySequence = fields.relaySequence;
            record->relayDbid = fields.relayDbid;
            record->senderUuid = std::move(fields.senderUuid);
            record->senderCounter = fields.senderCounter;
            // The move is only a cast until emplace_back builds the entry, so the serial is read
            // from a valid pointer whichever argument is evaluated first.
            entries.emplace_back(stowbin::Key(record->serial), std::move(record));
          }
          // A write that throws leaves nextIndex where it was, and none of this batch's serials
          // are handed out.
          box->putAll(std::move(entries));
          for (qsizetype i = 0; i < room; ++i) {
            serials.append(catalogue->nextIndex);
            catalogue->incrementMessageIndex();
          }
          next += room;
        }
        // Written once for all batches; a rotation on the way has stored the catalogue on its own.
        co_await _catalogues.storeMsgBoxManagerData(catalogue);
        co_return serials;
      });
}

// Finds the box that really holds a serial, or nullopt. It tries the box the serial should be in
// by arithmetic, then the active one, then the remaining archives newest first. The serial must
// not be negative, as it is used to index the archives. A serial held nowhere costs opening every
// archive.
std::optional<MyStowbinMsgBoxManager::Located> MyStowbinMsgBoxManager::_locate(
    qint64 serial, const MsgBoxManagerData& catalogue, const std::shared_ptr<MsgBox>& active,
    ArchiveScope& archives, QString* firstGuess) {
  const stowbin::Key key(serial);
  const qsizetype archiveCount = catalogue.archives.size();
  // Right while every archived box received exactly kMaxRecordsPerBox serials and none was
  // purged; otherwise the search below finds the box.
  Located guess{active, catalogue.active};
  // With two archives and a limit of L, serial L + 5 gives archives[1], while 2L + 3 is past them
  // and belongs to the active box.
  if (serial < kMaxRecordsPerBox * archiveCount) {
    const QString& name = catalogue.archives[serial / kMaxRecordsPerBox];
    guess = Located{archives.open(name), name};
  }
  // Set before the search, so the caller can name the expected box even when nothing is found.
  if (firstGuess) *firstGuess = guess.name;
  if (guess.box->containsKey(key)) return guess;
  if (guess.box != active && active->containsKey(key)) return Located{active, catalogue.active};
  for (qsizetype i = archiveCount - 1; i >= 0; --i) {
    const QString& name = catalogue.archives[i];
    if (name == guess.name) continue;
    auto box = archives.open(name);
    if (box->containsKey(key)) return Located{box, name};
  }
  return std::nullopt;
}

// False covers a serial out of range, one that no box holds, and any std::exception, which is
// logged and not thrown on.
QCoro::Task<bool> MyStowbinMsgBoxManager::deleteMessage(qint64 channelDbid, qint64 serial) {
  try {
    const auto catalogue = co_await _catalogues.getOrCreateMsgBoxManagerData(channelDbid);
    // With nextIndex 5 only serials 0 to 4 were ever given out. This also keeps negative serials
    // away from _locate.
    if (serial < 0 || serial >= catalogue->nextIndex) {
      _log->warning(
          QStringLiteral("[MBM] Invalid serial %1 for channel %2 (msgIndex: %3 total: %4)")
              .arg(serial)
              .arg(channelDbid)
              .arg(catalogue->nextIndex)
              .arg(catalogue->totalMsgs));
      co_return false;
    }
    const auto active = _getActiveBox(channelDbid, catalogue->active);
    ArchiveScope archives(*this);
    QString firstGuess;
    const auto located = _locate(serial, *catalogue, active, archives, &firstGuess);
    if (!located) {
      _log->warning(QStringLiteral("[MBM] Message with serial %1 not found in box %2")
                        .arg(serial)
                        .arg(firstGuess));
      co_return false;
    }
    located->box->remove(stowbin::Key(serial));
    catalogue->decrementMessageCount();
    // Archives are let go before the catalogue write, which may suspend, so none is held open
    // across it.
    archives.closeAll();
    co_await _catalogues.storeMsgBoxManagerData(catalogue);
    _log->info(QStringLiteral("[MBM] Deleted message serial %1 from channel %2")
                   .arg(serial)
                   .arg(channelDbid));
    co_return true;
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[MBM] Error deleting message serial %1 from channel %2: %3")
                    .arg(serial)
                    .arg(channelDbid)
                    .arg(errorText(e)));
  }
  co_return false;
}

// Returns up to count records, newest first. A box that cannot be read is logged and passed over,
// and older boxes fill the page instead.
QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> MyStowbinMsgBoxManager::getMsgsRangeEnc(
    qint64 channelDbid, qint64 count) {
  QList<std::shared_ptr<MsgDataEnc>> records;
  try {
    const auto catalogue = co_await _catalogues.getOrCreateMsgBoxManagerData(channelDbid);
    if (catalogue->totalMsgs <= 0) co_return records;
    // Asking for 50 of 3 messages gives 3, and a negative count gives 0. The check above keeps the
    // upper bound from falling below the lower one, which clamp requires.
    const qint64 c = std::clamp<qint64>(count, 0, catalogue->totalMsgs);
    if (c < 1) co_return records;

    // Each box holds an ascending run of serials above every earlier box, so the boxes read
    // newest first, each from its highest key down, give the records highest serial first and
    // the walk can stop at c: the older boxes (the most of a long channel) stay unopened.
    const auto readBox = [&](const QString& name, const auto& openBox) {
      try {
        ArchiveScope archives(*this);
        const std::shared_ptr<MsgBox> box = openBox(archives);
        // A box that fails part-way gives nothing, as when it cannot be opened.
        QList<std::shared_ptr<MsgDataEnc>> fromBox;
        const std::vector<stowbin::Key> keys = box->keys();
        // The limit counts both earlier boxes and this one: for c = 10 and 4 records from the
        // active box, the next archive gives at most 6.
        for (auto key = keys.rbegin(); key != keys.rend() && records.size() + fromBox.size() < c;
             ++key) {
          // A key without a record does not count, so the walk goes one key further back in its
          // place.
          if (auto record = box->get(*key)) fromBox.append(std::move(record));
        }
        records.append(fromBox);
      } catch (const std::exception& e) {
        _log->error(QStringLiteral("[MBM] Error accessing box %1: %2").arg(name, errorText(e)));
      }
    };
    readBox(catalogue->active,
            [&](ArchiveScope&) { return _getActiveBox(channelDbid, catalogue->active); });
    const QStringList archived = catalogue->archives;
    for (qsizetype i = archived.size() - 1; i >= 0 && records.size() < c; --i) {
      const QString& name = archived[i];
      readBox(name, [&](ArchiveScope& archives) { return archives.open(name); });
    }
    sortNewestFirst(records);
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[MBM] Error getting message range: ") + errorText(e));
    // A failure outside the single boxes gives an empty list rather than part of a page.
    records.clear();
  }
  co_return records;
}

// Starts paging anew: the page's last record is its oldest, so a page of 9, 8, 7 sets the cursor
// to 7. An empty page leaves the cursor unset.
QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> MyStowbinMsgBoxManager::getRecentMsgsEnc(
    qint64 channelDbid, qint64 count) {
  co_return co_await tryLogged(
      {QStringLiteral("[MBM] Error getting recent messages: "), LogLevel::error, _log}, MsgPage(),
      [&]() -> QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> {
        auto page = co_await getMsgsRangeEnc(channelDbid, count);
        ChannelMsgsPagingState state;
        if (!page.isEmpty()) state.oldestSerial = page.last()->serial;
        _pagingStates[channelDbid] = state;
        co_return page;
      });
}

// Gives the page just older than the cursor and moves the cursor to that page's oldest serial.
// Unlike the recent page, a failure here is logged and thrown on to the caller.
QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> MyStowbinMsgBoxManager::getPrevMsgsEnc(
    qint64 channelDbid, qint64 count) {
  try {
    if (!_pagingStates.contains(channelDbid)) {
      _log->warning(QStringLiteral("[MBM] getPrevMsgsEnc() called before pagination init for "
                                   "channel %1, initializing from recent window")
                        .arg(channelDbid));
      // The recent window counts as shown already.
      co_await getRecentMsgsEnc(channelDbid, count);
      // Still missing when loading the recent window failed, since the state is set only after its
      // page was read.
      if (!_pagingStates.contains(channelDbid)) co_return MsgPage();
    }
    const auto catalogue = co_await _catalogues.getOrCreateMsgBoxManagerData(channelDbid);
    if (catalogue->totalMsgs == 0) co_return MsgPage();
    // Looked up only after the await, because a reset or a cleared channel may have removed the
    // state meanwhile.
    const auto stateIt = _pagingStates.find(channelDbid);
    if (stateIt == _pagingStates.end()) co_return MsgPage();
    // A cursor of 7 starts the walk at 6. Without a cursor it starts at the newest serial:
    // nextIndex 12 gives 11. A cursor of 0 gives -1, the end of the history.
    const qint64 cursor = stateIt->second.oldestSerial.value_or(catalogue->nextIndex);
    const qint64 start = cursor - 1;
    if (start < 0) co_return MsgPage();
    auto page = co_await _getPrevMsgsBySerialCursor(channelDbid, count, catalogue, start);
    if (!page.isEmpty()) {
      // Found again rather than reusing the iterator from before the await; a state erased
      // meanwhile is not brought back.
      auto it = _pagingStates.find(channelDbid);
      if (it != _pagingStates.end()) it->second.oldestSerial = page.last()->serial;
    }
    co_return page;
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[MBM] Error getting next messages: ") + errorText(e));
    throw;
  }
}

// Steps down one serial at a time and skips gaps left by deletions: from 6 with count 3 and serial
// 5 deleted, the page is 6, 4, 3.
QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> MyStowbinMsgBoxManager::_getPrevMsgsBySerialCursor(
    qint64 channelDbid, qint64 count, std::shared_ptr<MsgBoxManagerData> catalogue,
    qint64 startSerial) {
  QList<std::shared_ptr<MsgDataEnc>> page;
  // Archived boxes stay open, one per name, until the walk ends, failure or not.
  ArchiveScope archives(*this);
  const auto active = _getActiveBox(channelDbid, catalogue->active);
  for (qint64 serial = startSerial; serial >= 0 && page.size() < count; --serial) {
    const auto located = _locate(serial, *catalogue, active, archives);
    if (!located) continue;
    if (auto record = located->box->get(stowbin::Key(serial))) page.append(std::move(record));
  }
  sortNewestFirst(page);
  co_return page;
}

// The next getPrevMsgsEnc() then loads the recent window again and goes on from there.
void MyStowbinMsgBoxManager::resetPagination(qint64 channelDbid) {
  _pagingStates.erase(channelDbid);
  _log->warning(QStringLiteral("[MBM] Reset pagination for channel %1").arg(channelDbid));
}

// Clears a channel's messages but leaves it usable: its boxes are closed and deleted, and a blank
// catalogue takes the place of the old one.
QCoro::Task<bool> MyStowbinMsgBoxManager::deleteOneChannelData(qint64 channelDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[MBM] Error deleting channel data: "), LogLevel::error, _log}, false,
      [&]() -> QCoro::Task<bool> {
        const auto catalogue = co_await _catalogues.getOrCreateMsgBoxManagerData(channelDbid);
        if (auto it = _activeBoxes.find(channelDbid); it != _activeBoxes.end()) {
          // A pointer of its own, because erasing the entry destroys the one in the map before the
          // box is closed.
          const auto box = it->second;
          _activeBoxes.erase(it);
          if (box->isOpen()) box->close();
        }
        // A cursor from the deleted history would otherwise make the next page start at a serial
        // that no longer applies.
        _pagingStates.erase(channelDbid);
        try {
          _database.deleteBoxFromDisk(catalogue->active.toStdString());
        } catch (const std::exception& e) {
          _log->error(QStringLiteral("[MBM] Could not delete active box %1: %2")
                          .arg(catalogue->active, errorText(e)));
        }
        // Each deletion has its own catch, so one box that cannot be removed does not keep the
        // rest, or the blank catalogue, from being handled.
        for (const QString& name : QStringList(catalogue->archives)) {
          try {
            _deleteArchiveFromDisk(name);
          } catch (const std::exception& e) {
            _log->error(QStringLiteral("[MBM] Could not delete archived box %1: %2")
                            .arg(name, errorText(e)));
          }
        }
        co_await _catalogues.storeMsgBoxManagerData(
            std::make_shared<MsgBoxManagerData>(MsgBoxManagerData::blank(channelDbid)));
        _log->info(QStringLiteral("[MBM] Deleted all data for channel %1").arg(channelDbid));
        co_return true;
      });
}

// Closes the active boxes only; an archived one closes when its last user releases it.
QCoro::Task<> MyStowbinMsgBoxManager::closeAllBoxes() {
  for (auto& [dbid, box] : _activeBoxes) {
    if (box->isOpen()) box->close();
  }
  _activeBoxes.clear();
  co_return;
}

// Opens an archived box for one more user. The first user opens it and later ones share it; the
// lower-case key makes differently spelled names meet in one entry.
std::shared_ptr<MsgBox> MyStowbinMsgBoxManager::_openArchive(const QString& name) {
  const QString key = QString::fromStdString(stowbin::lowerCaseBoxName(name.toStdString()));
  OpenArchive& entry = _openArchives[key];
  // A box that went while others still use it (its channel was cleared) is not made again.
  if (entry.users == 0) {
    try {
      entry.box =
          _database.openLazyBox<MsgDataEnc>(key.toStdString(), _compactionRule(key.toStdString()));
    } catch (...) {
      // The lookup above already made the entry, so a failed open has to take it out again, or an
      // entry without a box would remain.
      _openArchives.erase(key);
      throw;
    }
  }
  ++entry.users;
  return entry.box;
}

// Each successful _openArchive needs one release. With two users the first release leaves the box
// open and the second closes it; an unknown name is ignored.
void MyStowbinMsgBoxManager::_releaseArchive(const QString& name) {
  const QString key = QString::fromStdString(stowbin::lowerCaseBoxName(name.toStdString()));
  auto it = _openArchives.find(key);
  if (it == _openArchives.end()) return;
  if (--it->second.users > 0) return;
  const auto box = it->second.box;
  _openArchives.erase(it);
  // The box may have been closed already, when its files were deleted while it was still in use.
  if (box && box->isOpen()) box->close();
}

// Leaves the entry in _openArchives alone: users still holding the box release it later, and the
// last of them removes the entry.
void MyStowbinMsgBoxManager::_deleteArchiveFromDisk(const QString& name) {
  const QString key = QString::fromStdString(stowbin::lowerCaseBoxName(name.toStdString()));
  _database.deleteBoxFromDisk(key.toStdString());
}

}  // namespace tzm
