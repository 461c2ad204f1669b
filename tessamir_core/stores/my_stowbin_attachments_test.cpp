// The attachment boxes over a real database: records stored, loaded and deleted under the
// message's milliseconds, pages filled, closing and reopening, and deleting boxes.
#include "tessamir_core/stores/my_stowbin_attachments.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

using test::run;

// Both names are already lower case, the form the engine gives box names, so boxFileExists can
// build a file name from them without folding case.
const QString boxA = QStringLiteral("ax4k2m9q7w1e5r8t3y6u0i2o");
const QString boxB = QStringLiteral("ay4k2m9q7w1e5r8t3y6u0i2o");

// The record adapters go in before init. Each call gives a separate instance, so a second call
// over the same directory plays either a restart or another holder of the boxes.
std::unique_ptr<stowbin::StowbinImpl> openDatabase(const QString& dir) {
  auto db = std::make_unique<stowbin::StowbinImpl>();
  registerRecordAdapters(*db, test::testSealing());
  db->init(dir.toStdString());
  return db;
}

// Each fileCuid is derived from the name: "a.png" gets "fa.png". An empty list still gives a
// non-null object with no items, which the page test needs for its empty record.
std::shared_ptr<MsgDataAttachments> attachmentsOf(QStringList names) {
  auto out = std::make_shared<MsgDataAttachments>();
  for (const QString& name : names) {
    auto m = std::make_shared<AttachmentMeta>();
    m->fileCuid = QStringLiteral("f") + name;
    m->originalName = name;
    m->mimeType = QStringLiteral("image/png");
    m->sizeBytes = 10;
    out->items.append(m);
  }
  return out;
}

// Only the time matters to these tests: a message at 1000 ms belongs to the record stored under
// 1000.
std::shared_ptr<MsgDataUI> messageAt(qint64 ms) {
  return std::make_shared<MsgDataUI>(MsgData(QStringLiteral("hi"), MsgType::text,
                                             QStringLiteral("u1"),
                                             QDateTime::fromMSecsSinceEpoch(ms)));
}

class MyStowbinAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  bool boxFileExists(const QString& name) const {
    return QFile::exists(dir.filePath(name + QStringLiteral(".stowbin")));
  }

  // Members are built in the order declared and destroyed in reverse: the directory must exist
  // before the database opens in it, and the manager, built on *db, must go before the database
  // does.
  QTemporaryDir dir;
  std::unique_ptr<stowbin::StowbinImpl> db = openDatabase(dir.path());
  std::unique_ptr<MyStowbinAttachments> attachments = std::make_unique<MyStowbinAttachments>(*db);
};

TEST_F(MyStowbinAttachmentsTest, StoreLoadDeleteUnderTheMessagesMilliseconds) {
  test::CapturedZlog log;
  const auto two = attachmentsOf({"a.png", "b.png"});
  run(attachments->storeAttachments(12, boxA, 5000, two));
  // A time before the epoch is a key like any other; this record is the one looked up again after
  // the restart.
  run(attachments->storeAttachments(12, boxA, -1, attachmentsOf({"c.png"})));
  EXPECT_EQ(*run(attachments->loadAttachments(12, boxA, 5000)), *two);
  EXPECT_EQ(run(attachments->loadAttachments(12, boxA, 5001)), nullptr);
  // Keys are kept as strings and come back in string order, so "-1" stands before "5000" because
  // '-' sorts before the digits.
  EXPECT_EQ(db->lazyBox<MsgDataAttachments>(boxA.toStdString())->keys(),
            (std::vector<stowbin::Key>{std::string("-1"), std::string("5000")}));
  EXPECT_EQ(run(attachments->getEntryCount(12, boxA)), 2);
  run(attachments->deleteAttachments(12, boxA, 5000));
  EXPECT_EQ(run(attachments->loadAttachments(12, boxA, 5000)), nullptr);
  EXPECT_EQ(run(attachments->getEntryCount(12, boxA)), 1);
  // Opened once for the channel, however often it is used.
  EXPECT_EQ(log.lines()
                .filter(QStringLiteral("[ATTACH] Opened attachments box: ") + boxA +
                        QStringLiteral(" for channel: 12"))
                .size(),
            1);
  EXPECT_EQ(
      log.lines().filter(QStringLiteral("[ATTACH] Stored 2 attachments for key: 5000")).size(), 1);

  // Survives a restart of the database.
  attachments.reset();
  // The new instance is initialised while the old one still exists, since the right side runs
  // first. No box is asked of it until the load below, after the assignment has destroyed the old
  // one.
  db = openDatabase(dir.path());
  attachments = std::make_unique<MyStowbinAttachments>(*db);
  EXPECT_EQ(run(attachments->loadAttachments(12, boxA, -1))->items.at(0)->originalName,
            QStringLiteral("c.png"));
}

TEST_F(MyStowbinAttachmentsTest, PageGetsAttachmentsOnlyWhereARecordHoldsSome) {
  run(attachments->storeAttachments(1, boxA, 1000, attachmentsOf({"a.png"})));
  // A record without items is stored on purpose: it must look to the message like no attachments
  // at all.
  run(attachments->storeAttachments(1, boxA, 2000, attachmentsOf({})));
  const auto withAttachments = messageAt(1000);
  const auto emptyRecord = messageAt(2000);
  const auto noRecord = messageAt(3000);
  const auto kept = attachmentsOf({"kept.png"});
  // Set beforehand so the test can tell a field left alone from one that was cleared: a message
  // without a record must keep what it had.
  noRecord->attachments = kept;
  run(attachments->populateMsgAttachments(1, boxA, {withAttachments, emptyRecord, noRecord}));
  ASSERT_TRUE(withAttachments->attachments);
  EXPECT_EQ(withAttachments->attachments->count(), 1);
  // The empty record leaves the field null, not pointing to an empty list, so callers can test the
  // pointer alone.
  EXPECT_EQ(emptyRecord->attachments, nullptr);
  EXPECT_EQ(noRecord->attachments, kept);
}

TEST_F(MyStowbinAttachmentsTest, BoxesOpenAgainAfterTheyWereClosed) {
  run(attachments->storeAttachments(1, boxA, 1, attachmentsOf({"a.png"})));
  run(attachments->closeAllAttachmentsBoxes());
  EXPECT_FALSE(db->isBoxOpen(boxA.toStdString()));
  // The count must open the box again, and the 1 shows that the record came back from disk.
  EXPECT_EQ(run(attachments->getEntryCount(1, boxA)), 1);
  // Closing and then nulling is the pair MyStowbin::closeAllBoxes runs; the manager must still be
  // usable after both.
  run(attachments->closeAllAttachmentsBoxes());
  attachments->nullAttachmentsBoxes();
  EXPECT_EQ(run(attachments->getEntryCount(1, boxA)), 1);
  EXPECT_TRUE(db->isBoxOpen(boxA.toStdString()));
}

TEST_F(MyStowbinAttachmentsTest, DeletingBoxes) {
  test::CapturedZlog log;
  // A box never opened through the manager: its files go without opening it.
  {
    // Opened straight from the database and closed again, so that a file exists which the manager
    // has no box for.
    auto box = db->openLazyBox<MsgDataAttachments>(boxB.toStdString());
    box->put(stowbin::Key(std::string("1")), attachmentsOf({"x.png"}));
    box->close();
  }
  run(attachments->deleteChannelAttachmentStowbinBox(7, boxB));
  EXPECT_FALSE(boxFileExists(boxB));
  EXPECT_FALSE(db->isBoxOpen(boxB.toStdString()));
  EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("[ATTACH] Deleted attachments box: ") +
                                              boxB + QStringLiteral(" for channel: 7")));

  // An open one is emptied, closed and forgotten; the next use makes it anew, empty.
  run(attachments->storeAttachments(1, boxA, 1, attachmentsOf({"a.png"})));
  run(attachments->deleteChannelAttachmentStowbinBox(1, boxA));
  EXPECT_FALSE(boxFileExists(boxA));
  // Counting makes the box again, so 0 rather than 1 proves that the old record went with the
  // file.
  EXPECT_EQ(run(attachments->getEntryCount(1, boxA)), 0);

  // A box held by another instance is logged and skipped; the other names are deleted.
  run(attachments->storeAttachments(1, boxA, 1, attachmentsOf({"a.png"})));
  run(attachments->storeAttachments(2, boxB, 1, attachmentsOf({"b.png"})));
  // Our own instance has to let go of both boxes first, or the other one could not take boxB
  // below.
  run(attachments->closeAllAttachmentsBoxes());
  auto other = openDatabase(dir.path());
  // The returned pointer is dropped, but the instance lives to the end of the test and keeps boxB
  // held while the deletion runs.
  other->openLazyBox<MsgDataAttachments>(boxB.toStdString());
  run(attachments->deleteAllChannels({boxA, boxB}));
  EXPECT_FALSE(boxFileExists(boxA));
  EXPECT_TRUE(boxFileExists(boxB));
  EXPECT_TRUE(log.lines().join('\n').contains(
      QStringLiteral("[ATTACH] Failed to delete attachments box: ") + boxB +
      QStringLiteral(" - ")));
  // The cache was emptied: boxA is made anew at its next use.
  EXPECT_EQ(run(attachments->getEntryCount(1, boxA)), 0);
}

}  // namespace
}  // namespace tzm
