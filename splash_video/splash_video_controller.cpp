#include "splash_video/splash_video_controller.h"

#include <QCoreApplication>
#include <QTimer>

#include "splash_video/mpv_library.h"

namespace tzm {

namespace {

std::set<const SplashVideoController*>& liveSet() {
  static std::set<const SplashVideoController*> controllers;
  return controllers;
}

void qtLater(std::chrono::milliseconds delay, std::function<void()> work) {
  QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
}

}  // namespace

SplashVideoController::SplashVideoController(Later later)
    : _later(later ? std::move(later) : Later(&qtLater)) {
  liveSet().insert(this);
}

SplashVideoController::~SplashVideoController() {
  // An owner that never disposed: the player still goes, paused and unhooked first.
  dispose();
}

const std::set<const SplashVideoController*>& SplashVideoController::activeControllers() {
  return liveSet();
}

void SplashVideoController::attach(std::unique_ptr<SplashMediaPlayer> player) {
  if (_disposed) throw SplashVideoStateError("Cannot attach player to disposed controller");
  _player = std::move(player);
}

SplashMediaPlayer& SplashVideoController::player() const {
  if (!_player) {
    throw SplashVideoStateError(
        "Player not initialized. Controller must be attached to SplashVideo widget.");
  }
  return *_player;
}

void SplashVideoController::skip() {
  if (_disposed) return;
  player().pause();
  _skipped = true;
}

void SplashVideoController::dispose() {
  if (_disposed) return;
  _disposed = true;
  liveSet().erase(this);
  if (liveSet().empty()) {
    // The splash is over: libmpv's code leaves the process's memory once nothing uses it.
    if (auto mpv = MpvLibrary::takeShared()) {
      _later(kUnloadDelay, [mpv]() mutable { mpv.reset(); });
    }
  }
  if (!_player) return;
  std::unique_ptr<SplashMediaPlayer> player = std::move(_player);
  const bool paused = player->pause();
  // Nothing draws after dispose, whatever the delay.
  player->stopRendering();
  if (!paused) return;  // destroyed at once, here
  // The timer owns it until then; std::function needs a copyable callable.
  std::shared_ptr<SplashMediaPlayer> held(std::move(player));
  _later(kDestroyDelay, [held]() mutable { held.reset(); });
}

}  // namespace tzm
