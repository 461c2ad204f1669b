// Pictures of the attachment bubble in both themes: every state of the bubble (loading, the ring
// with and without a percentage, a failed transfer, both "No attachments", a failed load), grids
// of one, two and three columns, file rows in each status and tiles in each status. Saved with
// TZM_GRABS=1 (or when a check fails) under <build>/grabs/.
#include <gmock/gmock.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "tessamir/attachmentz/chat_attachment_file_row_w.h"
#include "tessamir/attachmentz/chat_attachment_thumbnail_w.h"
#include "tessamir/attachmentz/chat_attachment_w.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "testing/ui/grabs.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using List = QList<std::shared_ptr<AttachmentMeta>>;
using S = AttachmentStatus;

// Draws a diagonal gradient from a to b and returns it as JPEG bytes, the encoded form in which a
// record holds its cached thumbnail.
QByteArray picture(QSize size, QColor a, QColor b) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, a);
  gradient.setColorAt(1, b);
  painter.fillRect(image.rect(), gradient);
  // Drawing ends before the image is encoded, so no painter is still open on it when save() reads
  // the pixels.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return bytes;
}

// The id is made from the name, so two items with the same name also share their fileCuid. The
// status goes in as a number because the record stores it that way.
std::shared_ptr<AttachmentMeta> item(const QString& name, const QString& mime, S s = S::complete,
                                     qint64 size = 184'000) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("f-") + name;
  m->originalName = name;
  m->mimeType = mime;
  m->sizeBytes = size;
  m->status = static_cast<qint64>(s);
  return m;
}

// An image record that carries its thumbnail already, so a tile takes the bytes at once and asks
// the worker for nothing. The colours repeat after five, so photo(5) looks like photo(0); i must
// not be negative, as it indexes the list. The picture is 160 x 120, so a square tile has to crop
// it.
std::shared_ptr<AttachmentMeta> photo(int i, S s = S::complete) {
  static const QList<QPair<QColor, QColor>> colors{{QColor(250, 140, 40), QColor(90, 40, 160)},
                                                   {QColor(30, 140, 90), QColor(220, 230, 120)},
                                                   {QColor(30, 90, 200), QColor(240, 240, 255)},
                                                   {QColor(200, 60, 90), QColor(250, 200, 60)},
                                                   {QColor(60, 60, 60), QColor(200, 200, 200)}};
  auto m = item(QStringLiteral("photo%1.jpg").arg(i), "image/jpeg", s);
  m->thumbCuid = QStringLiteral("t%1").arg(i);
  const auto& c = colors[i % colors.size()];
  m->cachedThumbnail = picture({160, 120}, c.first, c.second);
  return m;
}

// Widgets are stacked on the current page: y is the top of the next one, and newPage() must run
// before the first add() because page starts as null. The stamp grows with each message, so no two
// share a time.
class AttachmentBubbleGrabsTest : public testui::UiStoreTest {
 protected:
  static constexpr int kWidth = 420;

  // A null list stands for attachments not loaded yet, an empty one for a message that has none.
  // The flag picks the sender, and so whether the bubble is the user's own.
  std::shared_ptr<MsgDataUI> msg(std::shared_ptr<MsgDataAttachments> list, bool me = false,
                                 const QString& text = {}) {
    auto m = message(text, me ? QString::fromLatin1(kMe) : QStringLiteral("u1"), ++stamp,
                     MsgType::attachment);
    m->attachments = std::move(list);
    return m;
  }
  // Stacks a bubble under the previous ones on the current page.
  void add(QWidget* w, int height = -1) {
    // setParent() hides a widget, so the show() below is needed. Without a given height the widget
    // is asked for its height at 420 pixels: one of height 100 placed at 8 moves y on to 112.
    w->setParent(page);
    const int h = height > 0 ? height : w->heightForWidth(kWidth);
    w->setGeometry(0, y, kWidth, h);
    w->show();
    y += h + 4;
  }
  void newPage() {
    page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    y = 8;
  }
  void grab(const QString& tag) {
    // Time passes first and posted events are delivered after it, so updates posted by timers that
    // ran out are in the picture too.
    advance(120ms);
    testui::VirtualTime::deliverPostedEvents();
    testui::saveGrab(win->window, theme + tag);
  }

  QWidget* page = nullptr;
  int y = 0;
  qint64 stamp = 1'700'000'000'000;
  QString theme;
};

TEST_F(AttachmentBubbleGrabsTest, EveryBubbleTileAndRowStateInBothThemes) {
  // The look belongs to the whole application and the applier changes it, so it is kept here and
  // put back at the end for the tests that follow.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  TzmThemeApplier applier;
  auto c = channel(2);
  win->window->resize(kWidth, 980);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    theme = mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    // The bubble's own states.
    newPage();
    // Held before the first bubble is built, so its load stays open and the picture shows it
    // loading.
    testui::FakeWorkerBridge::Held held = fake->hold("loadAttachments");
    add(new ChatAttachmentW(msg(nullptr), c, {}, {}));
    auto pending = std::make_shared<MsgDataAttachments>(
        List{item("a.txt", "text/plain", S::pending), item("b.txt", "text/plain", S::pending)});
    auto ring = msg(pending, true);
    // The transfer id links the message to its progress in the channel. Both themes use the same
    // channel, so the theme is part of the id and the second pass does not meet the progress of
    // the first.
    ring->msgData.content2 = QStringLiteral("t-ring") + theme;
    // A total of 0 gives nothing to divide by, which is the ring without a percentage.
    c->updateAttachmentTransferProgress(*ring->msgData.content2, 0, 0, 0, QString());
    add(new ChatAttachmentW(ring, c, {}, {}));
    auto percent = msg(pending, true);
    percent->msgData.content2 = QStringLiteral("t-percent") + theme;
    // 3 of 8 gives a share of 0.375, the ring with a percentage and its own caption.
    c->updateAttachmentTransferProgress(*percent->msgData.content2, 3, 8, 1,
                                        QStringLiteral("Sending..."));
    add(new ChatAttachmentW(percent, c, {}, {}));
    // With one file failed and the other complete nothing is still moving, so the failure shows; a
    // file still under way would hide it.
    add(new ChatAttachmentW(msg(std::make_shared<MsgDataAttachments>(
                                List{item("x.pdf", "application/pdf", S::error),
                                     item("y.pdf", "application/pdf", S::complete)})),
                            c, {}, {}));
    add(new ChatAttachmentW(msg(std::make_shared<MsgDataAttachments>()), c, {}, {}));
    // From here on a load answers with null, which the next bubble meets; the one after it has no
    // channel at all.
    fake->answer("loadAttachments", std::shared_ptr<MsgDataAttachments>());
    add(new ChatAttachmentW(msg(nullptr, true), c, {}, {}));
    add(new ChatAttachmentW(msg(nullptr), nullptr, {}, {}));
    grab(QStringLiteral("bubble_states"));
    // Released after the picture is taken, so the first bubble's load does not stay open into the
    // next page.
    held.release(std::shared_ptr<MsgDataAttachments>());

    // Grids of one, two and three columns, one with its text.
    newPage();
    add(new ChatAttachmentW(msg(std::make_shared<MsgDataAttachments>(List{photo(0)}), true,
                                QStringLiteral("The view from the pier")),
                            c, {}, {}));
    add(new ChatAttachmentW(
        msg(std::make_shared<MsgDataAttachments>(List{photo(1), photo(2), photo(3), photo(4)})), c,
        {}, {}));
    grab(QStringLiteral("grid_one_two"));
    newPage();
    // Five is the smallest number of images that gets three columns.
    List five;
    for (int i = 0; i < 5; ++i) five << photo(i);
    add(new ChatAttachmentW(msg(std::make_shared<MsgDataAttachments>(five), false,
                                QStringLiteral("Five from the weekend")),
                            c, {}, {}));
    grab(QStringLiteral("grid_three"));

    // File rows in a bubble, then each status alone.
    newPage();
    auto notes = item("notes.txt", "text/plain", S::complete, 900);
    // Set before the bubble is built, so the text row finds its content when it loads the preview.
    fake->answer("loadAttachmentFile",
                 std::optional<QByteArray>("Meeting notes\n\nAgenda:\n1. Relays\n2. Exports\n"));
    // One photo among documents makes the list mixed, so it too is shown as a row and not in a
    // grid.
    add(new ChatAttachmentW(
        msg(std::make_shared<MsgDataAttachments>(List{
                notes, item("report.pdf", "application/pdf", S::complete, 2'400'000), photo(2)}),
            false, QStringLiteral("Documents for Friday")),
        c, {}, {}));
    // These rows are built without a bubble, because a bubble with pending or transferring files
    // shows progress in place of its rows.
    for (S s : {S::pending, S::transferring, S::error, S::expired}) {
      auto* row = new ChatAttachmentFileRowW(
          item(QStringLiteral("status-%1.zip").arg(int(s)), "application/zip", s), msg(nullptr), c,
          {});
      add(row);
    }
    grab(QStringLiteral("rows"));

    // Tiles: each status, a missing thumbnail (chip and badge) and one that cannot be drawn.
    newPage();
    int x = 8;
    int rowY = 8;
    // Places tiles 128 apart and wraps when the next would pass the right edge: x runs 8, 136,
    // 264, and at 392 the tile would end at 512, beyond 420, so three fit in a row.
    auto tileAt = [&](std::shared_ptr<AttachmentMeta> m) {
      // The callback does nothing useful but is not empty, and a complete tile shows its export
      // button only when it has one.
      auto* t = new ChatAttachmentThumbnailW(
          m, c, {m}, 0,
          [](std::shared_ptr<AttachmentMeta>) { return OneShot<AttachmentExportResult>(); }, page);
      t->setGeometry(x, rowY, 120, 120);
      t->show();
      x += 128;
      if (x + 120 > kWidth) {
        x = 8;
        rowY += 128;
      }
    };
    for (S s : {S::complete, S::pending, S::transferring, S::error, S::expired}) {
      tileAt(photo(int(s), s));
    }
    // Complete, an image, and without thumbCuid or cached bytes: the load ends without a worker
    // call and marks the thumbnail as missing.
    auto missing = item("noThumb.heic", "image/heic");
    tileAt(missing);
    auto broken = item("broken.png", "image/png");
    // The bytes exist but cannot be decoded, so the tile tries at its own size, then once more
    // raw, and ends with the broken picture icon.
    broken->cachedThumbnail = QByteArray("not a picture");
    tileAt(broken);
    // Gives the delayed load of the missing tile and the queued second decode of the broken one
    // time to run before the grab.
    advance(100ms);
    grab(QStringLiteral("tiles"));
  }
  // Puts back what was kept at the start of the test.
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
