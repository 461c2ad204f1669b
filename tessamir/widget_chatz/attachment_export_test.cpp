// The export chooser, the type chip and the bulk export sheet over a scripted worker in virtual
// time: the chooser's one answer per choice, the card's width, what each row of the sheet shows,
// what Save and Share hand over, the options card, the busy flag and the thumbnail loads.
#include <gmock/gmock.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>

#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/attachmentz/attachment_export_content.h"
#include "tessamir/attachmentz/attachment_type_chip_w.h"
#include "tessamir/attachmentz/image_export_options_card_w.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"
#include "tessamir_core/data/attachment_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Action = AttachmentBulkExportAction;
using List = QList<std::shared_ptr<AttachmentMeta>>;

// Works the chooser, the type chip and the bulk sheet through their controls and checks what they
// show and what they hand to their callbacks. In the sheet tests open() builds the sheet and each
// answer lands in heard, while the fake worker records the thumbnail requests and can hold them
// back. The attachments are shared objects: the test, the sheet and the answers refer to the same
// ones, so a change to one is seen by the sheet at its next draw. Animations move only when a test
// advances virtual time.
std::shared_ptr<AttachmentMeta> meta(const QString& name, const QString& mime,
                                     AttachmentStatus status = AttachmentStatus::complete,
                                     qint64 size = 2048) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("f-") + name;
  m->originalName = name;
  m->mimeType = mime;
  m->sizeBytes = size;
  m->status = static_cast<qint64>(status);
  return m;
}

// The same colour gives the same bytes on each call, so a test can compare a stored thumbnail with
// a fresh jpeg().
QByteArray jpeg(QColor color = QColor(200, 40, 40)) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

TEST(AttachmentTypeChip, ScalesDownOnlyWhenAskedTo) {
  testui::KitWindow win;
  QWidget* page = win.pushPage();
  AttachmentTypeChipW wide(QStringLiteral("HEIC"), false, page);
  AttachmentTypeChipW scaled(QStringLiteral("HEIC"), true, page);
  const QSize natural = wide.sizeHint();
  for (AttachmentTypeChipW* chip : {&wide, &scaled})
    chip->resize(natural.width() / 2, natural.height());
  EXPECT_EQ(wide.drawnScale(), 1.0);
  EXPECT_NEAR(scaled.drawnScale(), 0.5, 0.02);
  // A scaling chip lets a layout squeeze it to nothing, while the other one insists on its natural
  // size.
  EXPECT_EQ(scaled.minimumSizeHint(), QSize(0, 0));
  EXPECT_EQ(wide.minimumSizeHint(), natural);
}

class ExportViewsTest : public testui::UiStoreTest {
 protected:
  ExportViewsTest() { page = win->pushPage(); }
  // The sheet goes first, in the destructor's body, while heard and the window still exist,
  // because its callback writes to heard. If a test has already deleted the sheet, the pointer is
  // null and the delete does nothing.
  ~ExportViewsTest() override { delete sheet.data(); }

  // The 7 is the channel id that the sheet sends along with its thumbnail requests. The callback
  // only records and never sets the busy flag, so several answers from one sheet can be heard.
  AttachmentBulkExportSheetW* open(const List& items, bool busy = false) {
    sheet = new AttachmentBulkExportSheetW(
        items, 7, busy,
        [this](Action action, List chosen, std::optional<AttachmentExportOptions> options) {
          heard.push_back({action, std::move(chosen), options});
        },
        page);
    sheet->setGeometry(0, 0, 380, 700);
    sheet->show();
    // Posted events are delivered before a test touches the sheet, so that work queued by showing
    // it is done.
    testui::VirtualTime::deliverPostedEvents();
    return sheet;
  }
  QCheckBox* box(int row) const { return sheet->row(row)->checkBox(); }
  void click(QWidget* w) { testui::KitWindow::tap(w); }
  // Gives the thumbnail ids in the order they were asked, with repeats kept, so a second attempt
  // shows up as a second entry.
  QStringList thumbAsks() const {
    QStringList asked;
    for (const auto& r : fake->requestsNamed("loadAttachmentThumbnail")) {
      asked << r.args.value("thumb").toString();
    }
    return asked;
  }

  struct Heard {
    Action action;
    List chosen;
    std::optional<AttachmentExportOptions> options;
  };
  QWidget* page;
  QPointer<AttachmentBulkExportSheetW> sheet;
  std::vector<Heard> heard;
};

TEST_F(ExportViewsTest, TheChooserAnswersOncePerChoiceAndNeverClosesItself) {
  // 1536 bytes are 1.5 times 1024, hence "1.5 KB" below. The tags in the title must come out as
  // plain characters.
  auto a = meta("report.pdf", "application/pdf", AttachmentStatus::complete, 1536);
  a->displayTitle = QStringLiteral("Q3 <b>report</b>");
  std::vector<AttachmentExportAction> answers;
  AttachmentExportContent content(
      a, [&](AttachmentExportResult r) { answers.push_back(r.action); }, page);
  content.show();
  EXPECT_EQ(content.titleText(), QStringLiteral("Q3 <b>report</b>"));
  EXPECT_EQ(content.sizeText(), QStringLiteral("1.5 KB"));
  EXPECT_EQ(content.shareTile()->subtitle(), QStringLiteral("Share to people and apps"));
  EXPECT_EQ(content.saveTile()->subtitle(), QStringLiteral("Choose a save location"));
  const std::vector<std::pair<QWidget*, AttachmentExportAction>> table = {
      {content.shareTile(), AttachmentExportAction::share},
      {content.saveTile(), AttachmentExportAction::saveTo},
      {content.cancelButton(), AttachmentExportAction::cancel}};
  for (const auto& [control, action] : table) {
    // Clearing before each click makes the comparison prove exactly one answer per control. The
    // content must stay visible, since closing it is left to its owner.
    answers.clear();
    click(control);
    EXPECT_EQ(answers, std::vector{action});
    EXPECT_TRUE(content.isVisible());
  }
}

TEST_F(ExportViewsTest, TheChooserCardIsAtMost360WideOr90PercentOfTheWindow) {
  for (const int windowWidth : {1200, 300}) {
    win->window->resize(windowWidth, 700);
    testui::VirtualTime::deliverPostedEvents();
    auto* card = new ChatColumnOverlayAttachmentExport(meta("a.jpg", "image/jpeg"), {}, page);
    const int shown = MediaQuery::of(card)->size.width();
    // The two limits meet at 400, where 90 percent is 360. A width of 300 gives 270, and a
    // fraction is cut off: 301 gives 270.9 and so 270. The width comes from the media query, so
    // the expectation follows the size the card itself sees.
    const int box = windowWidth > 400 ? 360 : static_cast<int>(0.9 * shown);
    card->resize(card->sizeHint().boundedTo(QSize(windowWidth, 700)));
    card->show();
    EXPECT_EQ(card->boxWidth(), box) << windowWidth;
    // The frame's room for the shadow comes out of a narrow window.
    EXPECT_LE(card->box().width(), box) << windowWidth;
    EXPECT_EQ(card->content()->geometry(), card->box());
    delete card;
  }
}

TEST_F(ExportViewsTest, RowsShowSizeStatusAndBadgeAndSaveHandsOverTheCompleteOnes) {
  auto a = meta("a.jpg", "image/jpeg");
  auto b = meta("b.png", "image/png");
  auto c = meta("c.jpg", "image/jpeg");
  auto moving = meta("big.zip", "application/zip", AttachmentStatus::transferring);
  // An empty file whose name has no extension: it has no badge to show but is still complete, so
  // it can be ticked.
  auto plain = meta("README", "application/octet-stream", AttachmentStatus::complete, 0);
  auto pdf = meta("report.pdf", "application/pdf", AttachmentStatus::complete, 5242880);
  open({a, b, c, moving, plain, pdf});
  struct Row {
    int index;
    QString detail, badge;
    bool usable, ticked;
  };
  // A status takes the place of the size while the file is not complete. 5242880 is 5 times 1024
  // times 1024, hence "5.0 MB".
  for (const Row& r : std::vector<Row>{{0, "2.0 KB", "", true, true},
                                       {3, "transferring", "", false, false},
                                       {4, "0 B", "", true, true},
                                       {5, "5.0 MB", "PDF", true, true}}) {
    EXPECT_EQ(sheet->row(r.index)->detailText(), r.detail) << r.index;
    EXPECT_EQ(sheet->row(r.index)->badgeText(), r.badge) << r.index;
    EXPECT_EQ(box(r.index)->isEnabled(), r.usable) << r.index;
    EXPECT_EQ(box(r.index)->isChecked(), r.ticked) << r.index;
  }
  // A tap on the transferring row does nothing; on a complete one it unticks.
  click(sheet->row(3));
  click(sheet->row(4));
  // Row 4 is unticked through the row and row 5 through its box, so both ways of changing the
  // selection are covered.
  click(box(5));
  EXPECT_FALSE(box(3)->isChecked());
  EXPECT_FALSE(box(4)->isChecked());
  click(sheet->saveButton());
  click(sheet->shareButton());
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].action, Action::saveTo);
  EXPECT_EQ(heard[1].action, Action::share);
  for (const Heard& h : heard) {
    // The lists are compared by pointer and in order: the sheet hands over the very objects it was
    // given, in the order of its rows.
    EXPECT_EQ(h.chosen, (List{a, b, c}));
    EXPECT_TRUE(h.options) << "images selected: the options apply to them";
  }
  // An attachment completing later is shown complete but starts unticked.
  moving->status = static_cast<qint64>(AttachmentStatus::complete);
  // The status was changed behind the sheet's back, so a draw is asked for to make it read the
  // object again.
  sheet->_redraw();
  EXPECT_TRUE(box(3)->isEnabled());
  EXPECT_FALSE(box(3)->isChecked());
}

TEST_F(ExportViewsTest, NothingTickedLeavesOnlyCancel) {
  auto a = meta("a.jpg", "image/jpeg");
  auto b = meta("b.txt", "text/plain");
  open({a, b});
  click(box(0));
  click(sheet->row(1));
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  EXPECT_FALSE(sheet->shareButton()->isEnabled());
  EXPECT_TRUE(sheet->cancelButton()->isEnabled());
  // Calls the handler directly, past the disabled button: with nothing selected it must refuse by
  // itself.
  sheet->_onExport(Action::share);
  EXPECT_TRUE(heard.empty());
  click(sheet->cancelButton());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].action, Action::cancel);
  EXPECT_TRUE(heard[0].chosen.isEmpty());
  EXPECT_FALSE(heard[0].options);
}

TEST_F(ExportViewsTest, AnImageSelectionOpensTheOptionsSaysWhatTheyCannotChangeAndHandsThemOver) {
  auto jpg = meta("a.jpg", "image/jpeg");
  auto heic = meta("IMG_1.HEIC", "image/heic");
  auto gif = meta("loop.gif", "image/gif");
  auto png = meta("shot.png", "image/png");
  auto text = meta("b.txt", "text/plain");
  open({jpg, heic, gif, png, text});
  // A click toggles, and complete rows start ticked, so this unticks the four pictures and leaves
  // only the text file.
  for (int i : {0, 1, 2, 3}) click(box(i));
  EXPECT_FALSE(sheet->optionsButton()->isEnabled()) << "no image selected";
  click(box(0));
  ASSERT_TRUE(sheet->optionsButton()->isEnabled()) << "a JPEG can be resized";
  click(sheet->optionsButton());
  EXPECT_TRUE(sheet->optionsShown());
  click(box(2));
  click(box(3));
  // Visibility is asked relative to the card, so the clip around it, which may still be opening,
  // does not affect the result.
  EXPECT_FALSE(sheet->optionsCard()->exportModeList()->isVisibleTo(sheet->optionsCard()))
      << "the mode names the format made of HEIC/HEIF only: other pictures keep theirs";
  // Before the export starts: which pictures the options leave as they are (when they ask
  // for anything).
  sheet->optionsCard()->resizeList()->activated(static_cast<int>(MediaImageResizeOption::fit1280));
  EXPECT_THAT(sheet->optionsCard()->warnings(),
              testing::Contains(ImageExportOptionsCardW::kUnchangedWarning + "loop.gif"));
  // Now the JPEG and the HEIC image only, the card closed.
  for (int i : {2, 3, 4}) click(box(i));
  click(sheet->optionsButton());
  click(box(1));
  // 200 ms is more than the 180 ms the card takes to close, so the clip must have reached zero.
  advance(200ms);
  ASSERT_TRUE(sheet->optionsButton()->isEnabled());
  EXPECT_EQ(sheet->optionsClip()->height(), 0);
  click(sheet->optionsButton());
  EXPECT_TRUE(sheet->optionsShown());
  EXPECT_FALSE(sheet->optionsCard()->expandRow()) << "not collapsible";
  EXPECT_THAT(sheet->optionsCard()->warnings(),
              testing::Contains(ImageExportOptionsCardW::kHeicWarning));
  // Halfway through the 180 ms the height lies strictly between zero and full. The next 100 ms
  // bring the total to 190, past the end.
  advance(90ms);
  const int full = sheet->optionsCard()->sizeHint().height();
  EXPECT_GT(sheet->optionsClip()->maximumHeight(), 0);
  EXPECT_LT(sheet->optionsClip()->maximumHeight(), full) << "opening over 180 ms";
  advance(100ms);
  EXPECT_EQ(sheet->optionsClip()->maximumHeight(), full);
  // A change is the sheet's value and the user's default at once.
  const bool strip = loadMediaExportSettings().stripMetadata;
  sheet->optionsCard()->stripBox()->click();
  EXPECT_EQ(loadMediaExportSettings().stripMetadata, !strip);
  EXPECT_EQ(state().settingsState.userSettings.mediaSettings->stripMetadata, !strip);
  click(sheet->saveButton());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].chosen, (List{jpg, heic}));
  ASSERT_TRUE(heard[0].options);
  EXPECT_EQ(heard[0].options->stripMetadata, !strip);
  // The size was picked before the card was closed and reopened, so this also shows that closing
  // keeps the chosen options.
  EXPECT_EQ(heard[0].options->resizeOption, MediaImageResizeOption::fit1280);
  // The images leaving the selection hide the card; the flag stays for their return.
  click(box(0));
  click(box(1));
  EXPECT_FALSE(sheet->optionsShown());
  EXPECT_TRUE(sheet->optionsOpen());
  advance(200ms);
  EXPECT_EQ(sheet->optionsClip()->maximumHeight(), 0);
  // Ticking an image again brings the card back without a press on the options button, because the
  // open flag was kept.
  click(box(1));
  EXPECT_TRUE(sheet->optionsShown());
}

TEST_F(ExportViewsTest, TheBusyFlagTurnsEveryControlOff) {
  auto heic = meta("IMG_1.HEIC", "image/heic");
  auto b = meta("b.txt", "text/plain");
  open({heic, b});
  sheet->setBusy(true);
  for (QWidget* control : std::initializer_list<QWidget*>{
           box(0), box(1), sheet->cancelButton(), sheet->optionsButton(), sheet->saveButton(),
           sheet->shareButton()}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  // The row click and the two direct calls go past the disabled buttons: the busy flag must stop
  // the handlers themselves, cancelling included.
  click(sheet->row(1));
  sheet->_toggleOptions();
  sheet->_onExport(Action::cancel);
  EXPECT_EQ(sheet->selectedAttachments().size(), 2);
  EXPECT_FALSE(sheet->optionsOpen());
  EXPECT_TRUE(heard.empty());
  sheet->setBusy(false);
  EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

TEST_F(ExportViewsTest, ThumbnailsAreAskedOnceAFailureAgainAndAnEmptyAnswerNever) {
  auto ok = meta("ok.jpg", "image/jpeg");
  ok->thumbCuid = QStringLiteral("t-ok");
  auto failing = meta("fail.jpg", "image/jpeg");
  failing->thumbCuid = QStringLiteral("t-fail");
  auto empty = meta("IMG.HEIC", "image/heic");
  empty->thumbCuid = QStringLiteral("t-empty");
  auto cached = meta("cached.jpg", "image/jpeg");
  cached->thumbCuid = QStringLiteral("t-cached");
  cached->cachedThumbnail = jpeg(Qt::blue);
  auto pending = meta("later.jpg", "image/jpeg", AttachmentStatus::pending);
  pending->thumbCuid = QStringLiteral("t-later");
  auto none = meta("nothumb.jpg", "image/jpeg");
  // The holds are taken in the order of the requests, so the first belongs to t-ok, the second to
  // t-fail and the third to t-empty.
  testui::FakeWorkerBridge::Held first = fake->hold("loadAttachmentThumbnail");
  testui::FakeWorkerBridge::Held second = fake->hold("loadAttachmentThumbnail");
  testui::FakeWorkerBridge::Held third = fake->hold("loadAttachmentThumbnail");
  open({ok, failing, empty, cached, pending, none});
  // The other three are not asked for: one already has its picture, one is still pending and one
  // has no thumbnail id.
  EXPECT_EQ(thumbAsks(), (QStringList{"t-ok", "t-fail", "t-empty"}));
  EXPECT_EQ(fake->lastArgs("loadAttachmentThumbnail").value("channelDbid").toLongLong(), 7);
  // Another draw while they are in flight asks nothing more.
  sheet->_redraw();
  EXPECT_EQ(thumbAsks().size(), 3);
  // The answers come back in another order than they were asked, so each must be matched to its
  // own attachment and not to its turn.
  second.fail("gone");
  third.release(std::optional<QByteArray>());
  first.release(std::optional<QByteArray>(jpeg()));
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_EQ(ok->cachedThumbnail, jpeg());
  EXPECT_FALSE(empty->cachedThumbnail);
  // The empty answer leaves no picture behind, so the sheet remembers by file id that it was
  // answered; without that, each draw would ask again.
  EXPECT_TRUE(sheet->hasThumbnailAnswer(empty->fileCuid));
  // The failure is asked again at the next draw (here the answers' own); the empty answer not.
  EXPECT_EQ(thumbAsks(), (QStringList{"t-ok", "t-fail", "t-empty", "t-fail"}));
  sheet->_redraw();
  EXPECT_EQ(thumbAsks().size(), 4);
  struct Lead {
    int row;
    QString kind;
  };
  // A row without a picture falls back by type: the HEIC gets a chip with its name, the other
  // images a plain icon. The failed row is left out, as its second request has just been made.
  for (const Lead& l : std::vector<Lead>{
           {0, "thumbnail"}, {2, "chip:HEIC"}, {3, "thumbnail"}, {4, "icon"}, {5, "icon"}}) {
    EXPECT_EQ(sheet->row(l.row)->leadingKind(), l.kind) << l.row;
  }
  // Grabbing the row runs its painting code with a real thumbnail in place.
  EXPECT_FALSE(sheet->row(0)->grab().isNull());
}

TEST_F(ExportViewsTest, AThumbnailAnsweredAfterTheSheetClosedChangesNothing) {
  auto a = meta("a.jpg", "image/jpeg");
  a->thumbCuid = QStringLiteral("t-a");
  testui::FakeWorkerBridge::Held held = fake->hold("loadAttachmentThumbnail");
  open({a});
  // The sheet goes while its request is still open. The attachment lives on in the test, so it can
  // be checked after the late answer arrives.
  delete sheet.data();
  held.release(std::optional<QByteArray>(jpeg()));
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_FALSE(a->cachedThumbnail) << "dropped with the sheet";
}

}  // namespace
}  // namespace tzm
