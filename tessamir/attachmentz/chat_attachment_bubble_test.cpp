// The attachment bubble, its image tiles and file rows over a scripted worker in virtual time:
// when the list and the thumbnails are asked for, what a tile shows in each state, the single
// export through the real file dialogs with the temporary copy deleted on every path, and the
// opening of received files.
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/attachmentz/attachment_hand_off.h"
#include "tessamir/attachmentz/attachment_single_export.h"
#include "tessamir/attachmentz/attachment_viewer_w.h"
#include "tessamir/attachmentz/chat_attachment_file_row_w.h"
#include "tessamir/attachmentz/chat_attachment_thumbnail_w.h"
#include "tessamir/attachmentz/chat_attachment_w.h"
#include "tessamir/attachmentz/thumbnail_error_badge_w.h"
#include "tessamir/ui_utilz/attachment_file_name.h"
#include "tessamir/ui_utilz/temp_file_cleanup.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using List = QList<std::shared_ptr<AttachmentMeta>>;
using Bytes = std::optional<QByteArray>;
using Action = AttachmentExportAction;

// A plain one-coloured picture encoded by Qt itself, so the code under test gets bytes it can
// really decode.
QByteArray png(QSize size = {200, 150}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(30, 140, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A JPEG whose frame header declares `width` × `height` pixels, without the pixels.
QByteArray jpegDeclaring(int width, int height) {
  QByteArray b = QByteArray::fromHex("ffd8ffc0000b08");
  // Height comes before width, each as two bytes with the high one first: 600 is written as 02 58.
  b.append(char(height >> 8)).append(char(height & 0xff));
  b.append(char(width >> 8)).append(char(width & 0xff));
  b.append(QByteArray::fromHex("01011100ffd9"));
  return b;
}

// The ids are derived from the name, so tests can predict them: "a.jpg" gives "file-a.jpg" and
// "thumb-a.jpg". A type outside image/ gets no thumbnail id. Two calls with the same name give
// separate objects for the same file id.
std::shared_ptr<AttachmentMeta> meta(const QString& name, const QString& mime,
                                     AttachmentStatus status = AttachmentStatus::complete) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("file-") + name;
  m->thumbCuid = mime.startsWith(QLatin1String("image/"))
                     ? std::optional(QStringLiteral("thumb-") + name)
                     : std::nullopt;
  m->originalName = name;
  m->mimeType = mime;
  m->sizeBytes = 2048;
  m->status = static_cast<qint64>(status);
  return m;
}

// Stands in for the system's file opener. It keeps the paths it was handed; setting `answer` to
// false plays a system on which nothing opens the file.
struct RecordingOpener {
  QStringList opened;
  bool answer = true;
};

// Gives each test a page to place widgets on, channel 3 and a temporary folder for the worker's
// copies. The hooks it sets are static and capture the fixture or a test's locals, so the
// destructor must clear them before the next test runs.
class AttachmentBubbleTest : public testui::UiStoreTest {
 protected:
  AttachmentBubbleTest() {
    page = win->pushPage();
    c = channel(3);
    // exportsAs writes into this folder directly, so it has to exist first.
    QDir().mkpath(tempFolder());
    AttachmentSingleExport::openHook() = [this](const QString& path) {
      opener.opened << path;
      return opener.answer;
    };
  }
  ~AttachmentBubbleTest() override {
    // Open dialogs are rejected first, so that an export still waiting for an answer ends while
    // the fixture is alive.
    for (QFileDialog* d : dialogs()) d->reject();
    AttachmentSingleExport::openHook() = {};
    AttachmentHandOff::shareHook() = {};
    AttachmentHandOff::openFolderHook() = {};
    // Deletions that are still scheduled run now instead of reaching into the next test.
    TempFileCleanup::runAllNow();
  }

  template <class W>
  W* place(W* w, QSize size = {300, 300}) {
    // The parent is set before showing, which makes the widget part of the page and not a window
    // of its own. The posted events are delivered so that layout and first requests have happened
    // on return.
    w->setParent(page);
    w->setGeometry(QRect(QPoint(0, 0), size));
    w->show();
    testui::VirtualTime::deliverPostedEvents();
    return w;
  }
  // The tile is given a list holding just its own attachment, at index 0, which is what the viewer
  // opened from it will show.
  ChatAttachmentThumbnailW* tile(std::shared_ptr<AttachmentMeta> m,
                                 rowoptions::ShowAttachmentExport exportCallback = {}) {
    return place(new ChatAttachmentThumbnailW(m, c, {m}, 0, std::move(exportCallback)),
                 QSize(140, 140));
  }
  // The row needs a message to belong to; its text is empty and its time fixed, as the tests look
  // at the attachment alone.
  ChatAttachmentFileRowW* row(std::shared_ptr<AttachmentMeta> m,
                              rowoptions::ShowAttachmentExport exportCallback = {}) {
    auto msg = message(QString(), QStringLiteral("u1"), 5000, MsgType::attachment);
    return place(new ChatAttachmentFileRowW(m, msg, c, std::move(exportCallback)), QSize(320, 160));
  }
  // The export chooser answering at once with `action`; counts its calls.
  rowoptions::ShowAttachmentExport chooser(Action action) {
    return [this, action](std::shared_ptr<AttachmentMeta>) {
      ++chooserCalls;
      // The answer is set before it is returned, so the export goes on without a chooser on
      // screen.
      OneShot<AttachmentExportResult> answer;
      answer.set(AttachmentExportResult{action});
      return answer;
    };
  }
  QString tempFolder() const { return temp.filePath(QStringLiteral("worker-tmp")); }
  // The worker's next temporary copy: a file holding `bytes`.
  QString exportsAs(const QString& name, const QByteArray& bytes) {
    // The running number keeps copies of the same name apart: the first "notes.txt" becomes
    // "1_notes.txt", the next "2_notes.txt".
    const QString path = tempFolder() + QStringLiteral("/") + QString::number(++exports) +
                         QStringLiteral("_") + name;
    // The file is a local, so it is flushed and closed on return, before the code under test can
    // read it.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    fake->answer("exportAttachmentToTemp", std::optional<QString>(path));
    return path;
  }
  QList<QFileDialog*> dialogs() const {
    // Hidden dialogs are listed too, which is why answerDialog filters by visibility.
    return win->window ? win->window->findChildren<QFileDialog*>() : QList<QFileDialog*>();
  }
  // The one open dialog answered with `path` (none: cancelled); its title.
  QString answerDialog(const std::optional<QString>& path) {
    testui::VirtualTime::deliverPostedEvents();
    QList<QFileDialog*> open;
    for (QFileDialog* d : dialogs()) {
      if (d->isVisible()) open << d;
    }
    EXPECT_EQ(open.size(), 1);
    // The failed expectation does not stop a helper, so it returns an empty title, and a caller
    // comparing the title fails as well.
    if (open.size() != 1) return {};
    QFileDialog* d = open.first();
    const QString title = d->windowTitle();
    // These are the object names inside Qt's own file dialog, so this works with the dialog drawn
    // by Qt and not with a native one.
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!edit || !buttons) return title;
    // Read before the field is overwritten, so a test can check the name the dialog suggested.
    proposed = edit->text();
    if (!path) {
      buttons->button(QDialogButtonBox::Cancel)->click();
    } else {
      // A folder dialog is moved into the folder and its name field emptied, so the folder itself
      // is the answer. A file dialog gets the parent folder and the name apart: "/x/a.txt" becomes
      // "/x" and "a.txt".
      const bool folder = d->fileMode() == QFileDialog::Directory;
      d->setDirectory(folder ? *path : QFileInfo(*path).absolutePath());
      edit->setText(folder ? QString() : QFileInfo(*path).fileName());
      // Found by role, because the accepting button differs with the dialog's mode.
      for (QAbstractButton* b : buttons->buttons()) {
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
      }
    }
    testui::VirtualTime::deliverPostedEvents();
    return title;
  }
  // One round is not enough for a chain of waits, as each resumed step may post the next. The
  // three rounds move virtual time by 3 ms in all, which matters next to the 80 ms thumbnail
  // delay.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      testui::VirtualTime::deliverPostedEvents();
      advance(1ms);
    }
  }
  // A null point stands for the centre. QPoint(0, 0) is null too, so the very corner cannot be
  // clicked through this helper.
  static void click(QWidget* w, QPoint at = {}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    testui::VirtualTime::deliverPostedEvents();
  }
  // Null when no viewer is open, which is how a tile that ignores taps is checked.
  AttachmentViewerW* viewer() const { return win->window->findChild<AttachmentViewerW*>(); }

  QWidget* page;
  std::shared_ptr<ChannelStateUI> c;
  RecordingOpener opener;
  int exports = 0;
  int chooserCalls = 0;
  QString proposed;
};

// ---- the bubble

TEST_F(AttachmentBubbleTest, TheListIsAskedOnceAndEachChangeRuleReloadsOnce) {
  // The timestamp doubles as the key of the list request, which is compared further down.
  auto msg = message(QStringLiteral("hello"), QStringLiteral("u1"), 1'700'000'000'123,
                     MsgType::attachment);
  c->addMessage(msg);
  auto first = std::make_shared<MsgDataAttachments>(
      List{meta("a.pdf", "application/pdf"), meta("b.txt", "text/plain")});
  // The answer is held back, so the loading state can be seen and a second rebuild can happen
  // while the request is out.
  testui::FakeWorkerBridge::Held held = fake->hold("loadAttachments");
  auto* bubble = place(new ChatAttachmentW(msg, c, {}, {}), QSize(400, 300));
  EXPECT_EQ(bubble->content(), bubblerules::BubbleContent::loading);
  // A second rebuild while the answer is out asks nothing more.
  bubble->refresh();
  held.release(first);
  settle();
  auto asked = [this] { return fake->requestsNamed("loadAttachments").size(); };
  ASSERT_EQ(asked(), 1);
  EXPECT_EQ(fake->lastArgs("loadAttachments").value("key").toLongLong(), 1'700'000'000'123);
  // Compares pointers: the message must hold the very list the worker returned, not a copy.
  EXPECT_EQ(msg->attachments, first) << "kept on the message";
  EXPECT_EQ(bubble->content(), bubblerules::BubbleContent::rows);
  EXPECT_EQ(bubble->rows().size(), 2);
  ASSERT_NE(bubble->messageText(), nullptr);

  bubble->refresh();
  EXPECT_EQ(asked(), 1) << "nothing changed";

  // Another list object on the message is adopted without asking.
  auto second = std::make_shared<MsgDataAttachments>(List{meta("c.pdf", "application/pdf")});
  msg->attachments = second;
  bubble->refresh();
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(bubble->shownList(), second);

  // The worker's notice drops the cached list: asked again once.
  fake->answer("loadAttachments", first);
  // The notice names its message by channel and timestamp, so both are taken from the objects in
  // use.
  UIAttachmentReceivedCmd push;
  push.channel = c->dbid;
  push.key = msg->timestampMs();
  AppActionsUI::procUIAttachmentReceived(push);
  EXPECT_EQ(msg->attachments, nullptr);
  bubble->refresh();
  settle();
  EXPECT_EQ(asked(), 2);
  EXPECT_EQ(bubble->shownList(), first);
  bubble->refresh();

  // A new timestamp asks again although a list is cached.
  msg->msgData.timestampMs += 5;
  msg->attachments.reset();
  fake->answer("loadAttachments", second);
  bubble->refresh();
  settle();
  EXPECT_EQ(asked(), 3);
  EXPECT_EQ(bubble->shownList(), second);
}

TEST_F(AttachmentBubbleTest, MissingAndEmptyListsAndTheProgressView) {
  // No list at all: the error look; an empty one: the outline look; no chat space: the failure.
  auto none = message(QString(), QStringLiteral("u1"), 2000, MsgType::attachment);
  // A null list and a list with no entries give the same words; the error look is what tells them
  // apart.
  fake->answer("loadAttachments", std::shared_ptr<MsgDataAttachments>());
  auto* a = place(new ChatAttachmentW(none, c, {}, {}), QSize(400, 200));
  settle();
  EXPECT_EQ(a->statusText(), QStringLiteral("No attachments"));
  EXPECT_TRUE(a->statusIsError());
  auto empty = message(QString(), QStringLiteral("u1"), 2001, MsgType::attachment);
  empty->attachments = std::make_shared<MsgDataAttachments>();
  auto* b = place(new ChatAttachmentW(empty, c, {}, {}), QSize(400, 200));
  EXPECT_EQ(b->statusText(), QStringLiteral("No attachments"));
  EXPECT_FALSE(b->statusIsError());
  auto* d = place(new ChatAttachmentW(none, nullptr, {}, {}), QSize(400, 200));
  settle();
  EXPECT_EQ(d->statusText(), QStringLiteral("Failed to load attachments"));
  EXPECT_TRUE(logged("[ATTACH-W] Failed to load attachments: "));

  // Two pending files under a record without bytes: the ring without value, the count line; a
  // tap hands the list, the transfer id and the message to the sheet.
  auto sending =
      message(QStringLiteral("two"), QString::fromLatin1(kMe), 2002, MsgType::attachment);
  // This id ties the message to the progress record made below; without the match the bubble would
  // find no progress.
  sending->msgData.content2 = QStringLiteral("transfer-1");
  sending->attachments = std::make_shared<MsgDataAttachments>(
      List{meta("x.txt", "text/plain", AttachmentStatus::pending),
           meta("y.txt", "text/plain", AttachmentStatus::pending)});
  // A total of 0 leaves nothing to compute a percentage from, so the first text is expected empty.
  c->updateAttachmentTransferProgress(QStringLiteral("transfer-1"), 0, 0, 0, QString());
  std::optional<QString> key;
  int opened = 0;
  // Captures by reference, so the callback must not be run after this test's locals are gone. The
  // two comparisons inside check identity: the sheet gets the message's own list and the message
  // itself.
  rowoptions::ShowAttachmentProgress show = [&](std::shared_ptr<MsgDataAttachments> list,
                                                std::optional<QString> k,
                                                std::shared_ptr<MsgDataUI> m) {
    ++opened;
    key = k;
    EXPECT_EQ(list, sending->attachments);
    EXPECT_EQ(m, sending);
  };
  auto* p = place(new ChatAttachmentW(sending, c, QVariant::fromValue(show), {}), QSize(400, 300));
  EXPECT_EQ(p->progressTexts(), (QStringList{"", "2 files", "Tap for details"}));
  // Aimed at the bubble and not at the widget's centre, since the bubble need not fill the widget.
  click(p, p->bubbleRect().center());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(key, QStringLiteral("transfer-1"));

  // 3 of 4 gives the 75% expected below, and the text of the record takes the place of the file
  // count.
  c->updateAttachmentTransferProgress(QStringLiteral("transfer-1"), 3, 4, 1,
                                      QStringLiteral("Sending..."));
  p->refresh();
  EXPECT_EQ(p->progressTexts(), (QStringList{"75%", "Sending...", "Tap for details"}));
  // Without a callback the tap only logs.
  auto* q = place(new ChatAttachmentW(sending, c, {}, {}), QSize(400, 300));
  click(q, q->bubbleRect().center());
  EXPECT_TRUE(logged("[ATTACH-W] No onShowProgress callback - cannot show progress sheet"));
}

TEST_F(AttachmentBubbleTest, GridColumnsAndEdgesAsTheBubbleLaysThemOut) {
  // One image fills a single column, four make a 2 x 2 square and five go into three columns.
  // These are the sizes at which the column count changes its rule.
  for (int n : {1, 4, 5}) {
    List images;
    for (int i = 0; i < n; ++i) images << meta(QStringLiteral("p%1.jpg").arg(i), "image/jpeg");
    auto msg = message(QString(), QStringLiteral("u1"), 3000 + n, MsgType::attachment);
    msg->attachments = std::make_shared<MsgDataAttachments>(images);
    auto* b = place(new ChatAttachmentW(msg, c, {}, {}), QSize(400, 800));
    ASSERT_EQ(b->tiles().size(), n);
    const int columns = n == 1 ? 1 : n == 4 ? 2 : 3;
    EXPECT_EQ(b->gridColumns(), columns);
    // The field is the content less its 8-pixel margins.
    const int field = b->tiles()[columns - 1]->geometry().right() - b->tiles()[0]->x() + 1;
    // The gaps are taken off before dividing: a field of 300 with 3 columns gives (300 - 16) / 3 =
    // 94. The comparison allows 1 pixel for rounding.
    const int edge = (field - (columns - 1) * 8) / columns;
    EXPECT_NEAR(b->tileEdge(), edge, 1) << n;
    EXPECT_EQ(b->tiles()[0]->width(), b->tiles()[0]->height());
    // On a widget 400 wide the bubble may take at most 360.
    EXPECT_LE(b->bubbleRect().width(), 400 * 0.9);
  }
}

// ---- tiles

TEST_F(AttachmentBubbleTest, TwoStatusChangesWithin80MsAskOneThumbnail) {
  // Each status change restarts the 80 ms delay. The changes come at 30 and 60 ms; 79 ms after the
  // second nothing has been asked, 2 ms later the one request is out. A delay counted from the
  // first build would already have fired at 80.
  fake->answerAlways("loadAttachmentThumbnail", Bytes(png()));
  auto m = meta("a.jpg", "image/jpeg", AttachmentStatus::pending);
  auto* t = tile(m);
  advance(30ms);
  // A copy per status, so that the object the tile already holds keeps its old status and the
  // change can be told.
  auto moving = std::make_shared<AttachmentMeta>(*m);
  moving->status = static_cast<qint64>(AttachmentStatus::transferring);
  t->setAttachment(moving, {moving});
  advance(30ms);
  auto done = std::make_shared<AttachmentMeta>(*m);
  done->status = static_cast<qint64>(AttachmentStatus::complete);
  t->setAttachment(done, {done});
  advance(79ms);
  EXPECT_EQ(fake->requestsNamed("loadAttachmentThumbnail").size(), 0);
  advance(2ms);
  settle();
  ASSERT_EQ(fake->requestsNamed("loadAttachmentThumbnail").size(), 1);
  EXPECT_EQ(fake->lastArgs("loadAttachmentThumbnail").value("thumb").toString(),
            QStringLiteral("thumb-a.jpg"));
  EXPECT_EQ(t->imageKind(), QStringLiteral("thumbnail"));
  // The bytes are cached on the record the tile held last, which is why the next tile is built
  // from `done` and not from `m`.
  EXPECT_TRUE(done->cachedThumbnail.has_value());
  // Another tile of the same attachment takes the cached bytes at once.
  auto* again = tile(done);
  // Checked without moving time, so the picture cannot have come from a delayed request.
  EXPECT_EQ(again->imageKind(), QStringLiteral("thumbnail"));
  EXPECT_EQ(fake->requestsNamed("loadAttachmentThumbnail").size(), 1);
  // A tile removed before its timer asks nothing.
  auto* gone = tile(meta("b.jpg", "image/jpeg"));
  delete gone;
  // Well past the 80 ms, so a timer that outlived its tile would show up as a second request.
  advance(200ms);
  EXPECT_EQ(fake->requestsNamed("loadAttachmentThumbnail").size(), 1);
}

TEST_F(AttachmentBubbleTest, ACompleteImageWithoutThumbnailShowsItsChipAndBadgeAndStillOpens) {
  // Opening the viewer loads the full file, so that request needs an answer although no thumbnail
  // is ever asked for.
  fake->answerAlways("loadAttachmentFile", Bytes(png()));
  auto m = meta("holiday.jpg", "image/jpeg");
  // An image type normally brings a thumbnail id; taking it away gives a finished image whose
  // thumbnail was not made.
  m->thumbCuid.reset();
  auto* t = tile(m, chooser(Action::cancel));
  advance(100ms);
  settle();
  EXPECT_EQ(fake->requestsNamed("loadAttachmentThumbnail").size(), 0);
  EXPECT_EQ(t->imageKind(), QStringLiteral("chip:JPG"));
  EXPECT_TRUE(t->thumbnailMissing());
  EXPECT_TRUE(t->badge()->isVisible());
  EXPECT_TRUE(t->exportButton()->isVisible());
  EXPECT_TRUE(
      logged("[THUMB-W] ⚠ THUMBNAIL MISSING for completed image: fileCuid=file-holiday.jpg"));
  click(t);
  // Long enough for the viewer's fade-in of 160 ms.
  advance(300ms);
  ASSERT_NE(viewer(), nullptr);
  // The viewer must receive the tile's own record, compared by pointer.
  EXPECT_EQ(viewer()->attachments().first(), m);
}

TEST_F(AttachmentBubbleTest, APendingTileIsDarkInertAndHasNoExportButton) {
  auto m = meta("wait.jpg", "image/jpeg", AttachmentStatus::pending);
  // A chooser is supplied so that the missing export button is due to the pending state and not to
  // a missing callback.
  auto* t = tile(m, chooser(Action::share));
  advance(100ms);
  settle();
  EXPECT_EQ(t->statusMark(), QStringLiteral("clock"));
  EXPECT_FALSE(t->exportButton()->isVisible());
  EXPECT_FALSE(t->badge()->isVisible());
  // The same click opens the viewer on a complete tile, so a viewer that stays null shows the
  // pending one is inert.
  click(t);
  advance(300ms);
  EXPECT_EQ(viewer(), nullptr);
  // The darkening shows in the picture, and goes with the state (the tile's face is kept
  // between frames, so a stale one would still be dark).
  const QImage shot = t->grab().toImage();
  EXPECT_LT(qGray(shot.pixel(10, 10)), 128);
  // The same name gives the same file id, so the tile sees the same file with a new status.
  auto done = meta("wait.jpg", "image/jpeg", AttachmentStatus::complete);
  t->setAttachment(done, {done});
  // settle moves time by 3 ms, less than the 80 ms thumbnail delay, so the bare surface colour is
  // still what the picture shows.
  settle();
  EXPECT_NEAR(qGray(t->grab().toImage().pixel(10, 10)),
              qGray(KitTheme::color(ColorRole::surfaceContainerHighest).rgb()), 3);
}

TEST_F(AttachmentBubbleTest, AHugeDeclaredThumbnailGivesTheIconNotExhaustedMemory) {
  // The header claims a huge picture with no pixels behind it. The tile has to end on the broken
  // icon instead of reserving memory for the claimed size.
  fake->answer("loadAttachmentThumbnail", Bytes(jpegDeclaring(100'000, 100'000)));
  auto* t = tile(meta("big.jpg", "image/jpeg"));
  advance(100ms);
  settle();
  // Another round of time and events, because a failed decode is tried once more before the tile
  // gives up, as the log line says.
  advance(20ms);
  settle();
  EXPECT_EQ(t->imageKind(), QStringLiteral("broken"));
  EXPECT_TRUE(logged("[THUMB-W] Thumbnail decode failed after raw retry."));
}

TEST_F(AttachmentBubbleTest, TileLogLinesEscapeControlCharactersInNames) {
  // meta builds the file id from the name, so the line break gets into the id as well. Without a
  // thumbnail id the tile logs its missing-thumbnail line, which prints that id.
  auto m = meta(QStringLiteral("evil\n[ERROR] forged.jpg"), "image/jpeg");
  m->thumbCuid.reset();
  tile(m);
  advance(100ms);
  settle();
  // Joined with line breaks, so the check also finds a name that was split over two log entries.
  const QString lines = Zlog::logList().join(QLatin1Char('\n'));
  EXPECT_FALSE(lines.contains(QStringLiteral("\n[ERROR] forged")));
}

// ---- single export

TEST_F(AttachmentBubbleTest, ASaveIntoAFolderHoldingTheNameNumbersTheCopyAndSaysSo) {
  const QString folder = temp.filePath(QStringLiteral("Downloads"));
  QDir().mkpath(folder);
  // The name is already taken in the target folder, so the export must pick "photo (1).jpg" and
  // leave this file's place alone.
  QFile taken(folder + QStringLiteral("/photo.jpg"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("older");
  taken.close();
  const QString tmp = exportsAs("photo.jpg", "new bytes");
  auto* t = tile(meta("photo.jpg", "image/jpeg"), chooser(Action::saveTo));
  click(t->exportButton());
  settle();
  // Checked while the folder dialog is still open: the tile counts as exporting until the answer
  // is dealt with, and again after the save to see that the state is cleared.
  EXPECT_TRUE(t->isExporting());
  EXPECT_EQ(answerDialog(folder), QStringLiteral("Save"));
  settle();
  QFile saved(folder + QStringLiteral("/photo (1).jpg"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("new bytes"));
  EXPECT_THAT(alerts(), testing::Contains(QStringLiteral("[INFO] Saved to ") + folder +
                                          QStringLiteral("/photo (1).jpg")));
  // The temporary copy has to go after a successful save too, not just on failure.
  EXPECT_FALSE(QFileInfo::exists(tmp));
  EXPECT_FALSE(t->isExporting());
}

TEST_F(AttachmentBubbleTest, CancellingTheFolderChooserAndThenTheSaveDialogSavesNothing) {
  const QString tmp = exportsAs("a_b_c.pdf", "pdf");
  // The name holds both kinds of slash. The title shows it as it is, while the suggested file name
  // has each of them replaced by an underscore, so it cannot point into another folder.
  auto* r = row(meta(QStringLiteral("a/b\\c.pdf"), "application/pdf"), chooser(Action::saveTo));
  click(r->shareButton());
  settle();
  // Cancelling the folder dialog does not end the export; a save dialog for the single file
  // follows, and cancelling that one does.
  EXPECT_EQ(answerDialog(std::nullopt), QStringLiteral("Save"));
  settle();
  EXPECT_EQ(answerDialog(std::nullopt), QStringLiteral("Save a/b\\c.pdf"));
  EXPECT_EQ(proposed, QStringLiteral("a_b_c.pdf")) << "a plain file name";
  settle();
  EXPECT_FALSE(QFileInfo::exists(tmp));
  EXPECT_TRUE(logged("[FILE-ROW] Deleted temp file: "));
  EXPECT_TRUE(alerts().filter(QStringLiteral("Saved")).isEmpty());
}

// A folder that cannot take the file: nothing is written anywhere, the person reads why. Names
// typed in quotes made the toolkit's dialog answer with the first of them alone (a save into "/"
// once): now the typed text is the answer and is refused.
TEST_F(AttachmentBubbleTest, ASaveIntoAFolderThatCannotTakeItWritesNothingAndSaysWhy) {
  const QString first = temp.filePath(QStringLiteral("first"));
  QDir().mkpath(first);
  const QString tmp = exportsAs("note-typed.txt", "secret bytes");
  auto* t = tile(meta("note-typed.txt", "text/plain"), chooser(Action::saveTo));
  click(t->exportButton());
  settle();
  // Answered by hand, as answerDialog would clear the name field for a folder, and the typed text
  // is the point here.
  QFileDialog* d = dialogs().isEmpty() ? nullptr : dialogs().last();
  ASSERT_NE(d, nullptr);
  // Relative names resolve against this folder, so a mistaken save to the second name would land
  // in "tmp" below it, which is checked further down.
  d->setDirectory(temp.path());
  const QString typed = "\"" + first + "\" \"tmp\"";
  d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
  auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
  }
  settle();
  settle();
  EXPECT_THAT(alerts(), testing::Contains("[ERR ] The folder \"" + typed +
                                          "\" does not exist: choose an existing folder."));
  // Neither of the two quoted places may receive the file, and the temporary copy has to be gone
  // as well.
  EXPECT_TRUE(QDir(first).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("tmp/note-typed.txt"))));
  EXPECT_FALSE(QFileInfo::exists(tmp));
  EXPECT_TRUE(alerts().filter(QStringLiteral("Saved")).isEmpty());

  // The checks on the other places a dialog or a typed path can give.
  const QString file = temp.filePath(QStringLiteral("plain.txt"));
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QString missing = temp.filePath(QStringLiteral("gone"));
  const QString locked = temp.filePath(QStringLiteral("locked"));
  QDir().mkpath(locked);
  // The owner may read and enter the folder but not write to it.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // The expected result for this folder depends on who runs the test, so it is measured and not
  // assumed.
  const bool asRoot = QFileInfo(locked).isWritable();  // root writes anywhere
  // Each case pairs a folder with the message it must give; no message means the folder can be
  // used. The relative path is refused as not existing.
  const struct {
    QString folder;
    std::optional<QString> problem;
  } cases[] = {
      {missing, "The folder \"" + missing + "\" does not exist: choose an existing folder."},
      {QStringLiteral("relative/dir"),
       QStringLiteral("The folder \"relative/dir\" does not exist: choose an existing folder.")},
      {file, "\"" + file + "\" is not a folder: choose a folder."},
      {locked, asRoot ? std::nullopt
                      : std::optional<QString>("The folder \"" + locked +
                                               "\" cannot be written to: choose a folder you "
                                               "may save in.")},
      {temp.path(), std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(AttachmentFileName::folderProblem(k.folder), k.problem);
  EXPECT_EQ(AttachmentFileName::fileProblem(QStringLiteral("\"a\" \"b\"")),
            QStringLiteral("\"\"a\" \"b\"\" is not a place to save to: choose a file in the "
                           "dialog."));
  // For a file in a missing folder the folder's own message is passed on, so both checks speak
  // with one voice.
  EXPECT_EQ(AttachmentFileName::fileProblem(missing + QStringLiteral("/x.txt")),
            AttachmentFileName::folderProblem(missing));
  EXPECT_EQ(AttachmentFileName::fileProblem(temp.filePath(QStringLiteral("x.txt"))), std::nullopt);
  // Write permission is given back so that the temporary folder can be cleaned up.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
}

// Shared through the clipboard: the person is told, may open the copy's folder, and the copy stays
// for as long as the clipboard offers it, the bubble gone or not; then it goes.
TEST_F(AttachmentBubbleTest, ASharedCopyLivesWhileTheClipboardOffersIt) {
  QStringList folders;
  // Replaces the real file manager; the fixture's destructor clears this hook, which refers to the
  // local list.
  AttachmentHandOff::openFolderHook() = [&](const QString& folder) {
    folders << folder;
    return true;
  };
  const QString tmp = exportsAs("photo.jpg", "jpg");
  auto* t = tile(meta("photo.jpg", "image/jpeg"), chooser(Action::share));
  click(t->exportButton());
  settle();
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_NE(clipboard->mimeData(), nullptr);
  // The clipboard carries the address of the temporary copy and not its content, so deleting the
  // copy early would leave a paste with nothing to read.
  EXPECT_EQ(clipboard->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(tmp)});
  auto* told = win->root->findChild<NoYesDialogW*>();
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->messageView()->text(), AttachmentHandOff::sharedText(1));
  EXPECT_TRUE(told->messageView()->text().startsWith(
      QStringLiteral("Copied 1 file to the clipboard: paste into a file manager")));
  EXPECT_EQ(told->yesButton()->text(), QStringLiteral("Show in folder"));
  told->yesButton()->click();
  settle();
  // The folder shown is the one holding the copy.
  EXPECT_EQ(folders, QStringList{QFileInfo(tmp).absolutePath()});

  // The tile is removed first, so the copy's lifetime cannot hang on the widget that made it.
  delete t;
  // Far beyond the minute after which an opened file's copy is deleted, so a shared copy under
  // that same rule would be gone.
  advance(10min);
  EXPECT_TRUE(QFileInfo::exists(tmp)) << "a paste later still finds it";
  // New clipboard content replaces the offered file, and that is the signal to delete the copy.
  clipboard->setText(QStringLiteral("something else"));
  settle();
  EXPECT_FALSE(QFileInfo::exists(tmp));
}

TEST_F(AttachmentBubbleTest, ARowsFailedShareAndAMissingCallbackStillRemoveTheCopy) {
  // The exception plays a system without a way to share. The export has to turn it into an alert
  // and still delete the copy.
  AttachmentHandOff::shareHook() = [](const QStringList&, const QString&) {
    throw std::runtime_error("no share target");
  };
  const QString tmp = exportsAs("notes.txt", "text");
  // A text row loads the file for its preview as soon as it is built, so this request needs an
  // answer for both rows.
  fake->answerAlways("loadAttachmentFile", Bytes("text"));
  auto* r = row(meta("notes.txt", "text/plain"), chooser(Action::share));
  click(r->shareButton());
  settle();
  EXPECT_THAT(alerts(), testing::Contains(QStringLiteral("[ERR ] Share failed")));
  EXPECT_FALSE(QFileInfo::exists(tmp));

  const QString second = exportsAs("notes.txt", "text");
  // Without a callback nobody can be asked what to do, so the export stops with a log line after
  // the copy was made, and the copy must not stay behind.
  auto* bare = row(meta("notes.txt", "text/plain"));
  click(bare->shareButton());
  settle();
  EXPECT_TRUE(logged("[FILE-ROW] No onShowExport callback — cannot show export overlay"));
  EXPECT_FALSE(QFileInfo::exists(second));

  // An answer without a path means the worker made no copy, so there is nothing to delete and the
  // person gets an alert.
  fake->answer("exportAttachmentToTemp", std::optional<QString>());
  click(bare->shareButton());
  settle();
  EXPECT_THAT(alerts(), testing::Contains(QStringLiteral("[ERR ] Failed to export file")));
}

// ---- file rows

TEST_F(AttachmentBubbleTest, ATapOpensHarmlessFilesAndSendsProgramsToTheChooser) {
  const QString pdf = exportsAs("report.pdf", "%PDF");
  auto* r = row(meta("report.pdf", "application/pdf"), chooser(Action::cancel));
  click(r);
  settle();
  EXPECT_EQ(opener.opened, QStringList{pdf});
  EXPECT_EQ(chooserCalls, 0);
  // Masks two bits and expects neither: the owner cannot run the copy and other users cannot read
  // it.
  EXPECT_EQ(QFileInfo(pdf).permissions() & (QFileDevice::ExeOwner | QFileDevice::ReadOther),
            QFileDevice::Permissions());
  // The opened program needs the file for a while, so the copy is deleted after a delay and not
  // right after opening.
  advance(60s);
  EXPECT_FALSE(QFileInfo::exists(pdf));

  // The upper-case name shows that case does not matter, and "photo.jpg.exe" that the last
  // extension counts. The type is the same neutral one for each, so the name decides.
  for (const char* name : {"run.sh", "a.desktop", "SETUP.EXE", "x.js", "photo.jpg.exe"}) {
    opener.opened.clear();
    const QString path = exportsAs(QString::fromUtf8(name), "#!");
    auto* bad =
        row(meta(QString::fromUtf8(name), "application/octet-stream"), chooser(Action::cancel));
    // Compared with the count before the click, because the counter runs on through the loop.
    const int before = chooserCalls;
    click(bad);
    settle();
    EXPECT_TRUE(opener.opened.isEmpty()) << name;
    EXPECT_EQ(chooserCalls, before + 1) << name;
    EXPECT_FALSE(QFileInfo::exists(path)) << name;
  }
  // No extension, but an executable type.
  opener.opened.clear();
  // The literal is split because a hex escape takes as many hex digits as follow, and the E would
  // be read as one.
  exportsAs("tool",
            "\x7f"
            "ELF");
  click(row(meta("tool", "application/x-executable"), chooser(Action::cancel)));
  settle();
  EXPECT_TRUE(opener.opened.isEmpty());

  // Nothing opens it: the chooser follows.
  opener.answer = false;
  const QString odd = exportsAs("data.xyz", "?");
  const int before = chooserCalls;
  click(row(meta("data.xyz", "application/octet-stream"), chooser(Action::cancel)));
  settle();
  EXPECT_EQ(chooserCalls, before + 1);
  EXPECT_FALSE(QFileInfo::exists(odd));
}

TEST_F(AttachmentBubbleTest, TextPreviewsInEachState) {
  // Surrounding blanks are trimmed and inner line breaks kept. A file of blanks alone has been
  // read but has nothing to show; an empty file and a missing answer share the other text.
  const struct {
    Bytes bytes;
    QString shown;
  } cases[] = {
      {Bytes(QByteArray("  Meeting notes\nAgenda  ")), QStringLiteral("Meeting notes\nAgenda")},
      {Bytes(QByteArray(" \n\t ")), QStringLiteral("No preview available")},
      {Bytes(QByteArray()), QStringLiteral("Preview unavailable")},
      {Bytes(), QStringLiteral("Preview unavailable")},
  };
  for (const auto& k : cases) {
    // Held before the row is built, because the row asks at once; otherwise the loading text could
    // not be seen.
    testui::FakeWorkerBridge::Held held = fake->hold("loadAttachmentFile");
    auto* r = row(meta("notes.txt", "text/plain"));
    EXPECT_EQ(r->previewShown(), QStringLiteral("Loading preview..."));
    held.release(k.bytes);
    settle();
    EXPECT_EQ(r->previewShown(), k.shown);
  }
  // The preview never reaches the log.
  EXPECT_FALSE(logged(QStringLiteral("Meeting notes")));
  // A row built while the file still moves shows no preview and asks nothing.
  const auto asked = fake->requestsNamed("loadAttachmentFile").size();
  auto* moving = row(meta("later.txt", "text/plain", AttachmentStatus::transferring));
  settle();
  EXPECT_EQ(moving->previewShown(), QStringLiteral("No preview available"));
  EXPECT_EQ(moving->statusMark(), QStringLiteral("spinner"));
  EXPECT_EQ(fake->requestsNamed("loadAttachmentFile").size(), asked);
}

}  // namespace
}  // namespace tzm
