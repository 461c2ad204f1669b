// The transfer progress: each file's status and share derived from the one progress entry, the
// header, status line and buttons, the sizes as shown; and the sheet following the entry, closing
// itself 3 s after everything is complete, re-armed by Retry.
#include <gmock/gmock.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/attachmentz/attachment_size_format.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using S = AttachmentStatus;
using Items = QList<std::shared_ptr<AttachmentMeta>>;

// Builds one file's metadata. Without an encrypted size the optional stays empty, and the stored
// status is cast to the integer form in which the metadata keeps it.
std::shared_ptr<AttachmentMeta> item(const QString& name, qint64 size, S stored = S::pending,
                                     std::optional<qint64> encrypted = std::nullopt) {
  auto meta = std::make_shared<AttachmentMeta>();
  meta->fileCuid = QStringLiteral("cuid-") + name;
  meta->originalName = name;
  meta->sizeBytes = size;
  meta->encryptedSizeBytes = encrypted;
  meta->status = static_cast<qint64>(stored);
  return meta;
}

// The result converts to the optional entry that the view functions take, so the tables can mix it
// with std::nullopt for a transfer without progress.
TransferEntry entry(qint64 done, qint64 total, S status, const QString& text,
                    bool download = false) {
  return AttachmentTransferProgress{done, total, static_cast<int>(status), text, download};
}

// Each file's status follows from where the transferred bytes fall when the files are laid end to
// end in list order. The expected list therefore has one element per item, in the same order.
TEST(AttachmentTransferView, FilesAreDerivedFromTheOneEntry) {
  // The sizes add up to 1000 and place the files at 0 to 100, 100 to 300 and 300 to 1000. With 250
  // bytes done the first is complete, the second has (250 - 100) / 200 = 0.75 and the third has
  // not begun.
  const auto plain = [] { return Items{item("a", 100), item("b", 200), item("c", 700)}; };
  // The encrypted sizes add up to 1150, so the same 250 bytes give another share: the first file
  // ends at 150 and the second has (250 - 150) / 250 = 0.4. While encrypting, the plain sizes
  // count and the share is 0.75 again.
  const auto encrypted = [] {
    return Items{item("a", 100, S::pending, 150), item("b", 200, S::pending, 250),
                 item("c", 700, S::pending, 750)};
  };
  // With no sizes to go by, each of the four files takes a quarter. At 0.5 the third file's start
  // is only just reached, so it is still pending; at 0.6 it has (0.6 - 0.5) / 0.25 = 0.4.
  const auto zeros = [] { return Items{item("a", 0), item("b", 0), item("c", 0), item("d", 0)}; };
  struct Row {
    const char* what;
    Items items;
    TransferEntry entry;
    QList<VirtualFileStatus> want;
  };
  // The last three cases cover how entry and stored status combine. A complete entry overrides
  // pending items, an error entry fails all but those stored as complete, and without an entry the
  // stored status is taken as it is.
  const QList<Row> rows = {
      {"by plain bytes",
       plain(),
       entry(250, 1000, S::transferring, "Sending..."),
       {{S::complete, {}}, {S::transferring, 0.75}, {S::pending, {}}}},
      {"encrypting counts plain sizes",
       encrypted(),
       entry(250, 1000, S::transferring, "Encrypting 1/3"),
       {{S::complete, {}}, {S::transferring, 0.75}, {S::pending, {}}}},
      {"on the wire counts encrypted sizes",
       encrypted(),
       entry(250, 1150, S::transferring, "Sending..."),
       {{S::complete, {}}, {S::transferring, 0.4}, {S::pending, {}}}},
      {"even split, f equal to 2/4 is not above it",
       zeros(),
       entry(50, 100, S::transferring, "Sending..."),
       {{S::complete, {}}, {S::complete, {}}, {S::pending, {}}, {S::pending, {}}}},
      {"even split, within the third share",
       zeros(),
       entry(60, 100, S::transferring, "Sending..."),
       {{S::complete, {}}, {S::complete, {}}, {S::transferring, 0.4}, {S::pending, {}}}},
      {"entry complete",
       plain(),
       entry(0, 0, S::complete, "Transfer complete"),
       {{S::complete, {}}, {S::complete, {}}, {S::complete, {}}}},
      {"entry error keeps stored completes",
       Items{item("a", 100, S::complete), item("b", 200), item("c", 700)},
       entry(250, 1000, S::error, "boom"),
       {{S::complete, {}}, {S::error, {}}, {S::error, {}}}},
      {"no entry: the stored status",
       Items{item("a", 1, S::complete), item("b", 1, S::expired), item("c", 1, S::error)},
       std::nullopt,
       {{S::complete, {}}, {S::expired, {}}, {S::error, {}}}},
  };
  for (const Row& r : rows) {
    QList<VirtualFileStatus> got;
    for (qsizetype k = 0; k < r.items.size(); ++k) got << virtualFileStatus(r.items, k, r.entry);
    // Stops here on a length mismatch, because the loop below indexes both lists with the same k.
    ASSERT_EQ(got.size(), r.want.size()) << r.what;
    for (qsizetype k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].status, r.want[k].status) << r.what << " file " << k;
      EXPECT_EQ(got[k].fraction.has_value(), r.want[k].fraction.has_value()) << r.what << " " << k;
      // A share present on one side only has been reported by the line above. The check keeps the
      // comparison from dereferencing an empty optional.
      if (got[k].fraction && r.want[k].fraction) {
        // The shares come from floating-point division, so 0.4 need not be hit exactly.
        EXPECT_NEAR(*got[k].fraction, *r.want[k].fraction, 1e-9) << r.what << " file " << k;
      }
    }
  }
}

TEST(AttachmentTransferView, TheHeaderStatusLineAndButtons) {
  // The last four flags stand for the visible buttons, with done telling whether the main button
  // reads Done or Close.
  struct Row {
    const char* what;
    Items items;
    TransferEntry entry;
    bool own;
    QString title, percent, status;
    TransferView::Icon icon;
    TransferView::Bar bar;
    bool retry, remove, cancel, done;
  };
  using I = TransferView::Icon;
  using B = TransferView::Bar;
  // The percentage is done over total, 250 of 1000 giving "25%", and it is empty without an entry,
  // with nothing done yet and once the title says complete. The failed count leaves out the file
  // stored as complete, hence "2 failed" out of three.
  const QList<Row> rows = {
      {"sending", Items{item("a", 100), item("b", 200), item("c", 700)},
       entry(250, 1000, S::transferring, "Sending..."), true, "Send Progress", "25%", "Sending...",
       I::none, B::value, false, false, true, false},
      {"failed with one stored complete",
       Items{item("a", 100, S::complete), item("b", 200), item("c", 700)},
       entry(250, 1000, S::error, "Upload failed"), true, "Send Failed", "25%", "2 failed",
       I::failure, B::value, true, true, false, false},
      {"no entry, all stored complete", Items{item("a", 1, S::complete), item("b", 1, S::complete)},
       std::nullopt, false, "Receive Complete", "", "All files transferred", I::success, B::none,
       false, false, false, true},
      {"no entry, an expired file still counts as pending",
       Items{item("a", 1, S::complete), item("b", 1, S::expired)}, std::nullopt, false,
       "Receive Progress", "", "1 of 2 complete", I::none, B::none, false, false, true, false},
      {"error while every item is stored complete: completion's title, failure's icon",
       Items{item("a", 1, S::complete)}, entry(1, 1, S::error, "x"), true, "Send Complete", "",
       "All files transferred", I::failure, B::value, false, false, false, true},
      {"nothing done yet: an indeterminate bar", Items{item("a", 10)},
       entry(0, 10, S::transferring, "Encrypting..."), false, "Receive Progress", "",
       "Encrypting...", I::none, B::indeterminate, false, false, true, false},
  };
  for (const Row& r : rows) {
    const TransferView v =
        describeTransfer(r.items, r.entry, r.own, r.own ? QStringLiteral("Send") : "Receive");
    EXPECT_EQ(v.title, r.title) << r.what;
    EXPECT_EQ(v.percent, r.percent) << r.what;
    EXPECT_EQ(v.statusLine, r.status) << r.what;
    EXPECT_EQ(v.icon, r.icon) << r.what;
    EXPECT_EQ(v.bar, r.bar) << r.what;
    EXPECT_EQ(v.showRetry, r.retry) << r.what;
    EXPECT_EQ(v.showDelete, r.remove) << r.what;
    EXPECT_EQ(v.showCancel, r.cancel) << r.what;
    EXPECT_EQ(v.mainIsDone, r.done) << r.what;
  }
  // Failure colours the bar and status line even where completion names the title.
  const TransferView mixed =
      describeTransfer({item("a", 1, S::complete)}, entry(1, 1, S::error, "x"), true, "Send");
  EXPECT_EQ(mixed.titleTone, TransferView::Tone::primary);
  EXPECT_EQ(mixed.barTone, TransferView::Tone::error);
  EXPECT_EQ(mixed.statusTone, TransferView::Tone::error);
  // One byte of one is done, so the bar is full even though it has the error colour.
  EXPECT_DOUBLE_EQ(mixed.barValue, 1.0);
  // The direction: the entry's, else the opposite of own.
  EXPECT_TRUE(describeTransfer({item("a", 1)}, std::nullopt, false, "Receive").isDownload);
  // The message is not the user's own, which by itself would mean a download as in the check
  // above. The entry says otherwise, and the entry wins.
  EXPECT_FALSE(
      describeTransfer({item("a", 1)}, entry(0, 1, S::transferring, "", false), false, "Receive")
          .isDownload);
}

TEST(AttachmentTransferView, SizesAsShown) {
  const QList<std::pair<qint64, QString>> rows = {
      {0, "0 B"},          {-1, "0 B"},         {1023, "1023 B"},
      {1024, "1.0 KB"},    {1536, "1.5 KB"},    {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"}, {5242880, "5.0 MB"}, {150000000, "143.1 MB"}};
  for (const auto& [bytes, text] : rows) EXPECT_EQ(_formatBytes(bytes), text) << bytes;
}

// Sheet and test share the same channel and attachment list, so a test can set stored statuses
// beforehand and read back what Retry wrote. The sizes match those of the view tests, which makes
// the shares easy to compare.
class ProgressSheetTest : public testui::UiStoreTest {
 protected:
  ProgressSheetTest() {
    c = channel(1);
    items = std::make_shared<MsgDataAttachments>(
        Items{item("a.jpg", 100), item("b.jpg", 200), item("c.pdf", 700)});
  }
  // The sheet is opened for an own message, which is why the titles begin with "Send". The close
  // handler is left to the caller because an empty one selects a different way of closing.
  AttachmentProgressSheetW* open(std::function<void()> close, QWidget* parent = nullptr) {
    auto* sheet = new AttachmentProgressSheetW(
        c, items, kKey, true, [this] { ++cancels; }, [this] { ++retries; }, [this] { ++deletes; },
        std::move(close), parent);
    return sheet;
  }
  // The entry is stored before the notification, since the sheet reads it while handling the
  // signal. In the other order it would show the previous progress.
  void push(qint64 done, qint64 total, S status, const QString& text) {
    c->updateAttachmentTransferProgress(kKey, done, total, static_cast<int>(status), text);
    state().appStateNotify->notify();
  }

  // The sheet is opened with the key that push writes under; with differing keys it would find no
  // entry.
  const QString kKey = QStringLiteral("transfer-1");
  std::shared_ptr<ChannelStateUI> c;
  std::shared_ptr<MsgDataAttachments> items;
  // The counter closes is raised by the handlers that the tests pass to open, the other three by
  // the handlers built into it.
  int cancels = 0, retries = 0, deletes = 0, closes = 0;
};

// The close handler merely counts, so the sheet outlives its own closing and can still be examined
// at the end.
TEST_F(ProgressSheetTest, ClosesThreeSecondsAfterAllCompleteUnlessAPushUndoesIt) {
  QWidget* page = win->pushPage();
  QPointer<AttachmentProgressSheetW> sheet = open([this] { ++closes; }, page);
  sheet->setGeometry(0, 0, 400, 600);
  sheet->show();
  push(250, 1000, S::transferring, "Sending...");
  EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Send Progress"));
  EXPECT_EQ(sheet->percentLabel()->text(), QStringLiteral("25%"));
  EXPECT_EQ(sheet->rowTexts(),
            (QStringList{"a.jpg | 100 B | Complete", "b.jpg | 200 B | Sending | 75%",
                         "c.pdf | 700 B | Waiting"}));
  // Asks for the button's own hidden flag, which does not depend on whether the page around it is
  // on screen.
  EXPECT_FALSE(sheet->cancelButton()->isHidden());
  sheet->cancelButton()->click();
  EXPECT_EQ(cancels, 1);

  // Complete, then a push un-completes it before the 3 s are up: it stays.
  push(1000, 1000, S::complete, "Transfer complete");
  EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Send Complete"));
  EXPECT_EQ(sheet->mainButton()->text(), QStringLiteral("Done"));
  EXPECT_TRUE(sheet->autoCloseScheduled());
  // The first completion arms the timer for 3 s. The push at 1 s undoes it, and the check at 3.5 s
  // comes after the timer has fired and found the transfer running.
  advance(1s);
  push(900, 1000, S::transferring, "Sending...");
  advance(2500ms);
  EXPECT_EQ(closes, 0) << "re-checked when the timer fires";

  // Complete again: no second timer was armed; Retry clears the mark and a later completion
  // arms it again.
  push(1000, 1000, S::complete, "Transfer complete");
  advance(3500ms);
  EXPECT_EQ(closes, 0) << "armed once, by the first completion";
  push(500, 1000, S::error, "Upload failed");
  EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Send Failed"));
  // All three items are still stored as pending, so the error entry counts every one of them as
  // failed, including the file whose bytes had been sent.
  EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("3 failed"));
  ASSERT_FALSE(sheet->retryButton()->isHidden());
  EXPECT_FALSE(sheet->deleteButton()->isHidden());
  EXPECT_TRUE(sheet->cancelButton()->isHidden());
  sheet->retryButton()->click();
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(sheet->autoCloseScheduled());
  EXPECT_FALSE(c->getAttachmentTransferProgress(kKey)) << "the entry is dropped";
  push(1000, 1000, S::complete, "Transfer complete");
  // The two steps lie on either side of the delay: nothing has happened at 2.9 s, and the sheet
  // has closed once by 3.1 s.
  advance(2900ms);
  EXPECT_EQ(closes, 0);
  advance(200ms);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(sheet->deleteButton()->isHidden()) << "complete: no failure row";
}

// The visible texts of each file row, as a person reads them.
QStringList shownRows(QWidget* sheet) {
  QStringList rows;
  for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("file-row"))) {
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>()) {
      // Visibility is judged relative to the sheet, so hidden percentages drop out whether or not
      // the sheet itself is on screen. The icon labels carry a pixmap and no text, and the second
      // condition skips them.
      if (label->isVisibleTo(sheet) && !label->text().isEmpty()) texts << label->text();
    }
    rows << texts.join(QStringLiteral(" | "));
  }
  return rows;
}

TEST_F(ProgressSheetTest, TheRowsShownFollowEveryPush) {
  QWidget* page = win->pushPage();
  auto* sheet = open([this] { ++closes; }, page);
  sheet->setGeometry(0, 0, 400, 600);
  sheet->show();
  push(250, 1000, S::transferring, "Sending...");
  EXPECT_EQ(shownRows(sheet),
            (QStringList{"a.jpg | 100 B | Complete", "b.jpg | 200 B | Sending | 75%",
                         "c.pdf | 700 B | Waiting"}));
  // Keeps the row widgets' addresses. The comparison at the end would fail if any push had
  // replaced a row, even by one that looks the same.
  const QList<QWidget*> before = sheet->findChildren<QWidget*>(QStringLiteral("file-row"));
  // The first two files end at 300 bytes, so the third has (600 - 300) / 700, about 0.43.
  push(600, 1000, S::transferring, "Sending...");
  EXPECT_EQ(shownRows(sheet), (QStringList{"a.jpg | 100 B | Complete", "b.jpg | 200 B | Complete",
                                           "c.pdf | 700 B | Sending | 43%"}));
  // Completion of the first two files was only derived from the byte count and never stored in the
  // items. The error entry therefore turns them to failed along with the third.
  push(500, 1000, S::error, "Upload failed");
  EXPECT_EQ(shownRows(sheet), (QStringList{"a.jpg | 100 B | Failed", "b.jpg | 200 B | Failed",
                                           "c.pdf | 700 B | Failed"}));
  EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("file-row")), before)
      << "a push updates the rows it has";
}

// Starts from stored statuses with no progress entry, so the header and the failed count come from
// the items alone until the push after Retry.
TEST_F(ProgressSheetTest, RetryMarksFailedItemsPendingAndWithoutACloseHandlerDoneClosesTheRoute) {
  items->items[0]->status = static_cast<qint64>(S::complete);
  items->items[1]->status = static_cast<qint64>(S::error);
  items->items[2]->status = static_cast<qint64>(S::error);
  QWidget* page = win->pushPage();
  auto* sheet = open({});
  RouteResult route = StyledSheetContainer::show(page, sheet);
  // Closing the route destroys the sheet, after which the raw pointer must not be used. The
  // guarded one turns null and shows that it is gone.
  QPointer<AttachmentProgressSheetW> guarded = sheet;
  advance(400ms);
  EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Send Failed"));
  EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("2 failed"));
  sheet->retryButton()->click();
  EXPECT_EQ(items->items[0]->status, static_cast<qint64>(S::complete));
  EXPECT_EQ(items->items[1]->status, static_cast<qint64>(S::pending));
  EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("1 of 3 complete"));
  // This push also arms the auto-close, so Done is clicked while a timer is still pending.
  push(1000, 1000, S::complete, "Transfer complete");
  sheet->mainButton()->click();
  advance(400ms);
  EXPECT_TRUE(route.isSet()) << "Done closed the route it is shown in";
  EXPECT_TRUE(guarded.isNull());
  advance(4s);  // the armed auto-close finds no sheet
}

}  // namespace
}  // namespace tzm
