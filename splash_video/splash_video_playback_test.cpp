// The committed clip through the real libmpv, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>

#include "platform/ui/first_frame_hold.h"
#include "splash_video/mpv_library.h"
#include "splash_video/mpv_player.h"
#include "splash_video/splash_video.h"
#include "splash_video/splash_video_controller.h"
#include "splash_video/splash_video_player.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Runs the Qt event loop until `done` holds, since queued player calls and the controller's timers
// are delivered only there. `done` is tested before the clock, so a condition already true
// succeeds without pumping. It runs again on each pass and may therefore keep state between calls.
// The short sleep keeps the wait from spinning.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// The condition never holds, so the whole span passes and the false result means nothing.
void pumpFor(std::chrono::milliseconds span) {
  pumpUntil([] { return false; }, span);
}

void saveGrab(const QImage& image, const QString& name) {
  QDir().mkpath(QStringLiteral(TZM_SPLASH_GRAB_DIR));
  image.save(QStringLiteral(TZM_SPLASH_GRAB_DIR "/") + name + QStringLiteral(".png"));
}

// The clip's darkest pixel is (18, 52, 64): a grid of samples all well above black means the
// picture covers the whole view, stretched, with no bars.
int blackSamples(const QImage& image) {
  int black = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // The grid includes the edges, where bars would lie: a width of 300 gives x = 0, 74, 149,
      // 224 and 299.
      const int x = std::min(image.width() - 1, i * (image.width() - 1) / 4);
      const int y = std::min(image.height() - 1, j * (image.height() - 1) / 4);
      // Green alone decides: 30 lies between black's 0 and the 52 of the clip's darkest pixel.
      if (qGreen(image.pixel(x, y)) < 30) ++black;
    }
  }
  return black;
}

// One splash widget with its own controller. The widget refers to the controller, so the
// destructor deletes it first; the controller, a member, goes afterwards and disposes the player.
struct View {
  explicit View(const QString& asset, QSize size) {
    video = new SplashVideo(AssetSource{asset}, controller, VideoConfig::splash(), Qt::black,
                            [this] { ++readyCalls; });
    video->resize(size);
    video->show();
  }
  ~View() { delete video; }
  // Throws while no player is attached, so tests call it after the ready call.
  MpvPlayer& player() { return static_cast<MpvPlayer&>(controller.player()); }
  QImage grab() { return video->grab().toImage(); }

  SplashVideoController controller;
  SplashVideo* video;
  int readyCalls = 0;
};

// gtest builds this anew for each test. The destructor lifts the hold so that the next test
// doesn't inherit it, and opens the default library again because a test may have named a missing
// one.
class SplashVideoPlayback : public ::testing::Test {
 protected:
  SplashVideoPlayback() { SplashVideo::initialize(); }
  ~SplashVideoPlayback() override {
    SplashVideo::resume();
    MpvLibrary::openShared();
  }
};

TEST_F(SplashVideoPlayback, ClipIsReadyOnceFillsTheViewLoopsAndPausesOnSkip) {
  // One tall and one wide view, so bars would show whether they fell at the sides or at the top
  // and bottom.
  for (const QSize size : {QSize(300, 900), QSize(900, 300)}) {
    SCOPED_TRACE(size.width());
    View view(QStringLiteral("assets/vid/splash.mp4"), size);
    ASSERT_TRUE(pumpUntil([&] { return view.readyCalls > 0; })) << view.video->player()->errorText().toStdString();
    // The ready call comes with the first frame already in the view.
    const QImage frame = view.grab();
    saveGrab(frame, QStringLiteral("frame_%1x%2").arg(size.width()).arg(size.height()));
    EXPECT_EQ(blackSamples(frame), 0);

    // Past the clip's end (3 s; played 8 times as fast), it starts again: the position falls back.
    ASSERT_TRUE(view.player().setPlayerProperty("speed", QStringLiteral("8")).isEmpty());
    double highest = 0;
    bool wrapped = false;
    ASSERT_TRUE(pumpUntil([&] {
      const double pos = view.player().numberProperty("time-pos").value_or(0);
      // A restart is a drop of more than 1 s after passing 2 s: with a highest of 2.6, a position
      // of 0.3 counts and 2.5 does not.
      wrapped = highest > 2.0 && pos < highest - 1.0;
      highest = std::max(highest, pos);
      return wrapped;
    }, 15s));
    // Starting over must not report ready again.
    EXPECT_EQ(view.readyCalls, 1);
    EXPECT_TRUE(view.video->player()->errorText().isEmpty());

    view.controller.skip();
    // Gives the pause time to settle before the position is sampled.
    pumpFor(150ms);
    const double pausedAt = view.player().numberProperty("time-pos").value_or(-1);
    pumpFor(400ms);
    // The fallbacks differ (-1 and -2), so two missing positions can't pass as a paused one.
    EXPECT_EQ(view.player().numberProperty("time-pos").value_or(-2), pausedAt);
    EXPECT_TRUE(view.controller.isSkipped());
  }
}

// Disposed while it plays: nothing draws after, the player goes 50 ms later, the view stays.
TEST_F(SplashVideoPlayback, DisposeMidPlayReleasesThePlayer) {
  View view(QStringLiteral("assets/vid/splash.mp4"), QSize(250, 400));
  ASSERT_TRUE(pumpUntil([&] { return view.readyCalls > 0; }));
  // QPointer turns null when the object is destroyed, which makes the delayed release visible
  // without touching freed memory.
  QPointer<MpvPlayer> player = &view.player();
  pumpFor(200ms);
  view.controller.dispose();
  // Still alive because the pause succeeded; a failed pause would have destroyed it inside
  // dispose().
  EXPECT_TRUE(player);
  ASSERT_TRUE(pumpUntil([&] { return player.isNull(); }, 2s));
  pumpFor(100ms);
  view.video->grab();  // paints without its player
}

TEST_F(SplashVideoPlayback, MissingClipOrLibraryGivesTheErrorViewAndNoReadyCall) {
  {
    View view(QStringLiteral("assets/vid/none.mp4"), QSize(500, 800));
    ASSERT_TRUE(pumpUntil([&] { return !view.video->player()->errorText().isEmpty(); }));
    EXPECT_EQ(view.video->player()->errorText(),
              QStringLiteral("Failed to initialize video: missing asset: assets/vid/none.mp4"));
    // Leaves time for a late ready call, which would otherwise go unnoticed.
    pumpFor(300ms);
    EXPECT_EQ(view.readyCalls, 0);
    saveGrab(view.grab(), QStringLiteral("error_view"));
  }
  {
    SplashVideo::initialize(QStringLiteral("mpv-that-is-not-there"));
    View view(QStringLiteral("assets/vid/splash.mp4"), QSize(500, 800));
    ASSERT_TRUE(pumpUntil([&] { return !view.video->player()->errorText().isEmpty(); }));
    // Just the prefix is compared; the full text is printed on a mismatch.
    EXPECT_TRUE(view.video->player()->errorText().startsWith(
        QStringLiteral("Failed to initialize video: libmpv could not be loaded: ")))
        << view.video->player()->errorText().toStdString();
    pumpFor(300ms);
    EXPECT_EQ(view.readyCalls, 0);
    // The controller stays empty here, so skip() on it would throw.
    EXPECT_FALSE(view.controller.hasPlayer());
  }
}

TEST(AssetUri, OpensFilesInsideTheAssetsFolderOnly) {
  QTemporaryDir temp;
  const QString assets = temp.filePath(QStringLiteral("assets"));
  QDir().mkpath(assets + QStringLiteral("/vid"));
  for (const QString& file : {assets + QStringLiteral("/vid/a.mp4"),
                              temp.filePath(QStringLiteral("secret.mp4"))}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // The link sits inside the assets folder but its target is outside, so its location alone would
  // not tell the two apart.
  QFile::link(temp.filePath(QStringLiteral("secret.mp4")), assets + QStringLiteral("/vid/out.mp4"));
  // Canonical because the temporary folder may itself be reached through a link. Taken after the
  // file is written, as a missing file gives an empty path.
  const QString inside = QFileInfo(assets + QStringLiteral("/vid/a.mp4")).canonicalFilePath();
  const struct {
    const char* uri;
    bool opens;
  } cases[] = {
      {"asset:///assets/vid/a.mp4", true},
      {"asset:///assets/vid/missing.mp4", false},
      {"asset:///assets/vid/../../secret.mp4", false},
      {"asset:///assets/vid/out.mp4", false},  // a link leading outside
      {"asset:///assets//vid/a.mp4", false},
      {"asset:////etc/passwd", false},
      {"asset:///other/vid/a.mp4", false},
      {"file:///etc/passwd", false},
  };
  // The climbing URI leads from assets/vid to the secret.mp4 that exists beside assets, so its
  // refusal can't come from a missing file. A refused URI must give both an error and an empty
  // path.
  for (const auto& c : cases) {
    const AssetFile got = resolveAssetUri(QString::fromLatin1(c.uri), assets);
    EXPECT_EQ(got.error.isEmpty(), c.opens) << c.uri << " " << got.error.toStdString();
    EXPECT_EQ(got.path, c.opens ? inside : QString()) << c.uri;
  }
}

}  // namespace
}  // namespace tzm
