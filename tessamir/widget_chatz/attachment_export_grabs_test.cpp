// Pictures of the export views and the image viewer in both themes: the chooser card, the bulk
// sheet idle, busy and with its options open; the viewer on a picture (with dots and name bar),
// loading, failed and on the HEIC note. Saved with TZM_GRABS=1 (or when a check fails) under
// <build>/grabs/.
#include <gmock/gmock.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/attachmentz/attachment_viewer_w.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Bytes = std::optional<QByteArray>;

// Draws the export views and the viewer in a fixed series of states, once per theme, and hands
// each state to the grab helper under a light_ or dark_ name. The attachments are built in memory
// and the worker's answers are scripted, while virtual time is moved by hand past animations and
// loads, so each picture shows a chosen moment. Apart from the check that a viewer was opened,
// nothing is asserted: the pictures are the result.
QByteArray picture(QSize size, QColor a, QColor b) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, a);
  gradient.setColorAt(1, b);
  painter.fillRect(image.rect(), gradient);
  // The painter is ended before the image is encoded, so that the drawing is finished and the
  // image is no longer in use.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return bytes;
}

// The file id is made from the name, "f-report.pdf" for report.pdf, so names within one list must
// differ.
std::shared_ptr<AttachmentMeta> item(const QString& name, const QString& mime, qint64 size,
                                     AttachmentStatus s = AttachmentStatus::complete) {
  auto meta = std::make_shared<AttachmentMeta>();
  meta->fileCuid = QStringLiteral("f-") + name;
  meta->originalName = name;
  meta->mimeType = mime;
  meta->sizeBytes = size;
  meta->status = static_cast<qint64>(s);
  return meta;
}

class ExportGrabsTest : public testui::UiStoreTest {
 protected:
  void grab(const QString& tag) {
    advance(50ms);
    testui::saveGrab(win->window, theme + tag);
  }
  // A pool task may post its result to this thread, and handling that may start another task.
  // Three rounds let such a chain run through before the picture is taken.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QThreadPool::globalInstance()->waitForDone();
      testui::VirtualTime::deliverPostedEvents();
    }
  }
  QString theme;
};

TEST_F(ExportGrabsTest, TheExportViewsAndTheViewerInBothThemes) {
  // Palette, font and style sheet belong to the whole application and the applier changes them, so
  // they are kept here and put back at the end for the tests that follow.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  TzmThemeApplier applier;
  auto c = channel(2);
  win->window->resize(420, 800);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    theme = mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    // The surface colour is read after the theme is applied, so each pass gets the page colour of
    // its own theme.
    QWidget* page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    auto* card = new ChatColumnOverlayAttachmentExport(
        item("Quarterly report 2026.pdf", "application/pdf", 2400000), {}, page);
    const QSize size = card->sizeHint();
    card->setGeometry((420 - size.width()) / 2, 200, size.width(), size.height());
    card->show();
    grab(QStringLiteral("chooser_card"));

    auto photo = item("sunset.jpg", "image/jpeg", 1800000);
    photo->cachedThumbnail = picture({120, 90}, QColor(250, 140, 40), QColor(90, 40, 160));
    auto heic = item("IMG_2041.HEIC", "image/heic", 3100000);
    auto pdf = item("report.pdf", "application/pdf", 5242880);
    auto notes = item("notes", "text/plain", 900);
    auto moving = item("video.mp4", "video/mp4", 48000000, AttachmentStatus::transferring);
    QWidget* sheetPage = win->pushPage({}, KitTheme::color(ColorRole::surface));
    auto* bulk = new AttachmentBulkExportSheetW({photo, heic, pdf, notes, moving}, 2, false, {});
    auto* container = new StyledSheetContainer(bulk, 760, sheetPage);
    // Keeps the sheet's bottom edge at 780: a height of 500 puts its top at 280. It has to run
    // again after the options open, because the height has changed.
    auto place = [container] {
      const int height = container->heightFor(420, 760);
      container->setGeometry(0, 780 - height, 420, height);
    };
    place();
    // The qualified call picks the plain QWidget show(), whatever show() the container class
    // declares itself.
    container->QWidget::show();
    grab(QStringLiteral("bulk_idle"));
    bulk->_toggleOptions();
    advance(200ms);
    place();
    grab(QStringLiteral("bulk_options_open"));
    bulk->setBusy(true);
    grab(QStringLiteral("bulk_busy"));

    QWidget* chatPage = win->pushPage({}, KitTheme::color(ColorRole::surface));
    QList<std::shared_ptr<AttachmentMeta>> images{
        item("beach.jpg", "image/jpeg", 820000), item("IMG_3.HEIC", "image/jpeg", 2100000),
        item("broken.jpg", "image/jpeg", 12000), item("later.jpg", "image/jpeg", 640000)};
    images[0]->displayTitle = QStringLiteral("Beach at dusk, from the pier");
    QByteArray heicBytes = QByteArray::fromHex("00000018") + "ftypheic" + QByteArray(12, '\0');
    // The answers are used in the order given: the real picture first, then the short HEIC bytes,
    // which hold no picture to draw.
    fake->answer("loadAttachmentFile",
                 Bytes(picture({1200, 800}, QColor(40, 90, 200), QColor(240, 200, 120))));
    fake->answer("loadAttachmentFile", Bytes(heicBytes));
    AttachmentViewerW::show(chatPage, c, images, 0);
    advance(200ms);
    settle();
    auto* viewer = win->window->findChild<AttachmentViewerW*>();
    ASSERT_NE(viewer, nullptr);
    grab(QStringLiteral("viewer_image"));
    // The hold is set before the viewer moves on, so a later picture's request stays open and the
    // loading state can be taken; releasing it with an empty optional gives the failed state.
    testui::FakeWorkerBridge::Held loading = fake->hold("loadAttachmentFile");
    viewer->gallery()->jumpTo(1);
    advance(300ms);
    settle();
    grab(QStringLiteral("viewer_heic_note"));
    viewer->gallery()->jumpTo(2);
    advance(300ms);
    grab(QStringLiteral("viewer_loading"));
    loading.release(Bytes());
    advance(50ms);
    grab(QStringLiteral("viewer_failed"));
    // The viewer is closed and given time to go, so that the next pass finds its own viewer and
    // not this one.
    viewer->_close();
    advance(300ms);
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
