// Closing the main store, removing one channel with everything stored for it, and the reset.
#include <QDirIterator>

#include "tessamir_core/stores/my_stowbin_test_support.h"
#include "tessamir_core/utilz/cuid.h"

namespace tzm {
namespace {

using namespace mainstore_test;

const QString kEmoji = QStringLiteral("\U0001F44D");

// Adds to the shared fixture a channel filled in each store and two looks at the disk, so the
// tests can check files and not only what the store reports.
class MainStoreCloseTest : public MainStoreTest {
 protected:
  // A channel with something in each of its stores: two messages, a reaction, an attachment
  // record and its file, an outgoing and a parked incoming message.
  std::shared_ptr<ChannelData> fillChannel(const QString& name) {
    auto channel = run(store->addChannel(newChannel(name)));
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a function without
    // a result.
    EXPECT_TRUE(channel);
    const qint64 id = channel->dbid;
    // Tests only that a serial came back: the optional is true for serial 0 as well.
    EXPECT_TRUE(run(store->msgBoxManager->storeMessage(id, "m0", 1, QStringLiteral("u"))));
    EXPECT_TRUE(run(store->msgBoxManager->storeMessage(id, "m1", 2, QStringLiteral("u"))));
    EXPECT_TRUE(run(store->reactionsManager->procReaction(id, *channel->reactionsBoxCuid, 1000,
                                                          kEmoji, QStringLiteral("u"))));
    auto meta = std::make_shared<AttachmentMeta>();
    meta->fileCuid = Cuid::generate();
    run(store->attachmentsManager->storeAttachments(
        id, *channel->attachmentsBoxCuid, 1000,
        std::make_shared<MsgDataAttachments>(QList<std::shared_ptr<AttachmentMeta>>{meta})));
    // Written under the same fileCuid as the attachment record above, so the record and its file
    // belong together.
    run(store->attachmentFileManager->writeEncryptedFile(id, meta->fileCuid, "sealed bytes"));
    run(store->storeMsgOut(id, 0, "out", 1000, 3, QStringLiteral("me")));
    run(store->storePendingMsg(id, 7, 8, 0, "parked"));
    return channel;
  }

  // Files of ours left in the data directory (box files and the attachment folder), by
  // relative path.
  QStringList filesLeft() const {
    // The seed file is left out by its path relative to the data directory, so only the one at the
    // top is passed over; one of that name in a subfolder would be listed.
    QStringList left;
    QDirIterator it(dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = QDir(dataDir()).relativeFilePath(it.next());
      if (path != QLatin1String(SeedConfig::kFileName)) left.append(path);
    }
    return left;
  }
  // Box files carry the lower-case form of the name, while the generated names may hold capitals.
  bool isBoxFile(const QString& name) const {
    return QFile::exists(dataDir() + "/" + name.toLower() + ".stowbin");
  }
};

TEST_F(MainStoreCloseTest, ClosingClosesEveryBoxAndASecondCloseChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto channel = fillChannel("one");
  // Opened explicitly, so that the state box and the history box are both among the open ones
  // checked below.
  run(store->ratchetStateManager->open());
  const AppSettingsData s = *store->appSettings;
  const QString global[] = {
      "tzm_32",         s.userSettingsFilename, s.chanFilename,        s.relayPoolFilename,
      s.relayFilename,  s.userFilename,         s.msgMetadataFilename, s.pendingMsgsFilename,
      s.msgOutFilename, s.chatProfilesFilename, s.ratchetStateFilename,
      store->ratchetStateManager->historyBoxName};
  // Being closed later proves something only if each box was open first.
  for (const QString& name : global)
    ASSERT_TRUE(db->isBoxOpen(name.toStdString())) << name.toStdString();

  run(store->closeAllBoxes());
  for (const QString& name : global)
    EXPECT_FALSE(db->isBoxOpen(name.toStdString())) << name.toStdString();
  // The catalogue can still be asked for the active box's name here, because closing leaves its
  // cache in place.
  for (const QString& name : {*channel->reactionsBoxCuid, *channel->attachmentsBoxCuid,
                              store->msgBoxManagerDataMap().value(channel->dbid)->active}) {
    EXPECT_FALSE(db->isBoxOpen(name.toLower().toStdString()));
  }
  // The pointers must be null and not merely point to closed boxes, since a second close relies on
  // skipping them.
  EXPECT_FALSE(store->channelBox);
  EXPECT_FALSE(store->catalogues.msgBoxManagerDataBox);
  EXPECT_TRUE(store->channels().contains(channel->dbid));  // the caches stay

  // Runs with every direct pointer null and with managers that have already dropped their boxes.
  run(store->closeAllBoxes());
  // Writes after closing reach the caches only, and a reopen holds what was stored before.
  EXPECT_TRUE(run(store->addChannel(newChannel("after close"))));
  ASSERT_NO_FATAL_FAILURE(restart());
  // Two channels were cached before the restart, but the one added after the close never reached a
  // box, so only the filled one returns.
  EXPECT_EQ(store->channels().size(), 1);
  EXPECT_EQ(run(store->getChannelRecentMsgs(channel->dbid)).size(), 2);
}

TEST_F(MainStoreCloseTest, DeletingAChannelRemovesEverythingStoredForItAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto gone = fillChannel("gone");
  const auto kept = fillChannel("kept");
  // Read before the deletion, because the catalogue that names this box goes with the channel.
  const QString goneActive = store->msgBoxManagerDataMap().value(gone->dbid)->active;

  run(store->deleteChannel(gone->dbid));

  EXPECT_FALSE(store->channels().contains(gone->dbid));
  EXPECT_FALSE(store->channelBox->containsKey(idKey(gone->dbid)));
  EXPECT_FALSE(isBoxFile(*gone->reactionsBoxCuid));
  EXPECT_FALSE(isBoxFile(*gone->attachmentsBoxCuid));
  EXPECT_FALSE(isBoxFile(goneActive));
  EXPECT_FALSE(QDir(store->attachmentFileManager->getChannelPath(gone->dbid)).exists());
  // value() gives an empty default for a missing channel, so this holds whether the entry was
  // emptied or removed.
  EXPECT_TRUE(store->msgOutDataMap->value(gone->dbid).isEmpty());
  EXPECT_TRUE(run(store->getAllPendingMsgs(gone->dbid)).isEmpty());
  // The box is searched as well as the map, because a queued record can remain there after the map
  // has lost it.
  for (const auto& record : store->msgOutBox->values()) EXPECT_NE(record->channelDbid, gone->dbid);
  // The entry must be absent and not just blank: clearing the messages leaves a blank catalogue,
  // and deleteChannel() removes that afterwards.
  EXPECT_FALSE(store->msgBoxManagerDataMap().contains(gone->dbid));
  EXPECT_FALSE(store->catalogues.msgBoxManagerDataBox->containsKey(stowbin::Key(gone->dbid)));

  // The other channel keeps all of it.
  EXPECT_EQ(run(store->getChannelRecentMsgs(kept->dbid)).size(), 2);
  // Each count is what fillChannel stored once, so a deletion reaching into the wrong channel
  // would show here.
  EXPECT_EQ(run(store->reactionsManager->getEntryCount(kept->dbid, *kept->reactionsBoxCuid)), 1);
  EXPECT_EQ(run(store->attachmentsManager->getEntryCount(kept->dbid, *kept->attachmentsBoxCuid)),
            1);
  EXPECT_EQ(run(store->attachmentFileManager->getChannelFileCount(kept->dbid)), 1);
  EXPECT_EQ(store->msgOutDataMap->value(kept->dbid).size(), 1);
  EXPECT_EQ(run(store->getAllPendingMsgs(kept->dbid)).size(), 1);

  // Its dbid is never handed out again, and its history starts over empty.
  EXPECT_EQ(run(store->addChannel(newChannel("next")))->dbid, kept->dbid + 1);
  EXPECT_TRUE(run(store->getChannelRecentMsgs(gone->dbid)).isEmpty());
}

TEST_F(MainStoreCloseTest, DeletingAnUncachedChannelStillDeletesItsMessagesAndFiles) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto channel = fillChannel("uncached");
  const QString active = store->msgBoxManagerDataMap().value(channel->dbid)->active;
  // Only the cache loses the channel; its record stays in channelBox. deleteChannel() then has no
  // names for the reaction and attachment boxes, but still has the dbid.
  store->channelDataMap->remove(channel->dbid);
  test::CapturedZlog log;

  run(store->deleteChannel(channel->dbid));

  EXPECT_FALSE(store->channelBox->containsKey(idKey(channel->dbid)));
  EXPECT_EQ(filter(log.lines(),
                   "[MyStowbin] ERR: deleteChannel() reactionsBoxCuid is null for channel: " +
                       QString::number(channel->dbid))
                .size(),
            1);
  // The message box is found through the catalogue and the files through the dbid, so neither
  // needs the channel record.
  EXPECT_FALSE(isBoxFile(active));
  EXPECT_FALSE(QDir(store->attachmentFileManager->getChannelPath(channel->dbid)).exists());
}

TEST_F(MainStoreCloseTest, AResetLeavesNothingOfOursAndTheNextStartIsANewInstall) {
  writeSeed();
  ASSERT_NO_FATAL_FAILURE(start());
  // The seed's channels take dbids 0 to 2, so the three filled below get 3, 4 and 5.
  ASSERT_EQ(store->channels().size(), 3);  // the seed's
  for (const auto& name : {"one", "two", "damaged later"}) fillChannel(name);
  // The map is ordered by dbid, so the last one is the channel filled last.
  const auto damagedChannel = store->channels().last();
  // A rotated message box: one archived box besides the active one.
  for (int i = 0; i < 1001; ++i) {
    // Channel 3 already holds two messages from fillChannel, so it ends with 1003, enough to fill
    // one box and start a second. The sender counters run from 10 to 1010, clear of the 1 and 2
    // used there.
    ASSERT_TRUE(run(store->msgBoxManager->storeMessage(3, "m", i + 10, QStringLiteral("u"))));
  }
  ASSERT_EQ(store->msgBoxManagerDataMap().value(3)->archives.size(), 1);
  run(store->ratchetStateManager->open());
  // Kept for the raw write below, when the store that knows the name has been stopped.
  const QString chanBox = store->appSettings->chanFilename;
  stop();
  // A channel record that no longer reads: its boxes can only be found by their files.
  writeRaw([&](stowbin::StowbinImpl& raw) {
    // Opened with plain values rather than channel records, so that a value no adapter could have
    // written can replace the good record under the same key.
    raw.openLazyBox<stowbin::Value>(chanBox.toStdString())
        ->put(idKey(damagedChannel->dbid), damaged<ChannelData::kTypeId>());
  });
  ASSERT_NO_FATAL_FAILURE(start());
  // The channel is gone from the cache while its reaction box is still on disk, so no collected
  // name covers that box and only the search for stray files can remove it.
  ASSERT_FALSE(store->channels().contains(damagedChannel->dbid));
  ASSERT_TRUE(isBoxFile(*damagedChannel->reactionsBoxCuid));
  const qint64 channelsBefore = store->appSettings->channelDbid;
  // The counter has to be past the seed's 3 here, or finding 3 after the reset would not show that
  // it started over.
  ASSERT_GT(channelsBefore, 3);

  run(store->deleteAll());
  EXPECT_EQ(filesLeft(), QStringList());
  // Checked apart, because filesLeft() lists files only and would miss an empty folder.
  EXPECT_FALSE(QDir(dataDir() + "/a").exists());
  EXPECT_TRUE(QDir(tmp.path() + "/keys").isEmpty());  // the data key went with the data

  // The next start runs as a new install: seed again, counters from 0.
  stop();
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(store->channels().keys(), (QList<qint64>{0, 1, 2}));
  EXPECT_EQ(store->appSettings->channelDbid, 3);
  EXPECT_EQ(store->getAllChatProfiles().size(), ChatProfileDefaults::allBuiltIn().size());
}

TEST_F(MainStoreCloseTest, AResetLoadsTheCataloguesWhenTheirCacheIsEmpty) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto channel = fillChannel("one");
  const QString active = store->msgBoxManagerDataMap().value(channel->dbid)->active;
  // Empties the cache but leaves the catalogue box open, the one state in which the names have to
  // be loaded from the box.
  store->catalogues.setMsgBoxManagerDataMap(MsgBoxManagerDataMap());
  // Called alone instead of through deleteAll(), so the collected names can be looked at before
  // anything is deleted.
  const auto info = run(store->_collectDeleteAllInfo());
  EXPECT_TRUE(info.msgBoxNames.contains(active));
  EXPECT_EQ(info.reactionBoxNames, QList<QString>{*channel->reactionsBoxCuid});
}

}  // namespace
}  // namespace tzm
