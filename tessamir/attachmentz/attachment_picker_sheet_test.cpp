// The attachment picker over a scripted worker in virtual time: the limits and modes, the
// prepared package (one id, each batch settling its own files, every way out but Send disposing
// it once), the thumbnails and their failures, and the real file dialog.
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/image_export_options_card_w.h"
#include "tessamir/attachmentz/thumbnail_error_badge_w.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/cuid.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Mode = AttachmentPickerMode;
using Prepared = std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>;

// A picked file under an invented folder. Nothing has to exist there, because the sheet is handed
// the size instead of reading it.
PickedFile file(const QString& name, qint64 size = 1000) {
  return {QStringLiteral("/pick/") + name, name, size};
}

// Numbers the names from zero, so files("a", 9) gives a0.jpg to a8.jpg, each of 1000 bytes.
QList<PickedFile> files(const QString& stem, int n, const QString& ext = QStringLiteral("jpg")) {
  QList<PickedFile> list;
  for (int i = 0; i < n; ++i) list << file(stem + QString::number(i) + "." + ext);
  return list;
}

// One entry of the worker's reply. A null `thumb` means that the file was prepared but has no
// thumbnail.
QVariantMap preparedItem(const QString& path, const QVariant& thumb) {
  return {{"sourcePath", path}, {"thumbCuid", thumb}};
}

// A tiny picture that really decodes, for the tests in which a thumbnail has to appear.
QByteArray jpeg() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// Puts one sheet on a page and records what it reports: sends, closes and whether anything is
// selected. The worker is a fake whose replies are scripted in each test and whose requests can be
// counted and inspected.
class PickerSheetTest : public testui::UiStoreTest {
 protected:
  PickerSheetTest() {
    c = channel(3);
    page = win->pushPage();
    sheet = new AttachmentPickerSheetW(
        c,
        [this](QStringList paths, QStringList names, std::optional<QString> text,
               AttachmentExportOptions options, std::optional<QString> packageId) {
          sends.append({paths, names, text, packageId});
          sentOptions = options;
        },
        [this] { ++closes; }, [this](bool any) { selected.append(any); }, page);
    sheet->setGeometry(0, 0, 400, 800);
    sheet->show();
    // Runs the layout and show events posted so far, so a test starts with a settled sheet.
    testui::VirtualTime::deliverPostedEvents();
  }
  // Its handlers name this fixture: it goes first.
  ~PickerSheetTest() override { delete sheet.data(); }

  struct Sent {
    QStringList paths, names;
    std::optional<QString> text, packageId;
  };
  // Counts requests that reached the fake worker, so it shows what was really asked and not what
  // the sheet believes.
  int disposals() const {
    return static_cast<int>(fake->requestsNamed("disposePreparedPackage").size());
  }
  QString warningsAndErrors() const { return alerts().join(QStringLiteral("\n")); }

  std::shared_ptr<ChannelStateUI> c;
  QWidget* page;
  // Several tests delete the sheet themselves. The QPointer then turns null, and the destructor's
  // delete has no effect.
  QPointer<AttachmentPickerSheetW> sheet;
  QList<Sent> sends;
  AttachmentExportOptions sentOptions;
  int closes = 0;
  // The full history of the selection callback, oldest first; tests look at the last entry or
  // clear it beforehand.
  QList<bool> selected;
};

TEST_F(PickerSheetTest, TheFileCountAndSizeLimits) {
  sheet->_addFilePickerResults(files("a", 9), Mode::images);
  EXPECT_TRUE(alerts().isEmpty());
  // 9 + 3 would be 12, so only b0 fits under the limit of 10. The other two share a single
  // warning.
  sheet->_addFilePickerResults(files("b", 3), Mode::images);
  EXPECT_EQ(sheet->selection().size(), 10) << "one added, the rest dropped";
  EXPECT_EQ(sheet->selection().last().fileName, QStringLiteral("b0.jpg"));
  EXPECT_EQ(alerts(), QStringList{"[WARN] Maximum 10 files or 100MB total"});
  EXPECT_EQ(sheet->countText(), QStringLiteral("10 / 10 files"));
  EXPECT_FALSE(sheet->canAddImages());
  EXPECT_TRUE(sheet->canSend());

  // The same path again adds nothing and says nothing.
  sheet->_removeFile(9);
  const qsizetype said = alerts().size();
  sheet->_addFilePickerResults({file("a3.jpg")}, Mode::images);
  EXPECT_EQ(sheet->selection().size(), 9);
  EXPECT_EQ(alerts().size(), said);

  // A file over the limit: added with its warning, blocking Send and both pickers until removed.
  sheet->_addFilePickerResults({file("huge.jpg", 150000000)}, Mode::images);
  ASSERT_EQ(sheet->selection().size(), 10);
  EXPECT_EQ(alerts().size(), said + 1);
  EXPECT_EQ(alerts().last(), QStringLiteral("[WARN] huge.jpg exceeds 100MB limit"));
  EXPECT_TRUE(sheet->tileState("/pick/huge.jpg").contains(QStringLiteral("+too large")));
  EXPECT_TRUE(sheet->totalOverLimit());
  // Nine files of 1000 bytes and one of 150000000 make 150009000 bytes; divided by 1048576 that is
  // 143.06, shown as 143.1.
  EXPECT_EQ(sheet->totalText(), QStringLiteral("143.1 MB / 100MB"));
  EXPECT_FALSE(sheet->sendButton()->isEnabled());
  // Calls the handler directly, past the disabled button, to show that it checks the limit itself.
  sheet->_handleSend();
  EXPECT_TRUE(sends.isEmpty());
  // Index 9 is the file over the limit. Removing one more leaves eight files, the number the
  // button shows, and room for the two added below.
  sheet->_removeFile(9);
  sheet->_removeFile(8);
  EXPECT_TRUE(sheet->addImagesButton()->isEnabled());
  EXPECT_TRUE(sheet->sendButton()->isEnabled());
  EXPECT_EQ(sheet->sendButton()->text(), QStringLiteral("Send (8)"));
  EXPECT_FALSE(sheet->totalOverLimit());

  // A batch that starts below 100 MB may end above it; each file within its limit still sends.
  sheet->_addFilePickerResults({file("x.jpg", 60000000), file("y.jpg", 60000000)}, Mode::images);
  EXPECT_EQ(sheet->selection().size(), 10);
  EXPECT_TRUE(sheet->totalOverLimit());
  EXPECT_TRUE(sheet->canSend());
  EXPECT_FALSE(sheet->canAddImages());
}

// The first pick fixes the mode and shuts off the other button, and emptying the selection opens
// both again. The options card depends on whether images are picked, not on the mode they came in
// by.
TEST_F(PickerSheetTest, ModesHeadersAndTheOptionsCard) {
  EXPECT_EQ(sheet->headerText(), QStringLiteral("Send Attachments"));
  EXPECT_EQ(sheet->sendButton()->text(), QStringLiteral("Send"));
  EXPECT_FALSE(sheet->sendButton()->isEnabled());
  EXPECT_EQ(sheet->optionsCard(), nullptr);
  sheet->_addFilePickerResults({file("a.png")}, Mode::images);
  EXPECT_EQ(sheet->headerText(), QStringLiteral("Send Images"));
  EXPECT_FALSE(sheet->addFilesButton()->isEnabled());
  EXPECT_TRUE(sheet->addImagesButton()->isEnabled());
  ASSERT_NE(sheet->optionsCard(), nullptr);
  EXPECT_TRUE(sheet->optionsCard()->expandRow()) << "collapsible";
  // isHidden() reads the widget's own flag, so the check does not depend on whether the card
  // around it is open.
  EXPECT_TRUE(sheet->optionsCard()->exportModeList()->isHidden()) << "no HEIC/HEIF picked";
  // The extension is in upper case on purpose: the HEIC check has to ignore case.
  sheet->_addFilePickerResults({file("b.HEIC")}, Mode::images);
  EXPECT_EQ(sheet->optionsCard()->summary(), QStringLiteral("Compatible: JPG only"));
  EXPECT_TRUE(sheet->optionsCard()->warnings().contains(ImageExportOptionsCardW::kHeicWarning));
  // Removed from the end, because taking out index 0 first would shift the other file down.
  sheet->_removeFile(1);
  sheet->_removeFile(0);
  EXPECT_EQ(sheet->headerText(), QStringLiteral("Send Attachments"));
  EXPECT_TRUE(sheet->addFilesButton()->isEnabled());
  EXPECT_TRUE(sheet->addImagesButton()->isEnabled());
  EXPECT_EQ(selected.last(), false);

  // Images through "Add Files": file tiles, and still the card.
  sheet->_addFilePickerResults({file("c.jpg"), file("notes.txt")}, Mode::files);
  EXPECT_EQ(sheet->headerText(), QStringLiteral("Send Files"));
  EXPECT_FALSE(sheet->addImagesButton()->isEnabled());
  EXPECT_EQ(sheet->tileState("/pick/c.jpg"), QStringLiteral("icon"));
  EXPECT_NE(sheet->optionsCard(), nullptr);
  // In files mode even c.jpg keeps its plain icon, so no thumbnail may be asked for.
  EXPECT_TRUE(fake->requestsNamed("loadAttachmentThumbnail").isEmpty());
}

TEST_F(PickerSheetTest, EachBatchSettlesOnlyItsOwnFilesUnderTheOnePackage) {
  // Both replies are held back so that the test can choose their order. The first hold takes the
  // first request, the second the next.
  testui::FakeWorkerBridge::Held first = fake->hold("prepareAttachments");
  testui::FakeWorkerBridge::Held second = fake->hold("prepareAttachments");
  fake->answerAlways("loadAttachmentThumbnail", std::optional<QByteArray>(jpeg()));
  sheet->_addFilePickerResults({file("a.jpg"), file("b.jpg")}, Mode::images);
  sheet->_addFilePickerResults({file("c.jpg")}, Mode::images);
  const auto asked = fake->requestsNamed("prepareAttachments");
  ASSERT_EQ(asked.size(), 2);
  // The id is made by the sheet with the first batch. The second batch must carry the same one, or
  // the worker would keep two packages for one selection.
  const QString package = asked[0].args.value("packageId").toString();
  EXPECT_TRUE(Cuid::isGeneratedId(package));
  EXPECT_EQ(asked[1].args.value("packageId").toString(), package);
  EXPECT_EQ(asked[0].args.value("files").toStringList(),
            (QStringList{"/pick/a.jpg", "/pick/b.jpg"}));
  EXPECT_EQ(asked[0].args.value("names").toStringList(), (QStringList{"a.jpg", "b.jpg"}));
  EXPECT_EQ(asked[0].args.value("channelDbid").toLongLong(), 3);
  EXPECT_EQ(asked[0].args.value("stripMetadata").toBool(), true);
  EXPECT_EQ(asked[1].args.value("files").toStringList(), QStringList{"/pick/c.jpg"});
  EXPECT_TRUE(sheet->isPreparing());
  EXPECT_EQ(sheet->tileState("/pick/a.jpg"), QStringLiteral("spinner"));

  // The later batch answers first, naming a path of the other batch too: only its own settle.
  second.release(Prepared(true, package,
                          {preparedItem("/pick/c.jpg", "t-c"), preparedItem("/pick/a.jpg", "t-x")},
                          std::nullopt));
  advance(16ms);
  EXPECT_FALSE(sheet->isPreparing()) << "cleared by whichever reply comes first";
  EXPECT_EQ(sheet->tileState("/pick/c.jpg"), QStringLiteral("image"));
  EXPECT_EQ(sheet->tileState("/pick/a.jpg"), QStringLiteral("spinner"));
  // This reply names a.jpg twice and carries a message although it succeeded. The first entry must
  // win, and the message becomes a warning without stopping the tiles.
  first.release(Prepared(true, package,
                         {preparedItem("/pick/a.jpg", "t-a"), preparedItem("/pick/a.jpg", "t-dup"),
                          preparedItem("/pick/b.jpg", "t-b")},
                         QString("Some files could not be prepared")));
  advance(16ms);
  for (const char* path : {"/pick/a.jpg", "/pick/b.jpg", "/pick/c.jpg"}) {
    EXPECT_EQ(sheet->tileState(path), QStringLiteral("image")) << path;
  }
  QStringList thumbs;
  for (const auto& r : fake->requestsNamed("loadAttachmentThumbnail")) {
    thumbs << r.args.value("thumb").toString();
  }
  // Requests go out in the order the replies came, t-c ahead of the others. Sorting makes the
  // comparison independent of that; a stray "t-x" or "t-dup" would still show up.
  thumbs.sort();
  EXPECT_EQ(thumbs, (QStringList{"t-a", "t-b", "t-c"})) << "the first item of a path wins, once";
  EXPECT_EQ(alerts(), QStringList{"[WARN] Some files could not be prepared"});
  EXPECT_EQ(sheet->packageId(), package);

  // A remove asks the worker to drop that file from the package.
  sheet->_removeFile(1);
  EXPECT_EQ(
      fake->lastArgs("removePreparedAttachment"),
      (QVariantMap{{"channelDbid", 3}, {"packageId", package}, {"sourcePath", "/pick/b.jpg"}}));
}

// Covers three ways to end up without a preview: no thumbnail id, empty bytes, and bytes that do
// not decode. The first is known from the reply itself; the other two only show once the bytes
// have been loaded.
TEST_F(PickerSheetTest, ThumbnailsThatCannotBeShownGetTheBadgeAndItsDialog) {
  fake->answer("prepareAttachments", Prepared(true, QString(),
                                              {preparedItem("/pick/none.jpg", QVariant()),
                                               preparedItem("/pick/empty.jpg", "t-empty"),
                                               preparedItem("/pick/junk.jpg", "t-junk")},
                                              std::nullopt));
  // Only two loads are scripted, because none.jpg has no id to load. They are used in order, the
  // empty bytes for empty.jpg and the junk for junk.jpg.
  fake->answer("loadAttachmentThumbnail", std::optional<QByteArray>(QByteArray()));
  fake->answer("loadAttachmentThumbnail", std::optional<QByteArray>(QByteArray("not a picture")));
  sheet->_addFilePickerResults({file("none.jpg"), file("empty.jpg"), file("junk.jpg")},
                               Mode::images);
  EXPECT_EQ(sheet->tileState("/pick/none.jpg"), QStringLiteral("icon+badge"));
  // Empty and undecodable bytes: the file icon now, the badge after the frame.
  EXPECT_EQ(sheet->tileState("/pick/empty.jpg"), QStringLiteral("icon"));
  EXPECT_EQ(sheet->tileState("/pick/junk.jpg"), QStringLiteral("icon"));
  // No time has to pass, but work queued for after the frame gets its turn here.
  advance(0ms);
  EXPECT_EQ(sheet->tileState("/pick/empty.jpg"), QStringLiteral("icon+badge"));
  EXPECT_EQ(sheet->tileState("/pick/junk.jpg"), QStringLiteral("icon+badge"));
  EXPECT_TRUE(
      logged(QStringLiteral("[ATTACH-PICKER] FATAL: prepared thumbnail bytes missing for "
                            "file=empty.jpg, path=/pick/empty.jpg, thumbCuid=t-empty")));
  // The 13 is the length of "not a picture". The text expected here stops after "error=", so it
  // does not pin down the decoder's own wording.
  EXPECT_TRUE(
      logged(QStringLiteral("[ATTACH-PICKER] FATAL: prepared thumbnail decode failed for "
                            "file=junk.jpg, path=/pick/junk.jpg, thumbCuid=t-junk, "
                            "bytes=13, error=")));
  // Redraws load nothing again.
  sheet->resize(380, 800);
  sheet->_addFilePickerResults({file("other.txt")}, Mode::images);
  EXPECT_EQ(fake->requestsNamed("loadAttachmentThumbnail").size(), 2);

  // The badge's dialog names the extension.
  auto* tile = sheet->tileOf(QStringLiteral("/pick/none.jpg"));
  ASSERT_NE(tile, nullptr);
  auto* badge = tile->findChild<ThumbnailErrorBadgeW*>();
  ASSERT_NE(badge, nullptr);
  testui::KitWindow::tap(badge);
  // Gives the dialog 300 ms of virtual time to open; the same wait after OK lets it close and be
  // deleted.
  advance(300ms);
  auto* dialog = win->window->findChild<ThumbnailUnavailableDialogW*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleView()->text(), QStringLiteral("Preview unavailable"));
  EXPECT_EQ(dialog->contentView()->text(),
            QStringLiteral("A preview thumbnail could not be generated for this JPG image.\n\n"
                           "The image can still be sent."));
  dialog->okButton()->click();
  advance(300ms);
  EXPECT_EQ(win->window->findChild<ThumbnailUnavailableDialogW*>(), nullptr);
}

// With files picked it takes two closes to leave, one to ask and one to confirm. The package is
// disposed of on the confirmed close only, and later closes or the deletion must not repeat it.
TEST_F(PickerSheetTest, LeavingDisposesThePackageOnceAndSendNever) {
  // Cancel with nothing picked: closes at once, nothing to dispose.
  sheet->_handleClose();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(disposals(), 0);

  sheet->_addFilePickerResults({file("a.jpg")}, Mode::images);
  sheet->_handleClose();
  EXPECT_TRUE(sheet->isConfirmingDiscard());
  EXPECT_EQ(sheet->headerText(), QStringLiteral("Discard attachments?"));
  EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Are you sure?"));
  EXPECT_EQ(closes, 1);
  // Adding a file in between returns to the normal header.
  sheet->_addFilePickerResults({file("b.jpg")}, Mode::images);
  EXPECT_EQ(sheet->headerText(), QStringLiteral("Send Images"));
  EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
  // Adding b.jpg cancelled the earlier question, so the first of these two calls asks again and
  // only the second closes.
  sheet->_handleClose();
  sheet->_handleClose();
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(disposals(), 1);
  ASSERT_TRUE(sheet->packageId());
  EXPECT_EQ(fake->lastArgs("disposePreparedPackage").value("packageId").toString(),
            *sheet->packageId());
  EXPECT_EQ(selected.last(), false);
  // After the confirmed close, both another close and the destructor come past the disposal code.
  // The count must stay at 1.
  sheet->_handleClose();
  delete sheet;
  EXPECT_EQ(disposals(), 1) << "once, whatever follows";
}

TEST_F(PickerSheetTest, TheWindowClosingOrTheHostRemovingTheSheetDisposesOnce) {
  sheet->_addFilePickerResults({file("a.jpg")}, Mode::images);
  const std::optional<QString> package = sheet->packageId();
  ASSERT_TRUE(package);
  // The window's close button, before the app closes the worker: the package goes first.
  QCloseEvent close;
  // sendEvent() delivers at once, so the request must already be recorded when it returns. A
  // disposal put off to a later event could come too late, after the worker is closed.
  QApplication::sendEvent(win->window, &close);
  ASSERT_EQ(disposals(), 1);
  EXPECT_EQ(fake->lastArgs("disposePreparedPackage"),
            (QVariantMap{{"channelDbid", 3}, {"packageId", *package}}));
  // Clears the history so that the only report left is the one made while the sheet is deleted:
  // false, exactly once.
  selected.clear();
  delete sheet;
  EXPECT_EQ(disposals(), 1);
  EXPECT_EQ(selected, QList<bool>{false});

  // Removed by its host alone.
  auto* other = new AttachmentPickerSheetW(c, {}, {}, {}, page);
  other->_addFilePickerResults({file("b.jpg")}, Mode::images);
  delete other;
  EXPECT_EQ(disposals(), 2);
}

// Once sent, the prepared package is still needed by the send, so neither the close that follows
// nor the deletion may dispose of it.
TEST_F(PickerSheetTest, SendPassesTheSelectionAndATrimmedMessageAndNeverDisposes) {
  sheet->_addFilePickerResults({file("a.jpg"), file("b.jpg")}, Mode::images);
  sheet->_handleClose();  // the confirmation shows; Send clears it
  sheet->messageField()->setPlainText(QStringLiteral("  \n\t "));
  sheet->sendButton()->click();
  ASSERT_EQ(sends.size(), 1);
  EXPECT_EQ(sends[0].paths, (QStringList{"/pick/a.jpg", "/pick/b.jpg"}));
  EXPECT_EQ(sends[0].names, (QStringList{"a.jpg", "b.jpg"}));
  EXPECT_EQ(sends[0].text, std::nullopt) << "white space only is no message";
  // The receiver is given the same id the files were prepared under, so that it can refer to that
  // package.
  EXPECT_EQ(sends[0].packageId, sheet->packageId());
  EXPECT_EQ(sentOptions.resizeOption, MediaImageResizeOption::original);
  // Sending closes the sheet by itself, exactly once and without asking, even though the discard
  // question was showing.
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(sheet->isConfirmingDiscard());
  // Tries both ways that would normally dispose of a package, a close and the deletion, before
  // checking that no request was made.
  sheet->_handleClose();
  delete sheet;
  EXPECT_EQ(disposals(), 0);
}

// Drives Qt's own file dialog over real files, since it only accepts names that exist. Sizes of 5
// and 7 bytes make it visible that each entry got the size of its own file.
TEST_F(PickerSheetTest, TheNativePickerIsTheFileDialogAndReadsOnlySizes) {
  QTemporaryDir dir;
  for (const auto& [name, size] : {std::pair{"one.jpg", 5}, std::pair{"two.png", 7}}) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The contents are nothing but the letter x, so no picture could be recognized from them. Each
    // file closes at the end of its round, which puts the full size on disk before the dialog
    // looks.
    f.write(QByteArray(size, 'x'));
  }
  sheet->addImagesButton()->click();
  // The dialog appears only after queued events have run, which is why openPicker() is not asked
  // straight after the click.
  testui::VirtualTime::deliverPostedEvents();
  QFileDialog* dialog = sheet->openPicker();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(sheet->addImagesButton()->text(), QStringLiteral("Selecting..."));
  EXPECT_FALSE(sheet->addFilesButton()->isEnabled());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_THAT(dialog->nameFilters().join(" ").toStdString(), ::testing::HasSubstr("*.heic"));
  sheet->_pickImages();  // while one is open: ignored
  EXPECT_EQ(win->window->findChildren<QFileDialog*>().size(), 1);
  // As a person would: the folder, the names typed, Open.
  dialog->setDirectory(dir.path());
  // Several names go into this one field, each in double quotes, which is how Qt's dialog
  // separates them.
  dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
      ->setText(QStringLiteral("\"one.jpg\" \"two.png\""));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  // Open is found by its role and not by its label, which may differ with the language.
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
  }
  testui::VirtualTime::deliverPostedEvents();
  ASSERT_EQ(sheet->selection().size(), 2);
  EXPECT_EQ(sheet->selection()[0].sourcePath, dir.filePath("one.jpg"));
  EXPECT_EQ(sheet->selection()[0].size, 5);
  // Follows from the name two.png, as the bytes are not a PNG.
  EXPECT_EQ(sheet->selection()[1].mimeType, QStringLiteral("image/png"));
  EXPECT_EQ(sheet->mode(), Mode::images);
  EXPECT_EQ(sheet->addImagesButton()->text(), QStringLiteral("Add Images"));
  // An accepted dialog is forgotten at once, so the next click can open a new one.
  EXPECT_EQ(sheet->openPicker(), nullptr);

  // Cancelled: nothing changes, picking ends.
  sheet->addImagesButton()->click();
  testui::VirtualTime::deliverPostedEvents();
  ASSERT_NE(sheet->openPicker(), nullptr);
  // Rejecting must end the picking state just as accepting does; otherwise the buttons would stay
  // disabled after a cancel.
  sheet->openPicker()->reject();
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_EQ(sheet->selection().size(), 2);
  EXPECT_TRUE(sheet->addImagesButton()->isEnabled());
}

}  // namespace
}  // namespace tzm
