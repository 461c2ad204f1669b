// The lifecycle purge with a fake timestamp source that reads each message's age from its
// bytes: a table of ages in one box, whole archived boxes dropped or scanned, what stays
// reachable afterwards, and a purge that runs while the channel is written, paged and cleared.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/stores/msg_box_test_support.h"

namespace tzm {
namespace {

using test::run;
constexpr qint64 kBox = MyStowbinMsgBoxManager::kMaxRecordsPerBox;
const QDateTime kCutoff = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// A message's bytes are its age: F fresh, E expired, C made exactly at the cutoff, 0 an
// undecodable payload (the epoch), U undecryptable, f fresh once the gate opens.
QCoro::Task<std::optional<QDateTime>> fakeTime(QByteArray data, OneShot<bool> gate) {
  switch (data.at(0)) {
    case 'F':
      co_return kCutoff.addMSecs(1);
    case 'E':
      co_return kCutoff.addDays(-3);
    case 'C':
      co_return kCutoff;
    case '0':
      co_return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    case 'f':
      co_await gate;
      co_return kCutoff.addSecs(60);
    default:
      co_return std::nullopt;
  }
}

class MsgBoxPurgeTest : public test::MsgBoxFixture {
 protected:
  ExtractMessageTimestamp times() {
    return [this](qint64, const MsgDataEnc& record) {
      ++asked;
      return fakeTime(record.data, gate);
    };
  }
  QCoro::Task<MsgPurgeResult> purge(qint64 channel) {
    return manager->purgeMessagesOlderThan(channel, kCutoff, times());
  }
  void storeAges(qint64 channel, const QByteArray& ages) {
    for (char age : ages) store(channel, QByteArray(1, age));
  }
  QList<qint64> remaining(qint64 channel) {
    return serialsOf(run(manager->getMsgsRangeEnc(channel, 100'000)));
  }

  int asked = 0;
  OneShot<bool> gate;
};

TEST_F(MsgBoxPurgeTest, AgesInOneBox) {
  struct Case {
    const char* ages;
    QList<qint64> kept;  // newest first
    MsgPurgeResult result;
    int asked;
  };
  const Case cases[] = {
      // The two oldest go (one of them an outlier); the scan stops at the second fresh one.
      {"FEFFE", {4, 3, 2}, {2, 0, 1}, 4},
      {"C", {}, {1, 0, 0}, 1},
      {"0", {}, {1, 0, 0}, 1},
      {"UE", {0}, {1, 1, 0}, 2},
      // Unreadable records between a fresh and an expired one do not save the fresh one.
      {"FUE", {1}, {2, 1, 1}, 3},
      {"EUFUE", {3, 1}, {3, 2, 1}, 5},
      {"FFE", {2, 1, 0}, {0, 0, 0}, 2},
      {"EFE", {}, {3, 0, 1}, 3},
      {"EEE", {}, {3, 0, 0}, 3},
      {"", {}, {0, 0, 0}, 0},
  };
  qint64 channel = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ages);
    ++channel;
    storeAges(channel, c.ages);
    asked = 0;
    EXPECT_EQ(run(purge(channel)), c.result);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(remaining(channel), c.kept);
    ASSERT_TRUE(catalogue(channel));
    EXPECT_EQ(catalogue(channel)->totalMsgs, c.kept.size());
    EXPECT_EQ(catalogue(channel)->nextIndex, qint64(qstrlen(c.ages)));
  }
  EXPECT_TRUE(
      logged("INFO [MBM] purgeMessagesOlderThan channel=101 cutoff=2023-11-14T22:13:20.000Z "
             "— scanned=4 deleted=2 outliers=1 decryptFailed=0"));
  EXPECT_TRUE(logged("INFO [MBM] Tier 2: active box — 1 timestamp outlier(s) deleted"));
  EXPECT_TRUE(
      logged("WARNING [MBM] Tier 2: cannot extract timestamp from active box serial=0 "
             "(senderUuid=u1, senderCounter=1) — skipping"));
  EXPECT_TRUE(logged("WARNING [MBM] Tier 2: active box — 1 deleted, 1 failed to decrypt"));
  EXPECT_TRUE(
      logged("WARNING [MBM] WARNING: 1 messages could not be decrypted for timestamp "
             "extraction in channel 104."));
}

// Half of a box purged message by message: the box's file is rewritten once, after the walk.
// (The engine's default rule alone, asked after every deletion, rewrote it four times here.)
TEST_F(MsgBoxPurgeTest, HalfABoxPurgedOneByOneIsCompactedOnceAtTheEnd) {
  constexpr qint64 kHalf = 400;
  storeMany(5, kHalf, "E");
  storeMany(5, kHalf, "F");
  const QString file = dir.filePath(catalogue(5)->active.toLower() + QStringLiteral(".stowbin"));
  const auto sizeNow = [&] { return QFileInfo(file).size(); };
  const qint64 before = sizeNow();
  // A compaction is the only write that makes the file smaller.
  int shrinks = 0;
  qint64 last = before;
  const auto noteSize = [&] {
    const qint64 size = sizeNow();
    if (size < last) ++shrinks;
    last = size;
  };
  const MsgPurgeResult result =
      run(manager->purgeMessagesOlderThan(5, kCutoff, [&](qint64, const MsgDataEnc& record) {
        noteSize();
        return fakeTime(record.data, gate);
      }));
  EXPECT_EQ(result, (MsgPurgeResult{kHalf, 0, 0}));
  EXPECT_EQ(shrinks, 0) << "no compaction during the walk";
  noteSize();
  EXPECT_EQ(shrinks, 1) << "one compaction at its end";
  EXPECT_LT(sizeNow(), before);
  EXPECT_EQ(remaining(5).size(), kHalf);

  // Outside a purge the default rule still compacts as deletions pile up.
  for (qint64 serial = kHalf; serial < 2 * kHalf; ++serial) {
    ASSERT_TRUE(run(manager->deleteMessage(5, serial)));
    noteSize();
  }
  EXPECT_GT(shrinks, 1);
}

TEST_F(MsgBoxPurgeTest, EverythingExpiredLeavesOnlyTheEmptyActiveBox) {
  storeMany(1, 2 * kBox + 10, "E");
  const QStringList archived = catalogue(1)->archives;
  ASSERT_EQ(archived.size(), 2);

  EXPECT_EQ(run(purge(1)), (MsgPurgeResult{2 * kBox + 10, 0, 0}));
  EXPECT_EQ(asked, 2 + 10);  // one per archived box, then each message of the active box
  for (const QString& name : archived) {
    EXPECT_FALSE(boxFileExists(name));
    EXPECT_TRUE(logged(
        QStringLiteral("INFO [MBM] Tier 1: bulk-deleted archived box %1 (1000 msgs)").arg(name)));
  }
  const auto cat = catalogue(1);
  EXPECT_TRUE(cat->archives.isEmpty());
  EXPECT_EQ(cat->totalMsgs, 0);
  EXPECT_TRUE(db->isBoxOpen(cat->active.toStdString()));
  EXPECT_EQ(*catalogues->msgBoxManagerDataBox->get(stowbin::Key(qint64(1))), *cat);
  EXPECT_EQ(store(1), 2 * kBox + 10);
}

TEST_F(MsgBoxPurgeTest, ArchivedBoxesDroppedScannedOrKeptAndWhatRemainsStaysReachable) {
  storeMany(2, kBox, "E");      // box 0: all expired, dropped whole
  storeMany(2, kBox - 1, "E");  // box 1: expired under a newest record that cannot be read
  store(2, "U");
  storeMany(2, kBox, "F");  // box 2: fresh
  storeMany(2, 5, "F");     // active
  const QStringList archived = catalogue(2)->archives;
  ASSERT_EQ(archived.size(), 3);

  EXPECT_EQ(run(purge(2)), (MsgPurgeResult{2 * kBox - 1, 1, 0}));
  EXPECT_TRUE(logged(QStringLiteral("WARNING [MBM] Tier 1: cannot decrypt newest message in "
                                    "archived box %1 (serial=1999) — falling through to Tier 2 "
                                    "scan")
                         .arg(archived[1])));
  EXPECT_TRUE(logged(QStringLiteral("WARNING [MBM] Tier 2: archived box %1 — 999 deleted, 1 "
                                    "failed to decrypt")
                         .arg(archived[1])));
  EXPECT_TRUE(logged("scanned=1006 deleted=1999 outliers=0 decryptFailed=1"));
  EXPECT_FALSE(boxFileExists(archived[0]));
  EXPECT_EQ(catalogue(2)->archives, archived.mid(1));
  EXPECT_EQ(catalogue(2)->totalMsgs, kBox + 6);
  for (const QString& name : archived) EXPECT_FALSE(db->isBoxOpen(name.toStdString()));

  // Readable, pageable and deletable where the serials no longer sit where their number says.
  EXPECT_EQ(pageThroughAll(2, 64), descending(3004, 1999));
  EXPECT_TRUE(run(manager->deleteMessage(2, 1999)));
  EXPECT_TRUE(run(manager->deleteMessage(2, 2500)));
  EXPECT_FALSE(run(manager->deleteMessage(2, 17)));

  // Box 1 is empty now: the next purge drops it without a word about it.
  log->lines.clear();
  EXPECT_EQ(run(purge(2)), (MsgPurgeResult{0, 0, 0}));
  EXPECT_FALSE(boxFileExists(archived[1]));
  EXPECT_FALSE(logged(archived[1]));
  EXPECT_EQ(catalogue(2)->archives, QStringList({archived[2]}));
  // The shortened list reaches storage with the catalogue's next write.
  store(2, "F");
  restart();
  EXPECT_EQ(catalogue(2)->archives, QStringList({archived[2]}));
  EXPECT_EQ(remaining(2), descending(3005, 2000, {2500}));
}

TEST_F(MsgBoxPurgeTest, StoresAndPagesWhileAPurgeWaitsForATimestamp) {
  storeMany(3, kBox - 2, "E");
  store(3, "f");  // the scan of the archived box waits here
  store(3, "F");
  store(3, "F");  // the active box
  auto running = purge(3);
  ASSERT_EQ(asked, kBox);  // Tier 1 on serial 999, then the scan up to serial 998

  // A second purge of the channel does not start beside the first.
  EXPECT_EQ(run(purge(3)), (MsgPurgeResult{}));
  EXPECT_TRUE(logged("WARNING [MBM] purgeMessagesOlderThan channel=3 already running"));
  // New messages and a walk through the archived box the purge is reading.
  storeMany(3, 3, "F");
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(3, 4))),
            QList<qint64>({1003, 1002, 1001, 1000}));
  EXPECT_EQ(serialsOf(run(manager->getPrevMsgsEnc(3, 5))), QList<qint64>({999, 998}));

  gate.set(true);
  EXPECT_EQ(run(std::move(running)), (MsgPurgeResult{kBox - 2, 0, 0}));
  EXPECT_FALSE(logged("Error processing"));
  const auto cat = catalogue(3);
  EXPECT_EQ(cat->archives.size(), 1);
  EXPECT_EQ(cat->totalMsgs, 6);
  EXPECT_EQ(remaining(3), QList<qint64>({1003, 1002, 1001, 1000, 999, 998}));
  EXPECT_FALSE(db->isBoxOpen(cat->archives[0].toStdString()));
}

TEST_F(MsgBoxPurgeTest, AChannelClearedDuringThePurgeKeepsItsNewCatalogue) {
  storeAges(4, "fFE");
  auto running = purge(4);
  EXPECT_TRUE(run(manager->deleteOneChannelData(4)));
  const auto fresh = catalogue(4);
  gate.set(true);
  run(std::move(running));
  EXPECT_EQ(catalogue(4), fresh);
  EXPECT_EQ(fresh->nextIndex, 0);
  EXPECT_EQ(*catalogues->msgBoxManagerDataBox->get(stowbin::Key(qint64(4))), *fresh);
  EXPECT_EQ(store(4), 0);
  EXPECT_EQ(remaining(4), QList<qint64>({0}));
}

}  // namespace
}  // namespace tzm
