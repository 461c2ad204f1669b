// The reaction boxes over a real database: toggles stored and returned, pages filled, two
// toggles of one message at once, closing and reopening, and deleting boxes.
#include "tessamir_core/stores/my_stowbin_reactions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>
#include <utility>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

using test::run;

const QString thumbsUp = QString::fromUtf8("\xf0\x9f\x91\x8d");
const QString heart = QString::fromUtf8("\xe2\x9d\xa4");
// The two names differ in their second character alone, and each becomes the file name checked by
// boxFileExists().
const QString boxA = QStringLiteral("rx4k2m9q7w1e5r8t3y6u0i2o");
const QString boxB = QStringLiteral("ry4k2m9q7w1e5r8t3y6u0i2o");

// The adapters go in before init(), so the record types are known by the time a box opens. Each
// call builds a separate instance, so a second call on the same directory stands for a restart, or
// for another holder of the same files.
std::unique_ptr<stowbin::StowbinImpl> openDatabase(const QString& dir) {
  auto db = std::make_unique<stowbin::StowbinImpl>();
  registerRecordAdapters(*db, test::testSealing());
  db->init(dir.toStdString());
  return db;
}

// Text, type and sender are the same for each message; the time is what ties a message to its
// reaction record, so messageAt(1000) belongs to the record toggled at 1000.
std::shared_ptr<MsgDataUI> messageAt(qint64 ms) {
  return std::make_shared<MsgDataUI>(MsgData(QStringLiteral("hi"), MsgType::text,
                                             QStringLiteral("u1"),
                                             QDateTime::fromMSecsSinceEpoch(ms)));
}

class MyStowbinReactionsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, though db has by then already been
  // opened by its member initializer.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  bool boxFileExists(const QString& name) const {
    return QFile::exists(dir.filePath(name + QStringLiteral(".stowbin")));
  }
  // The answer is true when the toggle added the user's reaction and false when it took an earlier
  // one back.
  bool toggle(qint64 channel, const QString& box, qint64 ms, const QString& emoji,
              const QString& user) {
    return run(reactions->procReaction(channel, box, ms, emoji, user));
  }
  std::shared_ptr<MsgDataReactions> load(qint64 channel, const QString& box, qint64 ms) {
    return run(reactions->_loadReactions(channel, box, ms));
  }

  // The order of these three matters: each is built from the one above, and destruction runs
  // backwards, so reactions goes before the database it refers to, and the database before its
  // directory.
  QTemporaryDir dir;
  std::unique_ptr<stowbin::StowbinImpl> db = openDatabase(dir.path());
  std::unique_ptr<MyStowbinReactions> reactions = std::make_unique<MyStowbinReactions>(*db);
};

TEST_F(MyStowbinReactionsTest, ToggleStoresTheRecordAndTellsWhetherItWasAdded) {
  EXPECT_TRUE(toggle(1, boxA, 1700000000123, thumbsUp, QStringLiteral("u1")));
  EXPECT_TRUE(toggle(1, boxA, 1700000000123, thumbsUp, QStringLiteral("u2")));
  EXPECT_FALSE(toggle(1, boxA, 1700000000123, thumbsUp, QStringLiteral("u1")));
  // u1 and u2 were added and u1 was taken back, which leaves u2 as the one user counted.
  EXPECT_EQ(load(1, boxA, 1700000000123)->countForEmoji(thumbsUp), 1);

  // Taken back entirely: the record stays, with an empty map.
  EXPECT_TRUE(toggle(1, boxA, -1, heart, QStringLiteral("u1")));
  EXPECT_FALSE(toggle(1, boxA, -1, heart, QStringLiteral("u1")));
  auto taken = load(1, boxA, -1);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->userReactions.isEmpty());
  EXPECT_EQ(run(reactions->getEntryCount(1, boxA)), 2);

  // Keys are the milliseconds as plain decimal text; the records survive a restart.
  auto keys = db->lazyBox<MsgDataReactions>(boxA.toStdString())->keys();
  // The record of 1700000000123 was stored first, yet "-1" leads, so keys come back sorted and not
  // in the order of storing.
  EXPECT_EQ(keys, (std::vector<stowbin::Key>{std::string("-1"), std::string("1700000000123")}));
  // MyStowbinReactions was built on a reference to the old database, so it has to go before db is
  // replaced. The load that follows then has to come from the file.
  reactions.reset();
  db = openDatabase(dir.path());
  reactions = std::make_unique<MyStowbinReactions>(*db);
  EXPECT_EQ(load(1, boxA, 1700000000123)->userReactions.value(thumbsUp),
            QStringList({QStringLiteral("u2")}));
}

TEST_F(MyStowbinReactionsTest, PageGetsReactionsOnlyWhereARecordHoldsSome) {
  toggle(3, boxA, 1000, thumbsUp, QStringLiteral("u1"));
  toggle(3, boxA, 1000, heart, QStringLiteral("u2"));
  toggle(3, boxA, 2000, thumbsUp, QStringLiteral("u1"));
  toggle(3, boxA, 2000, thumbsUp, QStringLiteral("u1"));  // an empty record
  const auto withReactions = messageAt(1000);
  const auto emptyRecord = messageAt(2000);
  const auto noRecord = messageAt(3000);
  // A marker value: if populateMsgReactions() copied the empty map of record 2000 over the
  // message, "kept" would be lost.
  emptyRecord->reactions.insert(heart, {QStringLiteral("kept")});
  run(reactions->populateMsgReactions(3, boxA, {withReactions, emptyRecord, noRecord}));
  // The emojis come back in the order they were toggled, thumbsUp before heart.
  EXPECT_EQ(withReactions->reactions.keys(), QStringList({thumbsUp, heart}));
  EXPECT_EQ(emptyRecord->reactions.value(heart), QStringList({QStringLiteral("kept")}));
  EXPECT_TRUE(noRecord->reactions.isEmpty());
}

// Reading takes a real trip through the event loop, as a slower box would: every toggle waits
// at the gate between its read and its write.
class GatedReactions : public MyStowbinReactions {
 public:
  using MyStowbinReactions::MyStowbinReactions;
  // The base read is finished before the wait, so a toggle held here carries the record as it was
  // before any write that happens meanwhile. Two toggles of one message that both got this far
  // would each write back their own old copy, and one reaction would be lost.
  QCoro::Task<std::shared_ptr<MsgDataReactions>> _loadReactions(qint64 channelDbid, QString boxName,
                                                                qint64 timestampMs) override {
    auto record = co_await MyStowbinReactions::_loadReactions(channelDbid, boxName, timestampMs);
    ++readsWaiting;
    co_await gate;
    // The flag is cleared as it is read, so one read fails and the next goes through. It is looked
    // at after the gate, so the failure comes while other toggles are already queued.
    if (std::exchange(failNextRead, false)) throw std::runtime_error("box failed");
    co_return record;
  }
  // Once set, the gate lets later reads straight through, which the second toggle of a message
  // relies on, as it reads after the first has finished.
  OneShot<bool> gate;
  // Counts the reads that have reached the gate and is not lowered when they pass it.
  int readsWaiting = 0;
  bool failNextRead = false;
};

TEST_F(MyStowbinReactionsTest, TwoTogglesOfOneMessageAtOnceKeepBoth) {
  GatedReactions gated(*db);
  // QCoro tasks start running when called, so each of these has gone as far as it can before the
  // next line, without the event loop.
  auto first = gated.procReaction(5, boxA, 4242, thumbsUp, QStringLiteral("u1"));
  auto second = gated.procReaction(5, boxA, 4242, thumbsUp, QStringLiteral("u2"));
  auto otherMessage = gated.procReaction(5, boxA, 4343, thumbsUp, QStringLiteral("u3"));
  // The second toggle of 4242 waits for the first before reading; another message does not.
  EXPECT_EQ(gated.readsWaiting, 2);
  gated.gate.set(true);
  EXPECT_TRUE(run(std::move(first)));
  EXPECT_TRUE(run(std::move(second)));
  EXPECT_TRUE(run(std::move(otherMessage)));
  EXPECT_EQ(load(5, boxA, 4242)->userReactions.value(thumbsUp),
            QStringList({QStringLiteral("u1"), QStringLiteral("u2")}));

  // And a toggle that takes back what another adds at the same time.
  gated.gate = OneShot<bool>();
  auto add = gated.procReaction(5, boxA, 4242, heart, QStringLiteral("u1"));
  auto takeBack = gated.procReaction(5, boxA, 4242, thumbsUp, QStringLiteral("u1"));
  gated.gate.set(true);
  EXPECT_TRUE(run(std::move(add)));
  EXPECT_FALSE(run(std::move(takeBack)));
  const auto record = load(5, boxA, 4242);
  EXPECT_EQ(record->getEmojis(), QStringList({thumbsUp, heart}));
  // What is left is thumbsUp from u2 and heart from u1, so the total is 2.
  EXPECT_EQ(record->totalReactionCount(), 2);
}

TEST_F(MyStowbinReactionsTest, AFailedToggleLetsTheNextOneOfItsMessageGo) {
  GatedReactions gated(*db);
  // The failure is meant for the first toggle: it reads first, while the second waits its turn and
  // finds the flag already cleared.
  gated.failNextRead = true;
  auto failing = gated.procReaction(5, boxA, 4242, thumbsUp, QStringLiteral("u1"));
  auto next = gated.procReaction(5, boxA, 4242, thumbsUp, QStringLiteral("u2"));
  gated.gate.set(true);
  EXPECT_TRUE(test::failureAs<std::runtime_error>(std::move(failing)));
  EXPECT_TRUE(run(std::move(next)));
  EXPECT_EQ(load(5, boxA, 4242)->userReactions.value(thumbsUp),
            QStringList({QStringLiteral("u2")}));
}

TEST_F(MyStowbinReactionsTest, BoxesOpenAgainAfterTheyWereClosed) {
  toggle(1, boxA, 10, thumbsUp, QStringLiteral("u1"));
  toggle(2, boxB, 10, thumbsUp, QStringLiteral("u1"));
  run(reactions->closeAllReactionsBoxes());
  EXPECT_FALSE(db->isBoxOpen(boxA.toStdString()));
  EXPECT_FALSE(db->isBoxOpen(boxB.toStdString()));
  // Closed but not yet forgotten: opened again.
  EXPECT_FALSE(toggle(2, boxB, 10, thumbsUp, QStringLiteral("u1")));
  run(reactions->closeAllReactionsBoxes());
  reactions->nullReactionsBoxes();
  EXPECT_FALSE(toggle(1, boxA, 10, thumbsUp, QStringLiteral("u1")));
  // Closed with the database's other boxes.
  db->close();
  // Still 1: the record of 10 stays in the box although its last reaction was taken back.
  EXPECT_EQ(run(reactions->getEntryCount(1, boxA)), 1);
}

TEST_F(MyStowbinReactionsTest, DeletingBoxes) {
  test::CapturedZlog log;
  toggle(1, boxA, 10, thumbsUp, QStringLiteral("u1"));
  run(reactions->deleteChannelReactionStowbinBox(1, boxA));
  EXPECT_FALSE(boxFileExists(boxA));
  EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("[REACT] Deleted reactions box: ") +
                                              boxA + QStringLiteral(" for channel: 1")));
  // The channel keeps its box name: the next reaction opens an empty box of that name.
  EXPECT_EQ(run(reactions->getEntryCount(1, boxA)), 0);
  EXPECT_TRUE(toggle(1, boxA, 10, thumbsUp, QStringLiteral("u1")));
  EXPECT_TRUE(boxFileExists(boxA));

  // A box held elsewhere cannot be deleted: logged, not passed on; the other names go on.
  toggle(2, boxB, 10, thumbsUp, QStringLiteral("u1"));
  // This store lets go of boxB first, so that the second database opened below can be its holder.
  run(reactions->closeAllReactionsBoxes());
  auto other = openDatabase(dir.path());
  other->openLazyBox<MsgDataReactions>(boxB.toStdString());
  run(reactions->deleteChannelReactionStowbinBox(2, boxB));
  EXPECT_TRUE(log.lines().join('\n').contains(
      QStringLiteral("[REACT] Failed to delete reactions box: ") + boxB + QStringLiteral(" - ")));
  // boxA stands before the box that cannot be deleted, and its file has to go all the same.
  run(reactions->deleteAllChannelsData({boxA, boxB}));
  EXPECT_FALSE(boxFileExists(boxA));
  EXPECT_TRUE(boxFileExists(boxB));
  // Destroying the second database releases boxB, and the same deletion now succeeds.
  other.reset();
  run(reactions->deleteAllChannelsData({boxB}));
  EXPECT_FALSE(boxFileExists(boxB));
  EXPECT_TRUE(
      log.lines().join('\n').contains(QStringLiteral("[REACT] Deleted reactions box: ") + boxB));
}

}  // namespace
}  // namespace tzm
