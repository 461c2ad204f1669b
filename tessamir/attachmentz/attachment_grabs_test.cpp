// Pictures of the attachment sheets in both themes, framed as the chat column frames them:
// the picker empty, with pictures, with files, with a file too large, confirming the discard;
// the options card collapsed and open; the progress sheet sending, failed and complete.
// Saved with TZM_GRABS=1 (or when a check fails) under <build>/grabs/.
#include <gmock/gmock.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/attachmentz/image_export_options_card_w.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Prepared = std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>;

// A small one-colour JPG, encoded in memory. It serves as a thumbnail the picker can really
// decode, and the colour tells the tiles apart in the picture.
QByteArray picture(QColor color) {
  QImage image(96, 72, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// Sets only the fields this test varies and leaves the rest at their defaults. The status is
// stored as a number, hence the cast.
std::shared_ptr<AttachmentMeta> item(const QString& name, qint64 size, AttachmentStatus s) {
  auto meta = std::make_shared<AttachmentMeta>();
  meta->originalName = name;
  meta->sizeBytes = size;
  meta->status = static_cast<qint64>(s);
  return meta;
}

// Each picture takes two steps: frame() puts a sheet on a fresh page, then grab() saves the
// window. `theme` must be set before grab(), as it forms the start of the file name.
class AttachmentGrabsTest : public testui::UiStoreTest {
 protected:
  // The sheet in the column's frame on a page of the theme's surface, shown.
  QWidget* frame(QWidget* sheet) {
    QWidget* page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    // The container is sized by hand, 420 wide and 760 high, so the pictures do not depend on a
    // chat column's layout.
    auto* container = new StyledSheetContainer(sheet, 760, page);
    container->setGeometry(0, 20, 420, 760);
    // The qualified call uses QWidget's plain show(), whatever the container offers under that
    // name.
    container->QWidget::show();
    advance(50ms);
    return page;
  }
  // Lets 50 ms of virtual time pass so pending layout and painting are done, then saves the window
  // under a name such as "light_picker_empty".
  void grab(const QString& tag) {
    advance(50ms);
    testui::saveGrab(win->window, theme + tag);
  }
  QString theme;
};

TEST_F(AttachmentGrabsTest, TheSheetsInBothThemes) {
  // Palette, font and style sheet belong to the whole application, and the theme applier may
  // change them. They are kept here and put back at the end so that tests run later in this
  // process see the original look.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  TzmThemeApplier applier;
  auto c = channel(2);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    theme = mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    auto* picker = new AttachmentPickerSheetW(c, {}, {}, {});
    frame(picker);
    grab(QStringLiteral("picker_empty"));

    QList<QVariantMap> items;
    QList<PickedFile> files;
    const QList<QColor> colors{QColor(220, 80, 60), QColor(60, 140, 220), QColor(90, 180, 90),
                               QColor(230, 190, 60)};
    // Sizes grow from 150000 to 1410000 bytes. The fourth picture gets a null thumbCuid and no
    // queued thumbnail, so the grab also shows a tile without a preview next to three with one.
    for (int i = 0; i < 4; ++i) {
      const QString path = QStringLiteral("/pics/photo") + QString::number(i) + ".jpg";
      files.append({path, QFileInfo(path).fileName(), 150000 + i * 420000});
      items.append({{"sourcePath", path}, {"thumbCuid", i == 3 ? QVariant() : QVariant("t")}});
      if (i < 3) fake->answer("loadAttachmentThumbnail", std::optional<QByteArray>(picture(colors[i])));
    }
    // Queued before the files are added, because adding them is what sends the request this
    // answers.
    fake->answer("prepareAttachments", Prepared(true, QString(), items, std::nullopt));
    picker->_addFilePickerResults(files, AttachmentPickerMode::images);
    advance(16ms);
    EXPECT_EQ(picker->tileState("/pics/photo0.jpg"), QStringLiteral("image"));
    grab(QStringLiteral("picker_images"));
    picker->optionsCard()->setExpanded(true);
    grab(QStringLiteral("picker_card_open"));
    // With pictures selected the first close only asks for confirmation, and that state is what
    // the next grab shows.
    picker->_handleClose();
    grab(QStringLiteral("picker_confirm_discard"));

    // A new picker is needed because the first one holds images and stays in that mode while it
    // does.
    auto* filesPicker = new AttachmentPickerSheetW(c, {}, {}, {});
    frame(filesPicker);
    filesPicker->_addFilePickerResults({{"/d/report.pdf", "report.pdf", 2400000},
                                        {"/d/budget.xlsx", "budget.xlsx", 88000},
                                        {"/d/a very long archive name of the year.zip",
                                         "a very long archive name of the year.zip", 9100000},
                                        {"/d/notes.txt", "notes.txt", 900}},
                                       AttachmentPickerMode::files);
    grab(QStringLiteral("picker_files"));
    // 150000000 bytes is more than the 100 MB allowed for one file, so Send must turn off although
    // the four files before it are fine.
    filesPicker->_addFilePickerResults({{"/d/movie.mkv", "movie.mkv", 150000000}},
                                       AttachmentPickerMode::files);
    EXPECT_FALSE(filesPicker->sendButton()->isEnabled());
    grab(QStringLiteral("picker_too_large"));

    auto* card = new ImageExportOptionsCardW(MediaImageExportMode::hybridOriginalPlusJpg, true,
                                             MediaImageResizeOption::fit1280, {}, true, true);
    QWidget* cardPage = win->pushPage({}, KitTheme::color(ColorRole::surface));
    // Changing a widget's parent hides it, so show() has to follow.
    card->setParent(cardPage);
    card->setGeometry(20, 20, 380, card->sizeHint().height());
    card->show();
    grab(QStringLiteral("card_collapsed"));
    card->setExpanded(true);
    // Expanding raises the height the card asks for. No layout manages it here, so its geometry is
    // set again or the opened part would be cut off.
    card->setGeometry(20, 20, 380, card->sizeHint().height());
    grab(QStringLiteral("card_open"));

    const QString key = QStringLiteral("transfer");
    auto list = std::make_shared<MsgDataAttachments>(QList<std::shared_ptr<AttachmentMeta>>{
        item("photo0.jpg", 300000, AttachmentStatus::pending),
        item("photo1.jpg", 500000, AttachmentStatus::pending),
        item("report.pdf", 1200000, AttachmentStatus::pending)});
    // The progress is stored before the sheet is built so that its first frame already has it:
    // 600000 of 2000000 bytes, 30 percent. The total equals the three item sizes, 300000 + 500000
    // + 1200000.
    c->updateAttachmentTransferProgress(key, 600000, 2000000, 1, QStringLiteral("Sending..."));
    auto* progress = new AttachmentProgressSheetW(c, list, key, true, {}, {}, {}, [] {});
    frame(progress);
    grab(QStringLiteral("progress_sending"));
    // One file done and two pending gives the failed picture a mix of states.
    list->items[0]->status = static_cast<qint64>(AttachmentStatus::complete);
    c->updateAttachmentTransferProgress(key, 600000, 2000000, 3, QStringLiteral("Upload failed"));
    // The sheet has to be told that the progress changed. The title is checked with no time
    // passing in between, so it must be updated within this call.
    state().appStateNotify->notify();
    EXPECT_EQ(progress->titleLabel()->text(), QStringLiteral("Send Failed"));
    grab(QStringLiteral("progress_failed"));
    c->updateAttachmentTransferProgress(key, 2000000, 2000000, 2, QStringLiteral("Sent"));
    state().appStateNotify->notify();
    EXPECT_EQ(progress->titleLabel()->text(), QStringLiteral("Send Complete"));
    grab(QStringLiteral("progress_complete"));
    // The dark pass uses the same channel and key, so the finished transfer is removed before it
    // begins.
    c->clearAttachmentTransferProgress(key);
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
