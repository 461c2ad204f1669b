#include "splash_video/splash_video_controller.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <map>

#include "platform/ui/first_frame_hold.h"
#include "platform/ui/window_host.h"
#include "splash_video/splash_video.h"
#include "splash_video/splash_video_player.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Counts what the controller does to its player.
struct Calls {
  int pauses = 0;
  int renderStops = 0;
  int destroyed = 0;
};

class FakePlayer final : public SplashMediaPlayer {
 public:
  FakePlayer(Calls& calls, bool pauseWorks) : _calls(calls), _pauseWorks(pauseWorks) {}
  ~FakePlayer() override { ++_calls.destroyed; }
  bool pause() override {
    ++_calls.pauses;
    return _pauseWorks;
  }
  void stopRendering() override { ++_calls.renderStops; }

 private:
  Calls& _calls;
  bool _pauseWorks;
};

// Delays on a clock the test moves.
struct VirtualLater {
  std::chrono::milliseconds now{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> due;

  SplashVideoController::Later later() {
    return [this](std::chrono::milliseconds delay, std::function<void()> work) {
      due.emplace(now + delay, std::move(work));
    };
  }
  void advance(std::chrono::milliseconds by) {
    now += by;
    while (!due.empty() && due.begin()->first <= now) {
      auto work = std::move(due.begin()->second);
      due.erase(due.begin());
      work();
    }
  }
};

std::string stateErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SplashVideoStateError& e) {
    return e.what();
  }
  return "(none)";
}

constexpr const char* kDisposed = "Cannot attach player to disposed controller";
constexpr const char* kNoPlayer =
    "Player not initialized. Controller must be attached to SplashVideo widget.";

TEST(SplashVideoController, StateErrorsAndSkips) {
  Calls calls;  // outlives the delays, which may still hold a player
  VirtualLater time;
  {
    SplashVideoController c(time.later());
    EXPECT_EQ(stateErrorOf([&] { c.player(); }), kNoPlayer);
    EXPECT_EQ(stateErrorOf([&] { c.skip(); }), kNoPlayer);  // before attach
    EXPECT_FALSE(c.isSkipped());
    c.attach(std::make_unique<FakePlayer>(calls, true));
    c.skip();
    EXPECT_TRUE(c.isSkipped());
    EXPECT_EQ(calls.pauses, 1);
  }
  {
    SplashVideoController c(time.later());
    c.dispose();
    EXPECT_EQ(stateErrorOf([&] { c.attach(std::make_unique<FakePlayer>(calls, true)); }),
              kDisposed);
    EXPECT_EQ(stateErrorOf([&] { c.skip(); }), "(none)");  // disposed: nothing
    EXPECT_FALSE(c.isSkipped());
  }
}

TEST(SplashVideoController, DisposeStopsDrawingPausesAndDestroysOnce50msLater) {
  Calls calls;  // outlives the delays, which may still hold a player
  VirtualLater time;
  auto c = std::make_unique<SplashVideoController>(time.later());
  EXPECT_TRUE(SplashVideoController::activeControllers().contains(c.get()));
  c->attach(std::make_unique<FakePlayer>(calls, true));
  c->dispose();
  c->dispose();
  EXPECT_FALSE(SplashVideoController::activeControllers().contains(c.get()));
  EXPECT_FALSE(c->hasPlayer());
  EXPECT_EQ(calls.renderStops, 1);
  EXPECT_EQ(calls.pauses, 1);
  time.advance(49ms);
  EXPECT_EQ(calls.destroyed, 0);
  time.advance(1ms);
  EXPECT_EQ(calls.destroyed, 1);
  c.reset();  // the destructor disposes nothing more
  time.advance(1s);
  EXPECT_EQ(calls.pauses, 1);
  EXPECT_EQ(calls.destroyed, 1);

  // A pause that fails: destroyed at once.
  Calls failing;
  SplashVideoController d(time.later());
  d.attach(std::make_unique<FakePlayer>(failing, false));
  d.dispose();
  EXPECT_EQ(failing.destroyed, 1);
  EXPECT_TRUE(time.due.empty());
}

TEST(SplashVideoReadiness, FirstNonZeroDurationOnly) {
  const struct {
    std::vector<double> durations;
    int readyAt;  // index of the one ready call, -1 for none
  } cases[] = {
      {{0, 0, 2.4, 2.4}, 2},
      {{3.0, 0, 3.0, 4.0}, 0},
      {{0, 0}, -1},
      {{}, -1},
  };
  for (const auto& c : cases) {
    DurationReadiness readiness;
    int readyAt = -1;
    int calls = 0;
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
      if (readiness.take(c.durations[i])) {
        ++calls;
        readyAt = static_cast<int>(i);
      }
    }
    EXPECT_EQ(readyAt, c.readyAt);
    EXPECT_LE(calls, 1);
  }
}

// The window's showing, asked for during the hold, happens at the first resume after initialize
// and only once; resume without initialize lifts nobody's hold.
TEST(SplashVideoHold, ShowWaitsForResumeOnce) {
  QMainWindow window;
  WindowHost host(&window);

  FirstFrameHold::defer();  // someone else's hold
  SplashVideo::resume();    // without initialize: nothing
  EXPECT_TRUE(FirstFrameHold::isHeld());
  FirstFrameHold::release();

  SplashVideo::initialize();
  host.showAndFocus();
  host.showAndFocus();  // remembered once
  EXPECT_FALSE(window.isVisible());
  SplashVideo::resume();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(FirstFrameHold::isHeld());

  window.hide();
  FirstFrameHold::defer();
  SplashVideo::resume();  // a second resume: nothing
  EXPECT_TRUE(FirstFrameHold::isHeld());
  FirstFrameHold::release();
  EXPECT_FALSE(window.isVisible());  // the earlier request ran once, not again

  // Without a hold the window shows at once.
  host.showAndFocus();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tzm
