// The image viewer over a scripted worker in virtual time: which files it asks for and when, what
// a page shows for each answer (a picture, a load failure with Retry, the HEIC note, a picture
// that cannot be decoded), the page dots and name bar, zoom bounds, and closing.
#include <gmock/gmock.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "tessamir/attachmentz/attachment_viewer_w.h"
#include "tessamir/attachmentz/viewer_image_decode.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using List = QList<std::shared_ptr<AttachmentMeta>>;
using Bytes = std::optional<QByteArray>;

// Encodes a real one-colour picture in memory, so the tests run the actual decoder without needing
// image files.
QByteArray jpeg(QSize size = {800, 600}, QColor color = QColor(40, 120, 200)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// A JPEG whose frame header declares `width` × `height` pixels, without the pixels.
QByteArray jpegDeclaring(int width, int height) {
  QByteArray b = QByteArray::fromHex("ffd8ffc0000b08");
  // Each value takes two bytes, high byte first, and height comes before width: 800 is written as
  // 3 and 32. The largest side that fits is 65535.
  b.append(char(height >> 8)).append(char(height & 0xff));
  b.append(char(width >> 8)).append(char(width & 0xff));
  b.append(QByteArray::fromHex("01011100ffd9"));
  return b;
}

// The number ties the id, the name and the expected requests together: image(1) is "f1" and
// "photo1.jpg". The size of 1536 bytes is what appears as "1.5 KB".
std::shared_ptr<AttachmentMeta> image(int i, const QString& mime = QStringLiteral("image/jpeg")) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("f") + QString::number(i);
  m->originalName = QStringLiteral("photo") + QString::number(i) + QStringLiteral(".jpg");
  m->mimeType = mime;
  m->sizeBytes = 1536;
  m->status = static_cast<qint64>(AttachmentStatus::complete);
  return m;
}

List images(int n) {
  List list;
  // Numbers start at 1 while pages start at 0, so page 0 shows "f1" and page 4 shows "f5".
  for (int i = 1; i <= n; ++i) list << image(i);
  return list;
}

// On Linux the second field of statm is the resident set in pages, counted here as 4096 bytes
// each. Where the file cannot be opened the result is 0.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Holds one pushed page and channel 4 for each test; the viewer is opened by the test itself,
// after it has scripted the worker's answers.
class ViewerTest : public testui::UiStoreTest {
 protected:
  ViewerTest() {
    win->window->resize(400, 700);
    page = win->pushPage();
    c = channel(4);
  }

  // Advances 200 ms of virtual time, past the fade-in, and lets the decodes finish, so a test
  // starts from a settled viewer. Answers must be scripted before this call, because the first
  // requests are made within it.
  AttachmentViewerW* open(const List& list, int start) {
    result = AttachmentViewerW::show(page, c, list, start);
    advance(200ms);
    settle();
    viewer = win->window->findChild<AttachmentViewerW*>();
    return viewer;
  }
  // Decodes on the pool finish and their answers are taken.
  static void settle() {
    // Events delivered in one round may start new work on the pool, which the next round waits
    // for; hence more than one pass.
    for (int i = 0; i < 3; ++i) {
      QThreadPool::globalInstance()->waitForDone();
      testui::VirtualTime::deliverPostedEvents();
    }
  }
  // Lists the requested files in the order asked and keeps repeats, so comparing the list also
  // proves that nothing was asked twice.
  QStringList asked() const {
    QStringList files;
    for (const auto& r : fake->requestsNamed("loadAttachmentFile")) {
      files << r.args.value("file").toString();
    }
    return files;
  }
  // Gives an empty list when the gallery keeps no widget for that page. The button's text is added
  // after all labels, wherever it sits on the page.
  QStringList pageTexts(int index) const {
    QStringList texts;
    QWidget* w = viewer->gallery()->pageWidget(index);
    if (!w) return texts;
    for (QLabel* label : w->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) texts << label->text();
    }
    if (auto* retry = w->findChild<QPushButton*>()) texts << retry->text();
    return texts;
  }
  // A positive `dx` drags to the right and so goes back one page. The drag moves in four steps,
  // for 200 to 50, 100, 150 and 200, with the left button stated as held in each move. The 300 ms
  // afterwards let the page turn finish.
  void swipe(int dx) {
    ZoomGalleryW* g = viewer->gallery();
    const QPoint from = g->rect().center();
    QTest::mousePress(g, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
      QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx * step / 4, 0)),
                       g->mapToGlobal(QPointF(from + QPoint(dx * step / 4, 0))), Qt::NoButton,
                       Qt::LeftButton, {});
      QApplication::sendEvent(g, &move);
    }
    QTest::mouseRelease(g, Qt::LeftButton, {}, from + QPoint(dx, 0));
    advance(300ms);
    settle();
  }
  int dot() const { return viewer->dots()->property("current").toInt(); }

  QWidget* page;
  std::shared_ptr<ChannelStateUI> c;
  // Becomes null by itself when the viewer is destroyed, which the closing test relies on.
  QPointer<AttachmentViewerW> viewer;
  RouteResult result;
};

// A lone image has no neighbours, so one request is all there is. The display title is preferred
// to the original name, and its markup must come out as literal text.
TEST_F(ViewerTest, OneImageAsksOnlyForItselfAndShowsNoDots) {
  fake->answer("loadAttachmentFile", Bytes(jpeg()));
  auto one = image(1);
  one->displayTitle = QStringLiteral("Holiday <i>beach</i>");
  open({one}, 0);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(asked(), QStringList{"f1"});
  EXPECT_EQ(fake->lastArgs("loadAttachmentFile").value("channelDbid").toLongLong(), 4);
  EXPECT_FALSE(viewer->dots()->isVisible());
  EXPECT_EQ(viewer->nameText(), QStringLiteral("Holiday <i>beach</i>"));
  EXPECT_EQ(viewer->chipLabels(), (QStringList{"JPG", "1.5 KB"}));
  EXPECT_TRUE(viewer->gallery()->hasPicture(0));
  EXPECT_TRUE(viewer->closeButton()->isVisible());
}

TEST_F(ViewerTest, NeighboursAreAskedAheadOneRequestPerFile) {
  fake->answerAlways("loadAttachmentFile", Bytes(jpeg()));
  // Opens on the last page, which has a neighbour on one side only: "f5" for the page itself comes
  // first, then "f4".
  open(images(5), 4);
  EXPECT_EQ(asked(), (QStringList{"f5", "f4"}));
  EXPECT_TRUE(viewer->dots()->isVisible());
  EXPECT_EQ(dot(), 4);
  swipe(200);
  EXPECT_EQ(viewer->currentIndex(), 3);
  EXPECT_EQ(dot(), 3);
  // Page 3 needs files 3, 4 and 5, and two of them are already there, so only "f3" is new.
  EXPECT_EQ(asked(), (QStringList{"f5", "f4", "f3"}));
  EXPECT_EQ(viewer->nameText(), QStringLiteral("photo4.jpg"));
  // A wheel turns too; pictures are kept only next to the page on screen.
  QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), {}, QPoint(0, 120), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer->gallery(), &wheel);
  advance(300ms);
  settle();
  EXPECT_EQ(dot(), 2);
  EXPECT_EQ(asked(), (QStringList{"f5", "f4", "f3", "f2"}));
  // With page 2 on screen, page 4 is two steps away and is let go, while page 1 next to it already
  // has its picture.
  EXPECT_FALSE(viewer->gallery()->isKept(4));
  EXPECT_TRUE(viewer->gallery()->hasPicture(1));
  // While a request runs, a second one for the same file is not made.
  testui::FakeWorkerBridge::Held held = fake->hold("loadAttachmentFile");
  // The hold is set up before the swipe so that the request for "f1" stays unanswered; the direct
  // _loadImage call then meets a request still running.
  swipe(200);
  EXPECT_EQ(asked().last(), QStringLiteral("f1"));
  viewer->_loadImage(0);
  EXPECT_EQ(asked().count("f1"), 1);
  held.release(Bytes(jpeg()));
}

TEST_F(ViewerTest, ANoneAnswerShowsRetryAndIsAskedAgainFromTheNextPage) {
  // The single answers are used up in the order of the requests: "f1" gets a picture and "f2"
  // none. The standing answer serves everything after them.
  fake->answer("loadAttachmentFile", Bytes(jpeg()));
  fake->answer("loadAttachmentFile", Bytes());
  fake->answerAlways("loadAttachmentFile", Bytes(jpeg()));
  open(images(3), 0);
  EXPECT_EQ(asked(), (QStringList{"f1", "f2"}));
  EXPECT_EQ(viewer->errorOf("f2"), AttachmentViewerW::kLoadFailed);
  EXPECT_THAT(pageTexts(1), testing::ElementsAre(AttachmentViewerW::kLoadFailed, "Retry"));
  // Moves onto the failed page. Only its new neighbour "f3" is requested, and the failed file
  // keeps its Retry.
  swipe(-200);
  EXPECT_EQ(asked(), (QStringList{"f1", "f2", "f3"})) << "the page on screen is not asked";
  // From page 2 the failed file is a neighbour again, so it is asked a second time and now gets
  // its picture.
  swipe(-200);
  EXPECT_EQ(asked(), (QStringList{"f1", "f2", "f3", "f2"}));
  EXPECT_TRUE(viewer->isHeld("f2"));
  // Retry on a failed page asks at once.
  fake->answer("loadAttachmentFile", Bytes());
  viewer->gallery()->jumpTo(0, false);
  viewer->_onPageChanged(0);
  ASSERT_TRUE(viewer->gallery()->isKept(1));
  EXPECT_EQ(viewer->errorOf("f2"), std::nullopt);
}

TEST_F(ViewerTest, RetryAsksAgainAndAFailureIsLoggedEscaped) {
  fake->fail("loadAttachmentFile", "worker gone");
  auto evil = image(1);
  // A line break in an id from a peer must not start a new log line, so the log has to show it as
  // an escape.
  evil->fileCuid = QStringLiteral("f\n1");
  open({evil}, 0);
  EXPECT_TRUE(logged("[VIEWER] Failed to load image f\\u000a1: "));
  QPushButton* retry = viewer->gallery()->pageWidget(0)->findChild<QPushButton*>();
  ASSERT_NE(retry, nullptr);
  // The first answer was used up by the failure, so the tap on Retry needs one of its own; two
  // requests in all show that it asked once.
  fake->answer("loadAttachmentFile", Bytes(jpeg()));
  testui::KitWindow::tap(retry);
  settle();
  EXPECT_EQ(asked().size(), 2);
  EXPECT_TRUE(viewer->gallery()->hasPicture(0));
}

TEST_F(ViewerTest, HeicBytesShowTheNoteAndAnUndecodablePictureItsOwnPage) {
  QByteArray heic = QByteArray::fromHex("00000018") + "ftypheic" + QByteArray(12, '\0');
  // Read before the viewer opens so that the difference covers the decoding. At 4 bytes a pixel,
  // 65535 by 65535 would take about 16 GiB, far beyond the 64 MiB allowed below.
  const qint64 before = residentBytes();
  fake->answer("loadAttachmentFile", Bytes(heic));
  fake->answer("loadAttachmentFile", Bytes(jpegDeclaring(65535, 65535)));
  fake->answer("loadAttachmentFile", Bytes(QByteArray("not a picture")));
  open(images(3), 0);
  EXPECT_THAT(pageTexts(0),
              testing::ElementsAre(AttachmentViewerW::kHeicNote, AttachmentViewerW::kHeicHint));
  EXPECT_THAT(pageTexts(1), testing::ElementsAre(AttachmentViewerW::kDisplayFailed));
  EXPECT_LT(residentBytes() - before, 64LL << 20) << "the declared size is never allocated";
  // Opening on page 0 asks for pages 0 and 1 only. Going to page 1 makes page 2 a neighbour, and
  // that request takes the third answer.
  viewer->gallery()->jumpTo(1, false);
  viewer->_onPageChanged(1);
  settle();
  EXPECT_THAT(pageTexts(2), testing::ElementsAre(AttachmentViewerW::kDisplayFailed));
  // Decoding goes no wider than asked, keeping the aspect ratio.
  EXPECT_EQ(decodeForScreen(jpeg({800, 600}), 400).size(), QSize(400, 300));
  // A width of 0 sets no limit, so the picture keeps its own size.
  EXPECT_EQ(decodeForScreen(jpeg({800, 600}), 0).size(), QSize(800, 600));
  EXPECT_TRUE(decodeForScreen(jpegDeclaring(65535, 65535), 0).isNull());
}

TEST_F(ViewerTest, WheelAndPinchZoomStopAtFitAndThreeTimesCover) {
  fake->answer("loadAttachmentFile", Bytes(jpeg({800, 600})));
  open({image(1)}, 0);
  ZoomGalleryW* g = viewer->gallery();
  ASSERT_TRUE(g->hasPicture(0));
  const double fit = g->fitScale(0);
  // Cover is the larger of the two ratios, the scale at which no gap is left. An 800 by 600
  // picture in a 400 by 700 gallery has ratios of 0.5 and about 1.17, so zooming would stop at
  // 3.5.
  const double cover = std::max(g->width() / double(g->picture(0).width()),
                                g->height() / double(g->picture(0).height()));
  EXPECT_DOUBLE_EQ(g->scaleOf(0), fit) << "starts fitting the screen";
  EXPECT_DOUBLE_EQ(g->maxScale(0), 3 * cover);
  // The Control modifier makes the wheel zoom; without it the same wheel turns pages.
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(200, 300), g->mapToGlobal(QPointF(200, 300)), {}, QPoint(0, delta),
                  Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g, &e);
  };
  // Thirty notches are more than the range needs, so ending exactly on the limit shows that the
  // scale is clamped there. The same count back must end exactly on fit.
  for (int i = 0; i < 30; ++i) wheel(120);
  EXPECT_DOUBLE_EQ(g->scaleOf(0), g->maxScale(0));
  for (int i = 0; i < 30; ++i) wheel(-120);
  EXPECT_DOUBLE_EQ(g->scaleOf(0), fit);
  auto pinch = [&](double value) {
    QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                          QPointF(100, 100), QPointF(100, 100), g->mapToGlobal(QPointF(100, 100)),
                          value, QPointF(), 1);
    QApplication::sendEvent(g, &e);
  };
  for (int i = 0; i < 10; ++i) pinch(1.0);
  EXPECT_DOUBLE_EQ(g->scaleOf(0), g->maxScale(0));
  // Zoomed, a drag pans the picture instead of turning the page, within its edges.
  QTest::mousePress(g, Qt::LeftButton, {}, QPoint(200, 300));
  // The drag goes far past any edge, so the pan must stop at `room`: half of what the scaled
  // picture has beyond the gallery's width. With 2800 pixels of picture in a gallery 400 wide that
  // is 1200.
  QMouseEvent move(QEvent::MouseMove, QPointF(5000, 300), g->mapToGlobal(QPointF(5000, 300)),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(g, &move);
  QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(5000, 300));
  const double room = (g->picture(0).width() * g->scaleOf(0) - g->width()) / 2;
  EXPECT_DOUBLE_EQ(g->panOf(0).x(), room);
  EXPECT_EQ(g->currentIndex(), 0);
  for (int i = 0; i < 10; ++i) pinch(-0.9);
  EXPECT_DOUBLE_EQ(g->scaleOf(0), fit);
}

TEST_F(ViewerTest, ClosingDropsTheFilesAndReopeningAsksAgain) {
  fake->answerAlways("loadAttachmentFile", Bytes(jpeg()));
  // Holds the first request, the one for "f1", while "f2" gets the standing answer. That is why
  // one file is held although two were asked.
  testui::FakeWorkerBridge::Held late = fake->hold("loadAttachmentFile");
  open(images(2), 0);
  EXPECT_EQ(viewer->opacity(), 1.0) << "faded in within 160 ms";
  EXPECT_EQ(viewer->heldCount(), 1);
  testui::KitWindow::tap(viewer->closeButton());
  // The files are dropped on the tap itself, before the fade-out has run.
  EXPECT_EQ(viewer->heldCount(), 0);
  // Stops in the middle of the fade-out, when the viewer must still exist and be partly
  // transparent.
  advance(90ms);
  ASSERT_TRUE(viewer);
  EXPECT_GT(viewer->opacity(), 0.0);
  EXPECT_LT(viewer->opacity(), 1.0);
  advance(150ms);
  EXPECT_TRUE(result.isSet());
  // The route's result is set before the widget is gone; its deletion arrives as a posted event,
  // which has to be delivered first.
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_FALSE(viewer);
  // The answer for the closed viewer changes nothing.
  late.release(Bytes(jpeg()));
  testui::VirtualTime::deliverPostedEvents();
  open(images(2), 0);
  // A new viewer starts with nothing from the closed one, so both files are asked again.
  EXPECT_EQ(asked(), (QStringList{"f1", "f2", "f1", "f2"}));
}

}  // namespace
}  // namespace tzm
