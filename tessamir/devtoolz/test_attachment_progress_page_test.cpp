// The progress test page in virtual time: its chat space, the flows at 100 ms ticks reaching the
// chat space's entry and the sheet, the sheet's handlers (retry reopening 200 ms later), one flow
// at a time, the static states, and the entry gone with the page.
#include <gmock/gmock.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "tessamir/devtoolz/test_attachment_progress_page.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using S = AttachmentStatus;

const QString kKey = QString::fromLatin1(TestAttachmentProgressPage::kTransferKey);

// Time moves only through advance(), so tick counts are exact. The helpers find cards by
// accessible name and read the page's results from the channel and the lists rather than from its
// internals.
class TestAttachmentProgressPageTest : public testui::UiStoreTest {
 protected:
  // The page as its route shows it.
  TestAttachmentProgressPage* open() {
    // The builder fills this pointer by reference, so it must have run before open() returns. As a
    // QPointer it turns null if the page is deleted.
    QPointer<TestAttachmentProgressPage> page;
    win->navigator->push(std::make_unique<PageRoute>(
        QString::fromLatin1(TestAttachmentProgressPage::kRouteName), QVariant(),
        [&page] {
          page = new TestAttachmentProgressPage();
          return page.data();
        },
        PageTransition::none));
    advance(0ms);
    return page;
  }
  // A title that matches no card is recorded as a failure, but the calling test goes on from
  // there.
  static void tapCard(QWidget* page, const QString& title) {
    for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("test-card"))) {
      if (card->accessibleName() == title) {
        testui::KitWindow::tap(card);
        return;
      }
    }
    ADD_FAILURE() << "no card " << title.toStdString();
  }
  // Moves to the page's tick `t` of a flow started now-ish (ticks every 100 ms from the start).
  void ticks(int n) { advance(n * TestAttachmentProgressPage::kTick); }
  // Empty when the channel holds no entry under the key, which is how the tests recognise a
  // cleared transfer.
  std::optional<AttachmentTransferProgress> entryOf(TestAttachmentProgressPage* page) {
    return page->testChannel()->getAttachmentTransferProgress(kKey);
  }
  // Gives the raw numbers in list order; the expectations below use 0 for pending, 2 for complete
  // and 3 for error.
  static QList<qint64> statuses(const MsgDataAttachments& list) {
    QList<qint64> out;
    for (const auto& item : list.items) out << item->status;
    return out;
  }
};

TEST_F(TestAttachmentProgressPageTest, TheTestChatSpaceIsTheFirstOneElseAStandAloneOne) {
  const auto alone = TestAttachmentProgressPage::_createTestChannel();
  EXPECT_EQ(alone->dbid, 999);
  EXPECT_EQ(alone->name(), QStringLiteral("Test Channel"));
  EXPECT_EQ(alone->me->uuid, QStringLiteral("me-uuid"));
  EXPECT_EQ(alone->me->alias, QStringLiteral("Me"));
  EXPECT_TRUE(alone->othersMap.isEmpty());
  EXPECT_EQ(alone->relayPoolID, 1);
  EXPECT_EQ(alone->uuid, QStringLiteral("test-uuid-999"));
  EXPECT_TRUE(store().channelStates.isEmpty()) << "never filed";
  EXPECT_TRUE(fake->requests.isEmpty()) << "nor sent to the worker";

  // Comparing shared pointers checks identity: the page must use the store's own object, not an
  // equal copy.
  const auto first = channel(4);
  channel(5);
  EXPECT_EQ(TestAttachmentProgressPage::_createTestChannel(), first);
}

TEST_F(TestAttachmentProgressPageTest, TheFullUploadFlowFeedsTheSheetItOpens200msLater) {
  const auto real = channel(7);
  TestAttachmentProgressPage* page = open();
  ASSERT_EQ(page->testChannel(), real);
  EXPECT_TRUE(page->banner()->isHidden()) << "no status yet";
  EXPECT_TRUE(page->stopButton()->isHidden());

  tapCard(page, QStringLiteral("Full upload flow (3 images, 30MB)"));
  EXPECT_TRUE(page->isRunning());
  EXPECT_FALSE(page->stopButton()->isHidden());
  // 199 ms and then 1 ms bracket the sheet's delay: not yet there just before it, there exactly at
  // it.
  advance(199ms);
  EXPECT_FALSE(page->sheet());
  advance(1ms);
  QPointer<AttachmentProgressSheetW> sheet = page->sheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->actionText(), QStringLiteral("Send"));

  // Ticks 1 and 2 ran during the 200 ms wait, so 27 more lead to tick 29.
  ticks(27);  // tick 29
  EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Encrypting 3/3..."));
  // Encryption takes 30 ticks, so tick 29 stands at 29 / 30, rounded to 97 percent. Of the 30 MB,
  // 29 are done; the first two files take 24, which leaves 5 of the last file's 6, or 83 percent.
  EXPECT_EQ(sheet->percentLabel()->text(), QStringLiteral("97%"));
  EXPECT_EQ(sheet->rowTexts().last(),
            QStringLiteral("family_dinner.heic | 6.0 MB | Sending | 83%"));
  ticks(1);  // tick 30
  EXPECT_EQ(entryOf(page)->bytesDone, 31'457'280);
  EXPECT_EQ(entryOf(page)->totalBytes, 31'457'280);
  EXPECT_EQ(entryOf(page)->message, QStringLiteral("Encrypting 3/3..."));
  EXPECT_EQ(page->statusText(), QStringLiteral("Encrypting 100%"));
  ticks(1);  // tick 31
  // Uploading counts against a total 144 bytes larger than encryption did. Two percent of
  // 31,457,424 is 629,148.48, cut to 629,148.
  EXPECT_EQ(entryOf(page)->bytesDone, 629'148);
  EXPECT_EQ(entryOf(page)->totalBytes, 31'457'424);
  EXPECT_EQ(page->statusText(), QStringLiteral("Uploading 2%"));
  EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Sending..."));
  EXPECT_EQ(sheet->percentLabel()->text(), QStringLiteral("2%"));

  ticks(55);  // tick 86
  EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Send Complete"));
  EXPECT_EQ(page->statusText(), QStringLiteral("Transfer complete"));
  ticks(5);  // tick 91
  EXPECT_FALSE(page->isRunning());
  EXPECT_EQ(page->statusText(), QStringLiteral("Done (auto-close in 3s)"));
  EXPECT_TRUE(page->stopButton()->isHidden());
  EXPECT_EQ(entryOf(page)->status, int(S::complete)) << "the entry stays after the end";
  // Keeps a copy to compare with after five more tick lengths, when a timer still alive would have
  // moved on.
  const auto before = entryOf(page);
  ticks(5);
  EXPECT_EQ(entryOf(page)->bytesDone, before->bytesDone) << "no tick after the end";
}

TEST_F(TestAttachmentProgressPageTest, ZeroSizeItemsCountOneToThreeAndSplitEvenlyInTheSheet) {
  TestAttachmentProgressPage* page = open();
  tapCard(page, QStringLiteral("Upload with zero-size temp items"));
  advance(200ms);
  AttachmentProgressSheetW* sheet = page->sheet();
  ASSERT_TRUE(sheet);
  QStringList counted;
  // Starts at 3 because the sheet's delay used up two ticks. Each new message is noted once, so
  // the list also shows their order.
  for (int t = 3; t <= 30; ++t) {
    ticks(1);
    if (!counted.contains(entryOf(page)->message)) counted << entryOf(page)->message;
  }
  EXPECT_EQ(counted, (QStringList{"Encrypting 1/3...", "Encrypting 2/3...", "Encrypting 3/3..."}));
  // Encryption ended at tick 30 and each tick sends 2 percent, so 25 ticks later half is sent.
  // Without file sizes the total is the fallback.
  ticks(25);  // tick 55: half sent
  EXPECT_EQ(entryOf(page)->totalBytes, 31'457'280);
  // Half of three equal shares is one and a half files: the first complete, the second at 50
  // percent, the third not begun.
  EXPECT_EQ(sheet->rowTexts(),
            (QStringList{"vacation_photo.jpg | Complete", "sunset_panorama.png | Sending | 50%",
                         "family_dinner.heic | Waiting"}));
}

TEST_F(TestAttachmentProgressPageTest, FailureAt41ThenRetryRunsTheUploadAndReopensTheSheet) {
  TestAttachmentProgressPage* page = open();
  tapCard(page, QStringLiteral("Upload failure at 60%"));
  advance(200ms);
  QPointer<AttachmentProgressSheetW> failed = page->sheet();
  ASSERT_TRUE(failed);
  ticks(38);  // tick 40
  EXPECT_EQ(page->statusText(), QStringLiteral("Uploading 60%"));
  // The items stay pending up to the failing tick; progress lives in the entry alone until then.
  EXPECT_EQ(statuses(*page->realSizeAttachments()), (QList<qint64>{0, 0, 0}));
  ticks(1);  // tick 41
  EXPECT_EQ(entryOf(page)->status, int(S::error));
  EXPECT_EQ(entryOf(page)->bytesDone, 0);
  EXPECT_EQ(page->statusText(), QStringLiteral("Failed at 60%"));
  EXPECT_EQ(statuses(*page->realSizeAttachments()), (QList<qint64>{3, 3, 3}));
  EXPECT_EQ(failed->titleLabel()->text(), QStringLiteral("Send Failed"));
  // Failing and finishing are separate steps, so the flow still counts as running for one more
  // tick.
  EXPECT_TRUE(page->isRunning());
  ticks(1);  // tick 42
  EXPECT_FALSE(page->isRunning());
  EXPECT_EQ(page->statusText(), QStringLiteral("Failed at 60%"));

  ASSERT_FALSE(failed->retryButton()->isHidden());
  failed->retryButton()->click();
  EXPECT_TRUE(page->isRunning()) << "a full upload on the same list";
  EXPECT_EQ(statuses(*page->realSizeAttachments()), (QList<qint64>{0, 0, 0}));
  // The retry waits the full delay again. By then the old sheet must be deleted, not just hidden,
  // which its QPointer shows by being null.
  advance(199ms);
  EXPECT_FALSE(failed) << "the failed sheet closed";
  EXPECT_FALSE(page->sheet());
  advance(1ms);
  ASSERT_TRUE(page->sheet());
  EXPECT_EQ(page->sheet()->actionText(), QStringLiteral("Send"));
  EXPECT_EQ(entryOf(page)->message, QStringLiteral("Encrypting 1/3..."));
}

TEST_F(TestAttachmentProgressPageTest, ASecondFlowStopsTheFirstAndStopEndsIt) {
  TestAttachmentProgressPage* page = open();
  // Calls the flow directly, so no sheet opens and only the entry and the page's state matter
  // here.
  page->_simUploadFlow(page->realSizeAttachments());
  ticks(40);
  EXPECT_EQ(entryOf(page)->message, QStringLiteral("Sending..."));

  page->_simDownloadFlow(page->mixedAttachments());
  EXPECT_FALSE(entryOf(page)) << "the first flow's entry went";
  // The new flow begins by stopping the old one, and its own first status has not come yet.
  EXPECT_EQ(page->statusText(), QStringLiteral("Stopped"));
  EXPECT_TRUE(page->isRunning());
  ticks(1);
  EXPECT_EQ(entryOf(page)->message, QStringLiteral("Receiving..."));
  EXPECT_TRUE(entryOf(page)->isDownload);
  // A count carried over from the first flow, or a second timer still writing, would give another
  // number here.
  EXPECT_EQ(entryOf(page)->bytesDone, 672'839) << "tick 1 of the download alone";
  ticks(3);
  EXPECT_EQ(page->statusText(), QStringLiteral("Downloading 7%"));

  page->stopButton()->click();
  EXPECT_FALSE(page->isRunning());
  EXPECT_FALSE(entryOf(page));
  EXPECT_EQ(page->statusText(), QStringLiteral("Stopped"));
  EXPECT_TRUE(page->stopButton()->isHidden());
  EXPECT_FALSE(page->banner()->isHidden());
  ticks(10);
  EXPECT_FALSE(entryOf(page)) << "no tick after the stop";
}

TEST_F(TestAttachmentProgressPageTest, CancelAndDeleteStopTheFlowAndCloseTheSheet) {
  TestAttachmentProgressPage* page = open();
  for (const bool viaDelete : {false, true}) {
    // Both rounds run on the same page, so the second also checks that a cancelled flow leaves it
    // usable.
    SCOPED_TRACE(viaDelete);
    tapCard(page, viaDelete ? QStringLiteral("Upload failure at 60%")
                            : QStringLiteral("Download mixed files"));
    advance(200ms);
    QPointer<AttachmentProgressSheetW> sheet = page->sheet();
    ASSERT_TRUE(sheet);
    if (viaDelete) {
      ticks(39);  // tick 41: failed, the flow's last tick still to come
      ASSERT_FALSE(sheet->deleteButton()->isHidden());
      sheet->deleteButton()->click();
    } else {
      EXPECT_EQ(sheet->actionText(), QStringLiteral("Receive"));
      ticks(3);
      ASSERT_FALSE(sheet->cancelButton()->isHidden());
      sheet->cancelButton()->click();
    }
    EXPECT_FALSE(page->isRunning());
    EXPECT_FALSE(entryOf(page));
    EXPECT_EQ(page->statusText(), QStringLiteral("Stopped"));
    // Gives the closing sheet time to be deleted, which the QPointer then confirms.
    advance(400ms);
    EXPECT_FALSE(sheet);
  }
}

TEST_F(TestAttachmentProgressPageTest, StaticStatesShowAtOnceWhateverCameBefore) {
  TestAttachmentProgressPage* page = open();
  // The done value is compared only when an entry is expected; for the pending rows it is not
  // looked at.
  struct Row {
    void (TestAttachmentProgressPage::*show)();
    QList<qint64> items;
    std::optional<int> entryStatus;
    qint64 done;
    QString title, status;
  };
  // Pending after complete: the items show waiting again, not the complete state left behind.
  const QList<Row> rows = {
      {&TestAttachmentProgressPage::_showStaticComplete,
       {2, 2, 2},
       int(S::complete),
       31'457'280,
       "Send Complete",
       "All files transferred"},
      {&TestAttachmentProgressPage::_showStaticPending,
       {0, 0, 0},
       std::nullopt,
       0,
       "Send Progress",
       "0 of 3 complete"},
      {&TestAttachmentProgressPage::_showStaticFailed,
       {3, 3, 3},
       int(S::error),
       0,
       "Send Failed",
       "3 failed"},
      {&TestAttachmentProgressPage::_showStaticPending,
       {0, 0, 0},
       std::nullopt,
       0,
       "Send Progress",
       "0 of 3 complete"},
  };
  // A flow is left running on purpose, so that the first static state has to stop it.
  page->_simUploadFlow(page->realSizeAttachments());
  ticks(5);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.title.toStdString() + " / " + r.status.toStdString());
    (page->*r.show)();
    EXPECT_FALSE(page->isRunning());
    AttachmentProgressSheetW* sheet = page->sheet();
    ASSERT_TRUE(sheet) << "at once";
    EXPECT_EQ(statuses(*page->realSizeAttachments()), r.items);
    const auto entry = entryOf(page);
    EXPECT_EQ(entry.has_value(), r.entryStatus.has_value());
    if (entry) {
      EXPECT_EQ(entry->status, *r.entryStatus);
      EXPECT_EQ(entry->bytesDone, r.done);
      EXPECT_EQ(entry->totalBytes, 31'457'280);
    }
    EXPECT_EQ(sheet->titleLabel()->text(), r.title);
    EXPECT_EQ(sheet->statusLabel()->text(), r.status);
    // Two more tick lengths would let a surviving timer write an entry, which the pending rows
    // would show at once.
    ticks(2);
    EXPECT_EQ(entryOf(page).has_value(), r.entryStatus.has_value()) << "no flow overwrites it";
    // Closes this row's sheet before the next row opens its own.
    sheet->mainButton()->click();
    advance(400ms);
  }
}

TEST_F(TestAttachmentProgressPageTest, LeavingThePageRemovesTheEntryAndStopsTheTimer) {
  // The test holds the channel itself, so it can still be read after the page has gone.
  const auto real = channel(3);
  TestAttachmentProgressPage* page = open();
  page->_simUploadFlow(page->realSizeAttachments());
  ticks(3);
  ASSERT_TRUE(real->getAttachmentTransferProgress(kKey));
  win->navigator->pop();
  // Leaves time for the popped route to be deleted, since the entry is cleared by the page's
  // destructor.
  advance(400ms);
  EXPECT_FALSE(real->getAttachmentTransferProgress(kKey));
  ticks(5);
  EXPECT_FALSE(real->getAttachmentTransferProgress(kKey)) << "no tick outlived the page";
}

}  // namespace
}  // namespace tzm
