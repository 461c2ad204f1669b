// Per-channel message boxes over a real database: serials, rotation of a full active box,
// deleting single messages, pages newest first across box boundaries (with deletions and a
// restart in between), the newest records against a read of every record, a box that cannot
// be read, and starting a channel over.

#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tessamir_core/stores/msg_box_test_support.h"

namespace tzm {
namespace {

using test::run;
constexpr qint64 kBox = MyStowbinMsgBoxManager::kMaxRecordsPerBox;

class MsgBoxManagerTest : public test::MsgBoxFixture {};

TEST_F(MsgBoxManagerTest, StoresUnderAscendingSerialsWithTheRecordsFields) {
  // Two stores under way at once take distinct serials.
  auto a = manager->storeMessage(7, QByteArrayLiteral("first"), 3, QStringLiteral("alice"),
                                 std::nullopt, std::nullopt);
  auto b = manager->storeMessage(7, QByteArrayLiteral("second"), std::nullopt, std::nullopt, 2, 41);
  EXPECT_EQ(run(std::move(a)), std::optional<qint64>(0));
  EXPECT_EQ(run(std::move(b)), std::optional<qint64>(1));

  const auto page = run(manager->getRecentMsgsEnc(7, 10));
  ASSERT_EQ(page.size(), 2);
  EXPECT_EQ(page[0]->serial, 1);
  EXPECT_EQ(page[0]->data, QByteArrayLiteral("second"));
  EXPECT_EQ(page[0]->relayDbid, 2);
  EXPECT_EQ(page[0]->relaySequence, 41);
  EXPECT_FALSE(page[0]->senderUuid.has_value());
  EXPECT_EQ(page[1]->data, QByteArrayLiteral("first"));
  EXPECT_EQ(page[1]->senderUuid, QStringLiteral("alice"));
  EXPECT_EQ(page[1]->senderCounter, 3);

  const auto cat = catalogue(7);
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->nextIndex, 2);
  EXPECT_EQ(cat->totalMsgs, 2);
  // The stored catalogue follows each store.
  EXPECT_EQ(*catalogues->msgBoxManagerDataBox->get(stowbin::Key(qint64(7))), *cat);
  // Another channel starts at 0 in its own box.
  EXPECT_EQ(store(8), 0);
  EXPECT_NE(catalogue(8)->active, cat->active);
}

TEST_F(MsgBoxManagerTest, AFullActiveBoxIsArchivedAndItsSuccessorClosesWithTheOthers) {
  storeMany(1, kBox);
  const QString first = catalogue(1)->active;
  EXPECT_TRUE(catalogue(1)->archives.isEmpty());
  EXPECT_FALSE(logged("Archived box"));

  EXPECT_EQ(store(1), kBox);
  const auto cat = catalogue(1);
  EXPECT_EQ(cat->archives, QStringList({first}));
  EXPECT_NE(cat->active, first);
  EXPECT_TRUE(
      logged(QStringLiteral("WARNING [MBM] For channel: 1 Archived box %1 -> new active: %2")
                 .arg(first, cat->active)));
  EXPECT_FALSE(db->isBoxOpen(first.toStdString()));
  EXPECT_EQ(db->lazyBox<MsgDataEnc>(cat->active.toStdString())->keys(),
            std::vector<stowbin::Key>({stowbin::Key(kBox)}));

  // Closing right after a rotation leaves no message box open.
  run(manager->closeAllBoxes());
  EXPECT_FALSE(db->isBoxOpen(cat->active.toStdString()));
  EXPECT_TRUE(manager->activeBoxes().empty());
  EXPECT_EQ(store(1), kBox + 1);
}

// A batch written together fills the active box, goes on in its successor, and reads back
// across the boundary and after a restart like messages stored one by one.
TEST_F(MsgBoxManagerTest, ABatchAcrossABoxBoundaryTakesConsecutiveSerialsInBothBoxes) {
  storeMany(1, kBox - 2);
  QList<MsgBoxStoreFields> batch;
  for (int i = 0; i < 5; ++i) {
    batch.append({.data = QByteArray::number(i),
                  .senderCounter = 10 + i,
                  .senderUuid = QStringLiteral("bob"),
                  .relayDbid = 3,
                  .relaySequence = 90 + i});
  }
  const auto serials = run(manager->storeMessages(1, batch));
  ASSERT_TRUE(serials);
  EXPECT_EQ(*serials, (QList<qint64>{kBox - 2, kBox - 1, kBox, kBox + 1, kBox + 2}));
  EXPECT_EQ(catalogue(1)->archives.size(), 1);
  EXPECT_EQ(catalogue(1)->nextIndex, kBox + 3);
  EXPECT_EQ(catalogue(1)->totalMsgs, kBox + 3);
  EXPECT_EQ(run(manager->storeMessages(1, {})), std::optional<QList<qint64>>(QList<qint64>{}));

  restart();
  EXPECT_EQ(store(1), kBox + 3);
  const auto page = run(manager->getRecentMsgsEnc(1, 6));
  ASSERT_EQ(page.size(), 6);
  EXPECT_EQ(serialsOf(page), descending(kBox + 3, kBox - 2));
  EXPECT_EQ(page[1]->data, QByteArrayLiteral("4"));
  EXPECT_EQ(page[1]->senderCounter, 14);
  EXPECT_EQ(page[1]->relaySequence, 94);
  EXPECT_EQ(page[5]->data, QByteArrayLiteral("0"));
  EXPECT_EQ(page[5]->senderUuid, QStringLiteral("bob"));
  EXPECT_EQ(page[5]->relayDbid, 3);
}

TEST_F(MsgBoxManagerTest, DeletingSingleMessages) {
  storeMany(2, 5);
  const std::pair<qint64, const char*> invalid[] = {{-1, "-1"}, {5, "5"}};
  for (const auto& [serial, text] : invalid) {
    EXPECT_FALSE(run(manager->deleteMessage(2, serial)));
    EXPECT_TRUE(logged(QStringLiteral("WARNING [MBM] Invalid serial %1 for channel 2 (msgIndex: 5 "
                                      "total: 5)")
                           .arg(QString::fromLatin1(text))));
  }
  EXPECT_TRUE(run(manager->deleteMessage(2, 3)));
  EXPECT_TRUE(logged("INFO [MBM] Deleted message serial 3 from channel 2"));
  EXPECT_FALSE(run(manager->deleteMessage(2, 3)));
  EXPECT_TRUE(logged("WARNING [MBM] Message with serial 3 not found in box "));
  EXPECT_EQ(catalogue(2)->totalMsgs, 4);
  EXPECT_EQ(catalogue(2)->nextIndex, 5);
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(2, 10))), QList<qint64>({4, 2, 1, 0}));
}

TEST_F(MsgBoxManagerTest, PagesRunNewestFirstAcrossABoxBoundaryWithDeletionsAndARestart) {
  storeMany(3, kBox + 30);  // the first box holds 0..999, the active one 1000..1029
  for (qint64 s : {1001, 998, 10, 0}) EXPECT_TRUE(run(manager->deleteMessage(3, s)));

  // The newest page spans both boxes.
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(3, 40))), descending(1029, 988, {1001, 998}));
  // The next older page starts below the window's oldest record.
  EXPECT_EQ(serialsOf(run(manager->getPrevMsgsEnc(3, 5))),
            QList<qint64>({987, 986, 985, 984, 983}));

  restart();
  // After a restart a first older page starts from the newest window.
  EXPECT_EQ(serialsOf(run(manager->getPrevMsgsEnc(3, 5))),
            QList<qint64>({1024, 1023, 1022, 1021, 1020}));
  EXPECT_TRUE(
      logged("WARNING [MBM] getPrevMsgsEnc() called before pagination init for channel 3, "
             "initializing from recent window"));
  EXPECT_EQ(pageThroughAll(3, 50), descending(1029, 0, {1001, 998, 10, 0}));

  // Once the oldest record was handed out the cursor stays put.
  const auto cursor = manager->pagingState(3)->oldestSerial;
  EXPECT_EQ(cursor, 1);
  EXPECT_TRUE(run(manager->getPrevMsgsEnc(3, 50)).isEmpty());
  EXPECT_EQ(manager->pagingState(3)->oldestSerial, cursor);

  // Reading archived boxes leaves them closed.
  EXPECT_FALSE(db->isBoxOpen(catalogue(3)->archives[0].toStdString()));

  manager->resetPagination(3);
  EXPECT_FALSE(manager->pagingState(3));
  EXPECT_EQ(serialsOf(run(manager->getPrevMsgsEnc(3, 3))), QList<qint64>({1026, 1025, 1024}));
}

TEST_F(MsgBoxManagerTest, ABoxThatReceivedMoreSerialsThanItHoldsStaysReachable) {
  storeMany(4, kBox);
  EXPECT_TRUE(run(manager->deleteMessage(4, 5)));
  storeMany(4, 2);  // serial 1000 still lands in the first box, 1001 in a new one
  const auto cat = catalogue(4);
  ASSERT_EQ(cat->archives.size(), 1);
  EXPECT_TRUE(
      db->lazyBox<MsgDataEnc>(cat->active.toStdString())->containsKey(stowbin::Key(qint64(1001))));

  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(4, 3))), QList<qint64>({1001, 1000, 999}));
  EXPECT_EQ(pageThroughAll(4, 100), descending(1001, 0, {5}));
  EXPECT_TRUE(run(manager->deleteMessage(4, 1000)));
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(4, 2))), QList<qint64>({1001, 999}));
  EXPECT_EQ(cat->totalMsgs, 1000);
}

TEST_F(MsgBoxManagerTest, RecentWindowBounds) {
  EXPECT_TRUE(run(manager->getRecentMsgsEnc(5, 20)).isEmpty());  // creates the catalogue
  EXPECT_EQ(catalogue(5)->nextIndex, 0);
  EXPECT_TRUE(run(manager->getPrevMsgsEnc(5, 20)).isEmpty());
  storeMany(5, 4);
  EXPECT_TRUE(run(manager->getRecentMsgsEnc(5, 0)).isEmpty());
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(5, 99))), QList<qint64>({3, 2, 1, 0}));
  EXPECT_EQ(serialsOf(run(manager->getMsgsRangeEnc(5, -3))), QList<qint64>());
}

// Ages for the purge: messages whose bytes start with 'E' have expired.
const QDateTime kPurgeCutoff = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
QCoro::Task<std::optional<QDateTime>> ageOf(QByteArray data) {
  co_return data.startsWith('E') ? kPurgeCutoff.addDays(-1) : kPurgeCutoff.addDays(1);
}

TEST_F(MsgBoxManagerTest, TheNewestRecordsAreThoseOfAReadOfEveryRecord) {
  storeMany(10, kBox, "E");  // 0..999: purged whole
  storeMany(10, kBox, "F");  // 1000..1999: loses two while active, so it receives 1002 serials
  for (qint64 s : {1500, 1999}) EXPECT_TRUE(run(manager->deleteMessage(10, s)));
  storeMany(10, kBox + 2, "F");   // 2000 and 2001 fill it up; 2002..3001: emptied below
  storeMany(10, kBox + 40, "F");  // 3002..4001, then the active box: 4002..4041
  EXPECT_EQ(run(manager->purgeMessagesOlderThan(
                    10, kPurgeCutoff,
                    [](qint64, const MsgDataEnc& record) { return ageOf(record.data); }))
                .deleted,
            kBox);
  const QStringList archived = catalogue(10)->archives;
  ASSERT_EQ(archived.size(), 3);
  for (qint64 s = 2002; s <= 3001; ++s) ASSERT_TRUE(run(manager->deleteMessage(10, s)));
  for (qint64 s : {4041, 4020, 3500, 3002, 1000}) EXPECT_TRUE(run(manager->deleteMessage(10, s)));
  restart();

  // Every record of every box the catalogue names, highest serial first.
  QList<qint64> everyRecord;
  const QStringList boxes = QStringList(archived) << catalogue(10)->active;
  for (const QString& name : boxes) {
    auto box = db->openLazyBox<MsgDataEnc>(name.toStdString());
    for (const stowbin::Key& key : box->keys()) everyRecord.append(box->get(key)->serial);
    box->close();
  }
  std::sort(everyRecord.begin(), everyRecord.end(), std::greater<>());
  const qint64 total = everyRecord.size();
  ASSERT_EQ(total, catalogue(10)->totalMsgs);
  ASSERT_EQ(total, 38 + 998 + 999);

  // Counts up to, at and beyond each box boundary; the emptied box lies between the last two.
  for (const qint64 count : {-1LL, 0LL, 1LL, 20LL, 37LL, 38LL, 39LL, 500LL, 1035LL, 1036LL, 1037LL,
                             total - 1, total, total + 7}) {
    SCOPED_TRACE(count);
    const qint64 c = std::clamp<qint64>(count, 0, total);
    EXPECT_EQ(serialsOf(run(manager->getMsgsRangeEnc(10, count))), everyRecord.mid(0, c));
    for (const QString& name : archived) EXPECT_FALSE(db->isBoxOpen(name.toStdString()));
  }
  EXPECT_FALSE(logged("Error"));

  // With the oldest box held by another process, a page the newer boxes fill never reaches it;
  // a longer one logs it and goes on without it.
  auto other = makeDatabase();
  other->openLazyBox<MsgDataEnc>(archived[0].toStdString());
  EXPECT_EQ(serialsOf(run(manager->getMsgsRangeEnc(10, 1036))), everyRecord.mid(0, 1036));
  EXPECT_FALSE(logged("Error"));
  EXPECT_EQ(serialsOf(run(manager->getMsgsRangeEnc(10, 1037))), everyRecord.mid(0, 1036));
  EXPECT_TRUE(logged(QStringLiteral("ERROR [MBM] Error accessing box %1: ").arg(archived[0])));
}

TEST_F(MsgBoxManagerTest, ABoxThatCannotBeOpenedIsLeftOutOfTheRange) {
  storeMany(6, kBox + 3);
  const QString archived = catalogue(6)->archives[0];
  // Another process holds the archived box.
  auto other = makeDatabase();
  other->openLazyBox<MsgDataEnc>(archived.toStdString());

  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(6, 5))), QList<qint64>({1002, 1001, 1000}));
  EXPECT_TRUE(logged(QStringLiteral("ERROR [MBM] Error accessing box %1: ").arg(archived)));
  // Deleting what the active box holds still works; a serial of the held box does not.
  EXPECT_TRUE(run(manager->deleteMessage(6, 1002)));
  EXPECT_FALSE(run(manager->deleteMessage(6, 17)));
  EXPECT_TRUE(logged("ERROR [MBM] Error deleting message serial 17 from channel 6: "));
  other.reset();
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(6, 3))), QList<qint64>({1001, 1000, 999}));
}

TEST_F(MsgBoxManagerTest, DeletingAChannelsDataStartsItOver) {
  storeMany(9, kBox + 1);
  run(manager->getRecentMsgsEnc(9, 5));
  const auto old = catalogue(9);
  const QStringList oldBoxes = QStringList(old->archives) << old->active;
  for (const QString& name : oldBoxes) EXPECT_TRUE(boxFileExists(name));

  EXPECT_TRUE(run(manager->deleteOneChannelData(9)));
  EXPECT_TRUE(logged("INFO [MBM] Deleted all data for channel 9"));
  for (const QString& name : oldBoxes) EXPECT_FALSE(boxFileExists(name)) << name.toStdString();
  EXPECT_FALSE(manager->pagingState(9));
  const auto fresh = catalogue(9);
  EXPECT_NE(fresh, old);
  EXPECT_TRUE(fresh->archives.isEmpty());
  EXPECT_EQ(fresh->totalMsgs, 0);
  EXPECT_EQ(store(9), 0);
  EXPECT_FALSE(oldBoxes.contains(catalogue(9)->active));
  EXPECT_EQ(serialsOf(run(manager->getRecentMsgsEnc(9, 5))), QList<qint64>({0}));

  // Also after a restart the channel goes on from its new catalogue.
  restart();
  EXPECT_EQ(store(9), 1);
}

}  // namespace
}  // namespace tzm
