/*
 * Checks the alert presenters by raising alerts, stepping time and looking at what the widgets
 * report and paint. The title and overlay tests share one timeline: 350 ms to arrive, 3000 ms of
 * hold, 350 ms to leave or to hand over to the next alert. Bottom banners run on their own 300 ms
 * slide and 3000 ms hold. The advances are sums of these spans, so a changed duration in a
 * presenter means new numbers here. Painting is judged by pixels of off-screen images, through
 * their colours, their bounding box or a comparison of two grabs.
 */
#include <gmock/gmock.h>

#include <QPainter>
#include <numbers>

#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/widgetz/alert_face.h"
#include "tessamir/widgetz/alert_transition.h"
#include "tessamir/widgetz/bottom_banner_alert_w.h"
#include "tessamir/widgetz/desktop_title_alert_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/mobile_alert_overlay_w.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Gives the tests a page with a title presenter, lookups for the presenters that live in the
// window's overlay entries, and two ways to draw a widget off screen.
class AlertPresentersTest : public testui::KitTest {
 protected:
  // The multi-column page with its title.
  DesktopTitleAlertW* openTitle() {
    // The page becomes the title's parent and so its owner; the tests do not delete the title.
    QWidget* page = win->pushPage(QStringLiteral("/chat_responsive"), Qt::blue);
    auto* title = new DesktopTitleAlertW(page);
    title->setGeometry(10, 0, 480, 56);
    title->show();
    GlobalUIAlert::registerPageContext(page);
    return title;
  }
  // Finds the first alert overlay among the entries, or null when there is none. The overlay goes
  // away with its last alert, so a pointer from here must not be used past that point.
  MobileAlertOverlayW* overlay() const {
    for (OverlayEntry* e : win->overlays->entries()) {
      if (auto* o = qobject_cast<MobileAlertOverlayW*>(e->content())) return o;
    }
    return nullptr;
  }
  // Lists the banners in the order of the overlay entries; the tests index into this list and
  // fetch it anew after each removal.
  QList<BottomBannerAlertW*> banners() const {
    QList<BottomBannerAlertW*> list;
    for (OverlayEntry* e : win->overlays->entries()) {
      if (auto* b = qobject_cast<BottomBannerAlertW*>(e->content())) list << b;
    }
    return list;
  }
  // The widget drawn alone over opaque blue.
  static QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // Without the DrawWindowBackground flag the widget's background is not painted, so untouched
    // pixels keep the blue fill.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }
  // The bounding box of what `widget` paints on a transparent image.
  static QRect paintedBox(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // The box starts as a null rectangle, which uniting replaces with the first painted pixel;
        // a widget that paints nothing gives a null box.
        if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
      }
    }
    return box;
  }
};

// The first alert is in place at 350 ms and starts to leave at 3350 ms. The checks at 175, 350 and
// 3340 ms therefore fall in the middle of the turn, at its end and 10 ms before the hold runs out.
TEST_F(AlertPresentersTest, TitleTurnsToTheAlertHoldsItAndTurnsBack) {
  DesktopTitleAlertW* title = openTitle();
  GlobalUIAlert::showInfo(QStringLiteral("relay up"));
  ASSERT_TRUE(title->currentAlert());
  EXPECT_DOUBLE_EQ(title->transitionValue(), 0.0);
  advance(175ms);
  EXPECT_GT(title->transitionValue(), 0.3);
  EXPECT_LT(title->transitionValue(), 0.7);
  advance(175ms);
  EXPECT_DOUBLE_EQ(title->transitionValue(), 1.0);
  testui::writeGrab(title, QStringLiteral("title_alert"));
  advance(2990ms);
  EXPECT_DOUBLE_EQ(title->transitionValue(), 1.0);  // held
  // A report while the title turns back waits for the title, then turns in from it.
  advance(10ms + 100ms);
  EXPECT_LT(title->transitionValue(), 1.0);
  GlobalUIAlert::showError(QStringLiteral("late"));
  EXPECT_EQ(title->currentAlert()->message, QStringLiteral("relay up"));
  // 100 ms of the 350 ms turn back have passed, so these 250 ms finish it and the waiting alert
  // starts at value 0.
  advance(250ms);
  EXPECT_EQ(title->currentAlert()->message, QStringLiteral("late"));
  EXPECT_FALSE(title->previousAlert());  // from the title, not from "relay up"
  EXPECT_DOUBLE_EQ(title->transitionValue(), 0.0);
  advance(350ms);
  advance(3000ms);
  advance(350ms);
  EXPECT_FALSE(title->currentAlert());
  EXPECT_FALSE(GlobalUIAlert::isShowing());
}

TEST(AlertFlipTest, TurnsAboutTheFaceCentreWithPerspective) {
  // The middle of the face below, which spans x from 100 to 300 and y from 10 to 50. A turn about
  // its own centre must leave this point where it is.
  const QPointF centre(200, 30);
  const QRectF face(100, 10, 200, 40);
  EXPECT_TRUE(flipTransform(AlertAnimation::flipVertical, 0, centre).isIdentity());
  for (AlertAnimation style : {AlertAnimation::flipHorizontal, AlertAnimation::flipVertical}) {
    const QTransform t = flipTransform(style, std::numbers::pi / 3, centre);
    EXPECT_NEAR(t.map(centre).x(), centre.x(), 1e-6);
    EXPECT_NEAR(t.map(centre).y(), centre.y(), 1e-6);
    // The corners run from the top left clockwise: 0 and 3 bound the left edge, 1 and 2 the right,
    // 0 and 1 the top, 3 and 2 the bottom. In the horizontal flip at 60° the 40 px edges become
    // about 37 and 44 px high.
    const QPolygonF turned = t.map(QPolygonF(face));
    const QRectF box = turned.boundingRect();
    if (style == AlertAnimation::flipHorizontal) {
      EXPECT_LT(box.width(), face.width() * 0.6);  // cos 60° = 0.5, widened by perspective
      // The two vertical edges differ in height: perspective, not a plain scale.
      EXPECT_GT(std::abs((turned[3].y() - turned[0].y()) - (turned[2].y() - turned[1].y())), 1);
    } else {
      EXPECT_LT(box.height(), face.height() * 0.6);
      EXPECT_GT(std::abs((turned[1].x() - turned[0].x()) - (turned[2].x() - turned[3].x())), 1);
    }
  }
}

TEST_F(AlertPresentersTest, ChainedAlertsOnTheTitleNeverShowTheTitleBetween) {
  DesktopTitleAlertW* title = openTitle();
  GlobalUIAlert::showInfo(QStringLiteral("first"));
  // Raised while the first is showing, so it waits in the queue and takes over when the first
  // one's hold ends.
  GlobalUIAlert::showInfo(QStringLiteral("second"));
  advance(350ms);
  advance(3000ms);
  ASSERT_EQ(title->currentAlert()->message, QStringLiteral("second"));
  // The checks fall at 0, 16 and so on up to 336 ms of the 350 ms hand-over, and the last advance,
  // to 352 ms, completes it.
  for (int frame = 0; frame < 22; ++frame) {
    // Every frame of the hand-over draws an alert face; the title comes back only at the end.
    ASSERT_TRUE(title->currentAlert());
    if (title->transitionValue() < 1.0) {
      ASSERT_TRUE(title->previousAlert()) << "frame " << frame;
    }
    advance(16ms);
  }
  advance(3000ms);
  advance(350ms);
  EXPECT_FALSE(title->currentAlert());
}

TEST_F(AlertPresentersTest, TheTitleFadeNeverShowsTitleAndAlertTogether) {
  setAlertAnimation(2);
  DesktopTitleAlertW* title = openTitle();
  // An alert face of pure green, text the same, over blue; the title's grey text has red in it.
  GlobalUIAlert::desktopAlertNotifier().set(
      AlertData{QStringLiteral("a wide alert message"), Qt::green, Qt::green, 1000ms});
  int titleFrames = 0;
  int alertFrames = 0;
  // Frames from 0 to 384 ms, which runs past the end of the 350 ms fade.
  for (int frame = 0; frame <= 24; ++frame) {
    const QImage image = render(title);
    bool titleSeen = false;
    bool alertSeen = false;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        // Blue and green have no red, so red above the threshold can come from the title's text
        // alone. Grey has about as much green as red and so does not count as the alert in the
        // next test. The margin of 40 out of 255 lets faint traces pass.
        titleSeen |= qRed(p) > 40;
        alertSeen |= qGreen(p) > qRed(p) + 40;
      }
    }
    ASSERT_FALSE(titleSeen && alertSeen) << "frame " << frame;
    titleFrames += titleSeen;
    alertFrames += alertSeen;
    advance(16ms);
  }
  // Both faces must have been seen at some time; otherwise the loop would also pass on a title
  // that paints nothing.
  EXPECT_GT(titleFrames, 0);
  EXPECT_GT(alertFrames, 0);
  // The alert was put straight into the notifier instead of being shown through a call such as
  // showInfo, so the test ends it itself.
  GlobalUIAlert::onDesktopAlertComplete();
}

TEST_F(AlertPresentersTest, OutOfRangeStylesDrawAsTheNearestOne) {
  // This page has no title presenter, so the alerts appear in the overlay that overlay() finds.
  GlobalUIAlert::registerPageContext(win->pushPage());
  struct Case {
    qint64 stored;
    AlertAnimation drawn;
  };
  for (const Case c : {Case{-3, AlertAnimation::flipHorizontal}, Case{9, AlertAnimation::fade},
                       Case{1, AlertAnimation::flipVertical}}) {
    setAlertAnimation(c.stored);
    EXPECT_EQ(currentAlertAnimation(), c.drawn);
    GlobalUIAlert::showInfo(QStringLiteral("style"));
    advance(350ms);
    MobileAlertOverlayW* o = overlay();
    // The face at rest is the measure for the leaving one, which keeps the checks free of font and
    // window sizes.
    const QRect rest = paintedBox(o);
    advance(3000ms);
    advance(110ms);  // a quarter of the way out
    const QRect leaving = paintedBox(o);
    switch (c.drawn) {
      case AlertAnimation::flipHorizontal:  // turns about its vertical axis: narrower
        EXPECT_LT(leaving.width(), rest.width() * 0.9) << c.stored;
        // Perspective enlarges one upright edge while it shrinks the other, so the bounding box
        // does not get lower; the check allows 2 px less.
        EXPECT_GE(leaving.height(), rest.height() - 2) << c.stored;
        break;
      case AlertAnimation::flipVertical:  // about its horizontal axis: lower
        EXPECT_LT(leaving.height(), rest.height() * 0.9) << c.stored;
        EXPECT_GE(leaving.width(), rest.width() - 2) << c.stored;
        break;
      case AlertAnimation::fade:  // in place, fainter
        EXPECT_EQ(leaving, rest) << c.stored;
        break;
    }
    // With the 110 ms above this makes the full 350 ms of leaving, so the next style starts with
    // no alert showing.
    advance(240ms);
    ASSERT_FALSE(GlobalUIAlert::isShowing());
  }
}

// The tap comes 100 ms into the 350 ms arrival. With an empty queue the alert becomes the previous
// one and no current one is left; with another alert waiting, that one becomes current at once.
TEST_F(AlertPresentersTest, ATapDuringArrivalLeavesOrChainsAtOnce) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  GlobalUIAlert::showInfo(QStringLiteral("tapped"));
  advance(100ms);
  MobileAlertOverlayW* o = overlay();
  testui::KitWindow::tap(o);
  // Nothing queued: the leaving starts at once from the resting face.
  EXPECT_TRUE(o->isTransitioning());
  EXPECT_FALSE(o->currentAlert());
  EXPECT_EQ(o->previousAlert()->message, QStringLiteral("tapped"));
  // The leaving takes its full 350 ms from the tap, after which the overlay is removed and o must
  // not be used.
  advance(350ms);
  EXPECT_FALSE(GlobalUIAlert::isShowing());
  EXPECT_EQ(overlay(), nullptr);

  GlobalUIAlert::showInfo(QStringLiteral("first"));
  GlobalUIAlert::showInfo(QStringLiteral("next"));
  advance(100ms);
  testui::KitWindow::tap(overlay());
  EXPECT_EQ(overlay()->currentAlert()->message, QStringLiteral("next"));
  EXPECT_EQ(overlay()->previousAlert()->message, QStringLiteral("first"));
  // From the tap on, the second alert runs a whole timeline: hand-over, hold, leaving.
  advance(350ms);
  advance(3000ms);
  advance(350ms);
  EXPECT_FALSE(GlobalUIAlert::isShowing());
}

TEST_F(AlertPresentersTest, ALongMessageIsCutAfterTwoLinesAndTheTitleFaceStaysNarrow) {
  const AlertData alert{QString(400, QLatin1Char('w')) + QStringLiteral(" end"), Qt::red, Qt::white,
                        3000ms};
  // The 400 letters have no space between them, so the first line has to break inside the word and
  // the second has to be cut.
  const QStringList lines = AlertFace::lines(alert.message, AlertFace::font(), 300);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
  EXPECT_LE(AlertFace::fittedSize(alert, DesktopTitleAlertW::kMaxFaceWidth).width(), 480);

  // Markup is text: the face is as wide as the literal characters.
  const AlertData markup{QStringLiteral("<b>x</b><img src=file:///etc/passwd>"), Qt::red, Qt::white,
                         3000ms};
  // At 1000 px the string fits on one line, and lines trims outer whitespace alone, so it must
  // come back unchanged.
  EXPECT_EQ(AlertFace::lines(markup.message, AlertFace::font(), 1000), QStringList{markup.message});
}

// A banner's kind shows in its icon, not in its colour alone.
TEST_F(AlertPresentersTest, BottomBannersShowTheirKindsIcon) {
  const auto grab = [this](AlertSeverity severity, const QColor& fill) {
    BottomBannerAlertW banner(QStringLiteral("Saved"), fill, severity, 0);
    // The banner has no parent, so sizeHint measures its height for a width of 400; the short text
    // takes one line at 360 as well.
    banner.resize(360, banner.sizeHint().height());
    advance(BottomBannerAlertW::kSlide + 50ms);  // slid into place
    return banner.grab().toImage();
  };
  // Fill, text and size are the same for each grab, which leaves the icon as the one thing that
  // can differ.
  const QColor fill = KitTheme::color(ColorRole::primary);
  const QImage none = grab(AlertSeverity::none, fill);
  const QImage success = grab(AlertSeverity::success, fill);
  const QImage error = grab(AlertSeverity::error, fill);
  EXPECT_NE(success, none);
  EXPECT_NE(success, error);
}

TEST_F(AlertPresentersTest, BottomBannersLeaveApartAndADoubleDismissalRemovesOnce) {
  QWidget* page = win->pushPage();
  StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("first"), Qt::darkGreen,
                                           AlertSeverity::success, page);
  advance(1000ms);
  StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("second"), Qt::darkRed,
                                           AlertSeverity::error, page);
  ASSERT_EQ(banners().size(), 2);
  EXPECT_EQ(banners()[0]->geometry(), banners()[1]->geometry());  // the same place
  // QRect's bottom is the last row inside it, so a banner flush with the root ends at height - 1.
  EXPECT_EQ(banners()[0]->geometry().bottom(), win->root->height() - 1);
  testui::writeGrab(win->window, QStringLiteral("banners"));
  // The first banner is now 3300 ms old, its 3000 ms hold and 300 ms slide out both over. The
  // second is 2300 ms old and still holding.
  advance(2000ms + 300ms);
  ASSERT_EQ(banners().size(), 1);
  EXPECT_EQ(banners()[0]->text(), QStringLiteral("second"));

  // Tapped, then tapped again and timed out while sliding away.
  BottomBannerAlertW* second = banners()[0];
  testui::KitWindow::tap(second);
  EXPECT_TRUE(second->isLeaving());
  advance(100ms);
  testui::KitWindow::tap(second);
  // At the first tap the second banner was 2300 ms old; with the 100 ms above it now reaches 3400,
  // past both the slide out and the moment its hold would have ended.
  advance(1000ms);
  EXPECT_TRUE(banners().isEmpty());
  EXPECT_EQ(win->overlays->entries().size(), 0);
}

}  // namespace
}  // namespace tzm
