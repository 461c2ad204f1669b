// A chat column's attachment overlays over a scripted worker in virtual time: the picker's send,
// the single export's one answer, and the bulk export through the real file dialogs, with the
// temporary files it leaves behind (none).
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/data/attachment_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Action = AttachmentBulkExportAction;
// What the worker says of a picture it could not convert.
const QString kRefused = QStringLiteral(
    "big.png could not be converted (the picture is cut short); nothing was written for it.");

// Holds one 500 by 700 chat column for chat space 1 and the helpers that script the worker and
// answer dialogs. `fake` must be given its answers before a sheet action runs, because the action
// asks the worker straight away.
class AttachmentOverlaysTest : public testui::UiStoreTest {
 protected:
  AttachmentOverlaysTest() {
    page = win->pushPage();
    c = channel(1);
    col = column(0, c);
    chat = new ChatWidgetState({c, col->dynNotify, col->controller, {}}, page);
    chat->setGeometry(0, 0, 500, 700);
    chat->show();
    // The folder has to exist before any export, since the tests write the worker's files into it
    // themselves.
    QDir().mkpath(tempFolder());
    testui::VirtualTime::deliverPostedEvents();
  }
  ~AttachmentOverlaysTest() override {
    // A test that stops at a failed assertion can leave a file dialog open, so whatever is still
    // there is answered with a cancel before the fixture goes.
    for (QFileDialog* d : dialogs()) d->reject();
  }

  // Reads as none once a test has deleted the column, because `chat` is then null.
  ChatOverlayType open() const { return chat ? chat->overlays()->state().kind : ChatOverlayType::none; }
  template <class W>
  W* sheet() {
    // Sheets sit inside a container that is the layer's content, while the single export card is
    // the content itself and is cast directly in its test. Another kind of overlay, or another
    // sheet type, gives null, so callers assert on the result first.
    auto* container = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
    return container ? qobject_cast<W*>(container->child()) : nullptr;
  }
  QString tempFolder() const { return temp.filePath(QStringLiteral("worker-tmp")); }
  // An attachment whose export the worker answers with a file in its temporary folder.
  std::shared_ptr<AttachmentMeta> attachment(const QString& name, AttachmentStatus status) {
    auto meta = std::make_shared<AttachmentMeta>();
    // The id is derived from the name, so "a.jpg" becomes "cuid-a.jpg" and a test can tell from
    // the requests which attachments were exported.
    meta->fileCuid = QStringLiteral("cuid-") + name;
    meta->originalName = name;
    meta->status = static_cast<qint64>(status);
    return meta;
  }
  // The worker's answer: a temporary file holding `bytes`, or none.
  void exportsAs(const QString& name, const std::optional<QByteArray>& bytes) {
    if (!bytes) {
      // The empty answer has the same optional type as the successful one, so the code under test
      // sees a missing path and not a failed call.
      fake->answer("exportAttachmentToTemp", std::optional<QString>());
      return;
    }
    // The counter keeps two files of the same name apart: a first call for "a.jpg" writes
    // "1a.jpg", a second one "2a.jpg". The name becomes part of a path, so it must not contain a
    // slash.
    const QString path = tempFolder() + QStringLiteral("/") + QString::number(++exports) + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(*bytes);
    // This only scripts the answer. The bytes reach the disk when `f` closes at the end of the
    // function, which is before the test starts the export.
    fake->answer("exportAttachmentToTemp", std::optional<QString>(path));
  }
  QStringList tempFiles() const { return QDir(tempFolder()).entryList(QDir::Files); }
  // The bulk sheet of a message with these attachments.
  AttachmentBulkExportSheetW* bulk(const QList<std::shared_ptr<AttachmentMeta>>& items) {
    auto m = message(QString(), QStringLiteral("u1"), 7000, MsgType::attachment);
    m->attachments = std::make_shared<MsgDataAttachments>(items);
    chat->_openBulkExportSheetForMsg(m, c);
    // Lets the opening run in virtual time before the sheet is looked up.
    advance(250ms);
    return sheet<AttachmentBulkExportSheetW>();
  }
  QList<QFileDialog*> dialogs() const {
    return win->window ? win->window->findChildren<QFileDialog*>() : QList<QFileDialog*>();
  }
  // The one open dialog, answered with `path` (none: cancelled).
  QString answerDialog(const std::optional<QString>& path) {
    // A dialog may be opened by queued work, so the queue is emptied before looking for it.
    testui::VirtualTime::deliverPostedEvents();
    QList<QFileDialog*> open;
    for (QFileDialog* d : dialogs()) {
      // A dialog already answered can remain a child of the window for a while, so only visible
      // ones count as open.
      if (d->isVisible()) open << d;
    }
    EXPECT_EQ(open.size(), 1);
    if (open.size() != 1) return {};
    QFileDialog* d = open.first();
    const QString title = d->windowTitle();
    // These object names belong to the widgets of Qt's own file dialog, so the helper depends on
    // the dialog not being a native one.
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    EXPECT_TRUE(edit && buttons);
    if (!edit || !buttons) return title;
    // Taken before the field is overwritten below, so it is the name the code under test
    // suggested.
    proposed = edit->text();
    if (!path) {
      buttons->button(QDialogButtonBox::Cancel)->click();
    } else {
      // As a person would: to the folder, the name typed, the accept button pressed.
      const bool folder = d->fileMode() == QFileDialog::Directory;
      // In folder mode the path is the folder itself and the name stays empty, which accepts the
      // current directory. In file mode "/x/picked.jpg" is split into the directory "/x" and the
      // typed name "picked.jpg".
      d->setDirectory(folder ? *path : QFileInfo(*path).absolutePath());
      edit->setText(folder ? QString() : QFileInfo(*path).fileName());
      for (QAbstractButton* b : buttons->buttons()) {
        // The button is found by its role because its label is one of the things tested. The text
        // is stored before the click, which closes the dialog.
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
          accepted = b->text();
          b->click();
        }
      }
    }
    // Runs what follows the answer, such as the copying or the next file's dialog, so that callers
    // can check the result at once.
    testui::VirtualTime::deliverPostedEvents();
    return title;
  }
  static QByteArray read(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so the tests give their files non-empty
    // contents to tell the two apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QWidget* page;
  std::shared_ptr<ChannelStateUI> c;
  std::shared_ptr<ChatColumnState> col;
  // A guarded pointer, because several tests delete the column midway and the helpers must notice
  // it.
  QPointer<ChatWidgetState> chat;
  int exports = 0;
  QString proposed;  // the name the last dialog answered had filled in
  QString accepted;  // its accept button's text
};

TEST_F(AttachmentOverlaysTest, APickerWithFilesIgnoresTheBarrierAndASendScrollsAtOnce) {
  chat->overlays()->_showOverlay(ChatOverlayType::attachmentPicker);
  advance(250ms);
  auto* picker = sheet<AttachmentPickerSheetW>();
  ASSERT_NE(picker, nullptr);
  picker->_addFilePickerResults({{QStringLiteral("/tmp/a.jpg"), QStringLiteral("a.jpg"), 3}},
                                AttachmentPickerMode::images);
  // The point is near the top edge of the column, on the barrier and not on the sheet. The same
  // click is repeated after the file is removed, so the file alone makes the difference.
  QTest::mouseClick(chat->overlays(), Qt::LeftButton, {}, QPoint(250, 5));
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::attachmentPicker) << "holding files";
  picker->_removeFile(0);
  QTest::mouseClick(chat->overlays(), Qt::LeftButton, {}, QPoint(250, 5));
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);

  // The send: closed, scrolled to the newest before the worker answers; a failure alerts.
  for (int i = 0; i < 40; ++i) {
    // Enough messages to make the list scrollable, since the loop below starts each send from
    // offset 400.
    c->addMessage(message(QStringLiteral("m") + QString::number(i), QString::fromLatin1(kMe),
                          1000 + i));
  }
  AppActionsUI::notifyUI(c);
  advance(100ms);
  using Outcome = std::tuple<bool, std::optional<qint64>, std::optional<QString>>;
  // Both rounds fail. The first carries the worker's own text, the second none, which must fall
  // back to the general message.
  for (const std::optional<QString>& error : {std::optional<QString>("too big"),
                                              std::optional<QString>()}) {
    chat->overlays()->_showOverlay(ChatOverlayType::attachmentPicker);
    advance(250ms);
    // With the answer held back, the scrolling and closing checked below cannot have waited for
    // the worker.
    testui::FakeWorkerBridge::Held held = fake->hold("sendAttachments");
    col->controller->scrollController->jumpTo(400);
    // If the list were too short the jump would stop early, and the later check for offset 0 would
    // prove nothing.
    ASSERT_EQ(col->controller->scrollController->offset(), 400);
    auto* picker = sheet<AttachmentPickerSheetW>();
    ASSERT_NE(picker, nullptr);
    picker->_addFilePickerResults({{QStringLiteral("/tmp/a.jpg"), QStringLiteral("a.jpg"), 3}},
                                  AttachmentPickerMode::images);
    picker->messageField()->setPlainText(QStringLiteral("hi"));
    picker->_handleSend();
    advance(600ms);
    EXPECT_EQ(col->controller->scrollController->offset(), 0);
    EXPECT_EQ(open(), ChatOverlayType::none);
    EXPECT_EQ(fake->lastArgs("sendAttachments").value("names").toStringList(), QStringList{"a.jpg"});
    // Only now does the worker answer, so the alert belongs to a picker that has already closed.
    held.release(Outcome(false, std::nullopt, error));
  }
  EXPECT_EQ(alerts(), (QStringList{"[ERR ] too big", "[ERR ] Failed to send attachments"}));
}

// Goes through the ways the overlay can end: a chosen action, the barrier, a replacing overlay and
// the column's deletion. Each must settle the returned answer.
TEST_F(AttachmentOverlaysTest, TheSingleExportAnswersExactlyOnce) {
  auto meta = attachment("a.jpg", AttachmentStatus::complete);
  // The content's answer.
  OneShot<AttachmentExportResult> first = chat->_showAttachmentExportOverlay(meta);
  advance(250ms);
  auto* card = qobject_cast<ChatColumnOverlayAttachmentExport*>(chat->overlays()->content());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->attachment(), meta);
  card->content()->_onAction(AttachmentExportAction::saveTo);
  advance(250ms);
  EXPECT_EQ(first.value()->action, AttachmentExportAction::saveTo);
  EXPECT_EQ(open(), ChatOverlayType::none);

  // The barrier: cancel, once.
  std::vector<AttachmentExportAction> heard;
  OneShot<AttachmentExportResult> second = chat->_showAttachmentExportOverlay(meta);
  // Every call is collected, so a second answer would show up as a second entry in `heard`.
  second.then([&](const AttachmentExportResult& r) { heard.push_back(r.action); });
  advance(250ms);
  QTest::mouseClick(chat->overlays(), Qt::LeftButton, {}, QPoint(5, 5));
  advance(250ms);
  // Another overlay opened after the barrier's cancel gives the layer a further chance to answer,
  // which it must not take.
  chat->overlays()->_showOverlay(ChatOverlayType::messages);
  advance(250ms);
  EXPECT_EQ(heard, std::vector{AttachmentExportAction::cancel});

  // Another overlay taking its place, and the column going away: cancel too.
  OneShot<AttachmentExportResult> third = chat->_showAttachmentExportOverlay(meta);
  // No time is advanced before the check, so the replaced overlay has to answer during this call.
  chat->overlays()->_showOverlay(ChatOverlayType::messages);
  EXPECT_EQ(third.value()->action, AttachmentExportAction::cancel);
  OneShot<AttachmentExportResult> fourth = chat->_showAttachmentExportOverlay(meta);
  delete chat.data();
  // Whoever awaits the answer would otherwise wait forever, so it must be set by the time the
  // column's destructor returns.
  ASSERT_TRUE(fourth.isSet());
  EXPECT_EQ(fourth.value()->action, AttachmentExportAction::cancel);
}

// Three attachments are handed to the action but only two requests may follow, because `b` is
// still transferring.
TEST_F(AttachmentOverlaysTest, ShareExportsTheCompleteOnesAndKeepsThemWhileTheClipboardOffersThem) {
  auto a = attachment("a.jpg", AttachmentStatus::complete);
  auto b = attachment("b.jpg", AttachmentStatus::transferring);
  auto d = attachment("d.txt", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({a, b, d});
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->isBusy());
  // Nothing chosen: nothing happens.
  sheet->action()(Action::share, {}, std::nullopt);
  EXPECT_EQ(open(), ChatOverlayType::attachmentBulkExport);
  EXPECT_TRUE(fake->requestsNamed("exportAttachmentToTemp").isEmpty());

  // Answers are scripted in the order the files are exported, so "a.jpg" gets the first and
  // "d.txt" the second.
  exportsAs("a.jpg", "A");
  exportsAs("d.txt", "D");
  sheet->action()(Action::share, {a, b, d}, std::nullopt);
  QStringList exported;
  for (const auto& r : fake->requestsNamed("exportAttachmentToTemp")) {
    exported << r.args.value("file").toString();
  }
  EXPECT_EQ(exported, (QStringList{"cuid-a.jpg", "cuid-d.txt"}));
  const QList<QUrl> shared = QApplication::clipboard()->mimeData()->urls();
  ASSERT_EQ(shared.size(), 2);
  EXPECT_EQ(read(shared[0].toLocalFile()), "A");
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
  EXPECT_FALSE(chat->attachmentState().bulkItems);
  auto* told = win->root->findChild<NoYesDialogW*>();
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->messageView()->text().startsWith(
      QStringLiteral("Copied 2 files to the clipboard: ")));
  told->noButton()->click();

  // The copies stay while the clipboard offers them, whatever becomes of the column.
  delete chat.data();
  // Half an hour of virtual time shows that neither a timer nor the deleted column removes files
  // the clipboard still points to.
  advance(30min);
  EXPECT_EQ(tempFiles().size(), 2);
  // Replacing the clipboard's content ends the offer, and the files are gone once the posted
  // events have run.
  QApplication::clipboard()->setText(QStringLiteral("copied text"));
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_THAT(tempFiles(), testing::IsEmpty());
}

TEST_F(AttachmentOverlaysTest, TheImageOptionsReachTheWorkerAndARefusedPictureIsNamed) {
  auto big = attachment("big.png", AttachmentStatus::complete);
  auto d = attachment("d.txt", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({big, d});
  ASSERT_NE(sheet, nullptr);
  // The first request fails and the second succeeds, so the refusal falls on `big` and `d` must
  // still be shared.
  fake->fail("exportAttachmentToTemp", kRefused);
  exportsAs("d.txt", "D");
  sheet->action()(Action::share, {big, d},
                  AttachmentExportOptions{MediaImageExportMode::compatibleJpgOnly, true,
                                          MediaImageResizeOption::fit1280});
  const auto asked = fake->requestsNamed("exportAttachmentToTemp");
  ASSERT_EQ(asked.size(), 2);
  for (const auto& r : asked) {
    // The options go with each request, the text file's included. The resize choice travels as a
    // plain integer, hence the cast.
    EXPECT_EQ(r.args.value("resize").toInt(), static_cast<int>(MediaImageResizeOption::fit1280));
    EXPECT_TRUE(r.args.value("stripMetadata").toBool());
  }
  EXPECT_THAT(alerts(), testing::Contains("[ERR ] " + kRefused));
  ASSERT_EQ(QApplication::clipboard()->mimeData()->urls().size(), 1) << "the others go on";
  EXPECT_EQ(read(QApplication::clipboard()->mimeData()->urls()[0].toLocalFile()), "D");
}

TEST_F(AttachmentOverlaysTest, NothingExportedKeepsTheSheetOpen) {
  auto a = attachment("a.jpg", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({a});
  // The worker answers without a path, which leaves nothing to save, so the folder dialog must not
  // appear.
  exportsAs("a.jpg", std::nullopt);
  sheet->action()(Action::saveTo, {a}, std::nullopt);
  EXPECT_EQ(alerts(), QStringList{"[ERR ] Failed to export"});
  EXPECT_EQ(open(), ChatOverlayType::attachmentBulkExport);
  // Busy has to be cleared on failure, or the second attempt below could not run from the same
  // sheet.
  EXPECT_FALSE(chat->attachmentState().bulkBusy);
  EXPECT_TRUE(dialogs().isEmpty());
  // A picture the worker could not convert: the reason comes with the failure.
  fake->fail("exportAttachmentToTemp", kRefused);
  sheet->action()(Action::saveTo, {a}, std::nullopt);
  EXPECT_EQ(alerts().last(), "[ERR ] Failed to export. " + kRefused);
  EXPECT_EQ(open(), ChatOverlayType::attachmentBulkExport);
  EXPECT_TRUE(dialogs().isEmpty());
  // Cancel closes it and drops what it held.
  sheet->action()(Action::cancel, {}, std::nullopt);
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
  EXPECT_FALSE(chat->attachmentState().bulkItems);

  // No attachments at all: nothing opens.
  auto m = message(QString(), QStringLiteral("u1"), 8000, MsgType::attachment);
  // The message does have an attachments object, but its list is empty.
  m->attachments = std::make_shared<MsgDataAttachments>();
  chat->_openBulkExportSheetForMsg(m, c);
  EXPECT_EQ(alerts().last(), QStringLiteral("[INFO] No attachments"));
  EXPECT_EQ(open(), ChatOverlayType::none);
}

TEST_F(AttachmentOverlaysTest, SavedIntoAChosenFolderUnderFreeNames) {
  const QString folder = temp.filePath(QStringLiteral("Downloads"));
  QDir().mkpath(folder);
  QFile old(folder + QStringLiteral("/a.jpg"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // This content must survive the export, which shows that an existing file is not overwritten.
  old.write("old");
  old.close();
  auto a = attachment("a.jpg", AttachmentStatus::complete);
  // A name full of path parts must end up as one plain file inside the chosen folder. In the
  // expected name the slashes are underscores and the leading dots are gone.
  auto evil = attachment("../../.config/autostart/x.desktop", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({a, evil});
  exportsAs("a.jpg", "new A");
  // The worker's file gets a short name because the attachment's own would point outside the
  // temporary folder. The saved name comes from the attachment, not from this one.
  exportsAs("x", "X");
  sheet->action()(Action::saveTo, {a, evil}, std::nullopt);
  // The export is now waiting for the folder dialog, and both the state and the sheet must say so.
  EXPECT_TRUE(chat->attachmentState().bulkBusy);
  EXPECT_TRUE(sheet->isBusy());
  EXPECT_EQ(answerDialog(folder), QStringLiteral("Save"));
  EXPECT_EQ(accepted, QStringLiteral("Save"));
  EXPECT_EQ(read(folder + "/a.jpg"), "old");
  EXPECT_EQ(read(folder + "/a (1).jpg"), "new A");
  EXPECT_EQ(read(folder + "/_.._.config_autostart_x.desktop"), "X");
  // The old file and the two new ones, with nothing else left in the folder.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
  EXPECT_THAT(tempFiles(), testing::IsEmpty());
  EXPECT_EQ(alerts(), QStringList{"[INFO] Saved 2 files to " + folder});
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
}

TEST_F(AttachmentOverlaysTest, NoFolderAsksPerFileAndDeletesEachTemporaryFile) {
  const QString out = temp.filePath(QStringLiteral("picked.jpg"));
  auto a = attachment("a.jpg", AttachmentStatus::complete);
  // The colon stays in the dialog's title, but the proposed file name has an underscore in its
  // place.
  auto b = attachment("b:c.txt", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({a, b});
  exportsAs("a.jpg", "A");
  exportsAs("b.txt", "B");
  sheet->action()(Action::saveTo, {a, b}, std::nullopt);
  // Cancelling the folder dialog does not end the export; it moves on to one dialog per file.
  EXPECT_EQ(answerDialog(std::nullopt), QStringLiteral("Save"));
  // One dialog per file, titled with its name; the second is cancelled.
  EXPECT_EQ(answerDialog(out), QStringLiteral("Save a.jpg"));
  EXPECT_EQ(proposed, QStringLiteral("a.jpg"));
  EXPECT_EQ(read(out), "A");
  EXPECT_EQ(answerDialog(std::nullopt), QStringLiteral("Save b:c.txt"));
  EXPECT_EQ(proposed, QStringLiteral("b_c.txt"));
  // The file whose dialog was cancelled loses its temporary copy as well, and cancelling raises no
  // alert.
  EXPECT_THAT(tempFiles(), testing::IsEmpty());
  EXPECT_TRUE(alerts().isEmpty());
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
}

TEST_F(AttachmentOverlaysTest, AFailedCopyEndsTheExportAndDeletesEveryTemporaryFile) {
  const QString folder = temp.filePath(QStringLiteral("Downloads"));
  QDir().mkpath(folder);
  auto a = attachment("a.jpg", AttachmentStatus::complete);
  auto b = attachment("b.jpg", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({a, b});
  // The first temporary file is gone before it is copied.
  fake->answer("exportAttachmentToTemp", std::optional<QString>(tempFolder() + "/vanished"));
  exportsAs("b.jpg", "B");
  sheet->action()(Action::saveTo, {a, b}, std::nullopt);
  answerDialog(folder);
  EXPECT_EQ(alerts(), QStringList{"[ERR ] Export failed"});
  EXPECT_TRUE(logged("[CHAT] Bulk export failed: "));
  EXPECT_THAT(tempFiles(), testing::IsEmpty());
  // The second file was exported properly, yet it is not copied either, because the first failure
  // ends the run.
  EXPECT_THAT(QDir(folder).entryList(QDir::Files), testing::IsEmpty());
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
}

TEST_F(AttachmentOverlaysTest, AColumnGoneMidExportLeavesNoTemporaryFile) {
  auto a = attachment("a.jpg", AttachmentStatus::complete);
  AttachmentBulkExportSheetW* sheet = bulk({a});
  testui::FakeWorkerBridge::Held held = fake->hold("exportAttachmentToTemp");
  sheet->action()(Action::share, {a}, std::nullopt);
  // The column goes while the worker still owes its answer, so the file does not exist yet and
  // nothing can be cleaned up at this moment.
  delete chat.data();
  testui::VirtualTime::deliverPostedEvents();
  const QString path = tempFolder() + QStringLiteral("/late.jpg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The path arrives with no column left to use it, and the file must still be deleted.
  held.release(std::optional<QString>(path));
  EXPECT_THAT(tempFiles(), testing::IsEmpty());
}

}  // namespace
}  // namespace tzm
