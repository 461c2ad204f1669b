// Closing the main store at suspend, removing one channel, and the reset.
#include <QDir>
#include <QSet>
#include <exception>
#include <filesystem>

#include "platform/user_data_protection.h"
#include "tessamir_core/stores/data_key_vault.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/stores/my_stowbin_box_helpers.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace store_detail;

namespace {

// A template because the boxes hold different record types. Null is skipped, so a box that was
// never opened, or was nulled by an earlier close, needs no check at the call.
template <class Box>
void closeIfPresent(const std::shared_ptr<Box>& box) {
  if (box) box->close();
}

// Callers pass value_or(QString()) for a channel without a box, so empty names are dropped here.
// The order of first appearance is kept.
void appendOnce(QList<QString>& names, const QString& name) {
  if (!name.isEmpty() && !names.contains(name)) names.append(name);
}

}  // namespace

// Boxes held directly close first, then those of the managers, and only then are the pointers
// dropped. The caches, such as channelDataMap, are left alone and can still be read afterwards.
QCoro::Task<> MyStowbin::closeAllBoxes() {
  closeIfPresent(settingsBox);
  closeIfPresent(userSettingsBox);
  closeIfPresent(channelBox);
  closeIfPresent(relayPoolBox);
  closeIfPresent(relayBox);
  closeIfPresent(somebodyBox);
  closeIfPresent(catalogues.msgBoxManagerDataBox);
  closeIfPresent(msgOutBox);
  closeIfPresent(pendingMsgBox);
  closeIfPresent(chatProfileBox);
  if (reactionsManager) {
    co_await reactionsManager->closeAllReactionsBoxes();
    reactionsManager->nullReactionsBoxes();
  }
  if (attachmentsManager) {
    co_await attachmentsManager->closeAllAttachmentsBoxes();
    attachmentsManager->nullAttachmentsBoxes();
  }
  if (msgBoxManager) co_await msgBoxManager->closeAllBoxes();
  if (ratchetStateManager) co_await ratchetStateManager->close();
  _nullStowbinBoxes();
}

// With the pointers null, later isOpen() checks, as in deleteChannel(), are false, so those writes
// skip the box and reach the caches only.
void MyStowbin::_nullStowbinBoxes() {
  settingsBox.reset();
  userSettingsBox.reset();
  channelBox.reset();
  relayPoolBox.reset();
  relayBox.reset();
  somebodyBox.reset();
  catalogues.msgBoxManagerDataBox.reset();
  msgOutBox.reset();
  pendingMsgBox.reset();
  chatProfileBox.reset();
}

// Closes the engine itself; deleteAll() runs closeAllBoxes() before it.
QCoro::Task<> MyStowbin::close() {
  Zlog::log()->info(QStringLiteral("[MyStowbin] close()"));
  _db.close();
  co_return;
}

// Removes a channel from the caches, the boxes and the disk. The names of its reaction and
// attachment boxes are known only from the cached record, so they are read before that record is
// removed.
QCoro::Task<> MyStowbin::deleteChannel(qint64 channelDbid) {
  const auto log = Zlog::log();
  const QString dbid = QString::number(channelDbid);
  log->info(QStringLiteral("[MyStowbin] deleteChannel()  key: ") + dbid);
  co_await tryLogged(
      {QStringLiteral("[MyStowbin] ERR: deleteChannel()\n")}, [&]() -> QCoro::Task<> {
        // Null when the map is missing or the channel is not cached. Both names below are then
        // empty and their boxes are passed over, but the steps that need only the dbid still run.
        const auto channel = channelDataMap ? channelDataMap->value(channelDbid) : nullptr;
        const QString reactionsBox =
            channel ? channel->reactionsBoxCuid.value_or(QString()) : QString();
        const QString attachmentsBox =
            channel ? channel->attachmentsBoxCuid.value_or(QString()) : QString();

        if (channelDataMap) channelDataMap->remove(channelDbid);
        _storedCcc.remove(channelDbid);
        // With the box closed, only the cache entry goes.
        if (isOpen(channelBox)) channelBox->remove(idKey(channelDbid));

        // A missing reaction box name is logged as an error, a missing attachment box name only as
        // a trace: a channel may well have no attachment box.
        if (reactionsBox.isEmpty()) {
          log->error(
              QStringLiteral(
                  "[MyStowbin] ERR: deleteChannel() reactionsBoxCuid is null for channel: ") +
              dbid);
        } else if (reactionsManager) {
          co_await reactionsManager->deleteChannelReactionStowbinBox(channelDbid, reactionsBox);
        }
        if (attachmentsBox.isEmpty()) {
          log->trace(
              QStringLiteral("[MyStowbin] deleteChannel() no attachmentsBoxCuid for channel: ") +
              dbid);
        } else if (attachmentsManager) {
          co_await attachmentsManager->deleteChannelAttachmentStowbinBox(channelDbid,
                                                                         attachmentsBox);
        }
        // Must run before the catalogue is removed: it reads the box names from the catalogue and
        // ends by storing a blank one, which would otherwise bring the entry back.
        if (msgBoxManager) co_await msgBoxManager->deleteOneChannelData(channelDbid);
        // Emptied above for a clear; a deleted channel keeps no catalogue either.
        catalogues.deleteMsgBoxManagerData(channelDbid);
        if (attachmentFileManager) co_await attachmentFileManager->deleteChannelFiles(channelDbid);

        // A removed channel's messages could never be sent or opened again: its queued outgoing
        // messages (also those handed to the retry queue) and its parked incoming ones go with it.
        co_await deleteMsgOutForChannel(channelDbid);
        // Takes out of the box itself what the call above left there. The channel is matched by
        // the record's own channelDbid, not by the key.
        if (isOpen(msgOutBox)) {
          // The keys are gathered first and removed in one call, so the box does not change during
          // the walk.
          std::vector<stowbin::Key> leftovers;
          for (const stowbin::Key& key : msgOutBox->keys()) {
            const auto record = msgOutBox->get(key);
            if (record && record->channelDbid == channelDbid) leftovers.push_back(key);
          }
          if (!leftovers.empty()) msgOutBox->deleteAll(leftovers);
        }
        co_await deletePendingMsgsForChannel(channelDbid);
      });
}

// The order matters: names are collected while the catalogue box can still be read, the boxes and
// the engine are closed next, and only then are the files deleted.
QCoro::Task<> MyStowbin::deleteAll() {
  const _DeleteAllInfo info = co_await _collectDeleteAllInfo();
  if (attachmentFileManager) co_await attachmentFileManager->deleteAllFiles();
  co_await closeAllBoxes();
  co_await close();
  co_await _deleteALL(info);
}

// Gathers names from the cached channels and the catalogues. A channel or catalogue that could not
// be read adds nothing here; _deleteStrayBoxes finds its files.
QCoro::Task<MyStowbin::_DeleteAllInfo> MyStowbin::_collectDeleteAllInfo() {
  _DeleteAllInfo info;
  for (const auto& channel : channels()) {
    if (!channel) continue;
    appendOnce(info.reactionBoxNames, channel->reactionsBoxCuid.value_or(QString()));
    appendOnce(info.attachmentBoxNames, channel->attachmentsBoxCuid.value_or(QString()));
  }
  MsgBoxManagerDataMap catalogueMap = catalogues.msgBoxManagerDataMap();
  // An empty cache may only mean that the catalogues were not loaded, so they are read from their
  // box while its pointer is still set. After closeAllBoxes() that pointer is null.
  if (catalogueMap.isEmpty() && catalogues.msgBoxManagerDataBox) {
    catalogueMap = co_await loadMsgBoxManagerData();
  }
  for (const auto& catalogue : catalogueMap) {
    if (!catalogue) continue;
    // A catalogue with active c and archives a and b adds c, a, b.
    appendOnce(info.msgBoxNames, catalogue->active);
    for (const QString& archive : catalogue->archives) appendOnce(info.msgBoxNames, archive);
  }
  co_return info;
}

// The info is taken by value, so the names live in the coroutine's own frame across each co_await.
QCoro::Task<> MyStowbin::_deleteALL(_DeleteAllInfo info) {
  // This name is a constant; the other global boxes are named by appSettings, whose copy in memory
  // outlives the closed box.
  _safeDelete(QString::fromLatin1(kSettingsBoxName));
  if (appSettings) {
    const AppSettingsData& s = *appSettings;
    for (const QString& name :
         {s.userSettingsFilename, s.chanFilename, s.relayFilename, s.userFilename,
          s.relayPoolFilename, s.msgMetadataFilename, s.msgOutFilename, s.pendingMsgsFilename,
          s.chatProfilesFilename, s.ratchetStateFilename}) {
      _safeDelete(name);
    }
  }
  if (ratchetStateManager) _safeDelete(ratchetStateManager->historyBoxName);
  for (const QString& name : info.msgBoxNames) _safeDelete(name);
  if (reactionsManager) {
    co_await reactionsManager->deleteAllChannelsData(
        QSet<QString>(info.reactionBoxNames.begin(), info.reactionBoxNames.end()));
  }
  if (attachmentsManager) {
    co_await attachmentsManager->deleteAllChannels(
        QSet<QString>(info.attachmentBoxNames.begin(), info.attachmentBoxNames.end()));
  }
  // Runs after the deletions by name, so it meets only what they left, including a box whose
  // deletion failed above.
  _deleteStrayBoxes();

  // The data key sealed only what was just deleted; the next start makes a new one.
  co_await tryLogged(
      {QStringLiteral("[MyStowbin] WARN: deleteAll() removing the data key\n"), LogLevel::warning},
      [&]() -> QCoro::Task<> {
        // Made only when the store was given no protection of its own, and declared before the
        // vault so that it outlives it.
        std::unique_ptr<UserDataProtection> own;
        if (!_protection) own = std::make_unique<UserDataProtection>();
        DataKeyVault vault(_protection ? *_protection : *own);
        if (!co_await vault.remove(_dataDir)) {
          Zlog::log()->warning(
              QStringLiteral("[MyStowbin] WARN: deleteAll() the data key could not be removed"));
        }
      });
}

// Lets no std::exception out, so one failing box does not stop the names after it. A missing file
// is ordinary, since a named box may never have been created, and passes without a log line.
void MyStowbin::_safeDelete(const QString& boxName) {
  try {
    _db.deleteBoxFromDisk(boxName.toStdString());
  } catch (const std::filesystem::filesystem_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return;
    Zlog::log()->warning(QStringLiteral("[MyStowbin] WARN: _safeDelete() for boxName: ") + boxName +
                         QStringLiteral("  unexpected error:\n") + what(e));
  } catch (const std::exception& e) {
    Zlog::log()->warning(QStringLiteral("[MyStowbin] WARN: _safeDelete() for boxName: ") + boxName +
                         QStringLiteral("  unexpected error:\n") + what(e));
  }
}

void MyStowbin::_deleteStrayBoxes() {
  // QDir takes an empty path as the working directory, so without this check foreign files would
  // be listed there.
  if (_dataDir.isEmpty()) return;
  // Every box of the data directory is the store's; a box whose name sat in a record that
  // could not be read (a damaged channel or catalogue) is found by its files.
  const QStringList files = QDir(_dataDir).entryList(
      {QStringLiteral("*.stowbin"), QStringLiteral("*.stowbinc"), QStringLiteral("*.lock")},
      QDir::Files | QDir::Hidden);
  // One box can have several files: "abc.stowbin" and "abc.lock" both give "abc", and the set has
  // it deleted once. The cut is at the last dot, so "a.b.lock" gives "a.b".
  QSet<QString> names;
  for (const QString& file : files) names.insert(file.left(file.lastIndexOf(QLatin1Char('.'))));
  for (const QString& name : names) {
    Zlog::log()->info(QStringLiteral("[MyStowbin] deleteAll() deleting box no record named: ") +
                      name);
    _safeDelete(name);
  }
}

}  // namespace tzm
