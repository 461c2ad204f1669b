// The owner's handle on the splash player: the view attaches the player it made, the owner skips
// (pauses) it and, when the splash ends, disposes the controller, which pauses the player and
// destroys it 50 ms later. The controller owns the player; the views never release it.
//
// Misuse is a state error (SplashVideoStateError) with the two texts below; callers of skip()
// before the view has attached its player ignore it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "splash_video/splash_media_player.h"

namespace tzm {

class SplashVideoStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class SplashVideoController {
 public:
  // Runs `work` once after `delay` on the UI thread. The app passes its UI timers, so tests step
  // the delay in virtual time; the default is a Qt single-shot timer.
  using Later = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

  static constexpr std::chrono::milliseconds kDestroyDelay{50};
  // After the last controller's dispose, libmpv is unloaded this much later, once its player is
  // gone.
  static constexpr std::chrono::milliseconds kUnloadDelay{2000};

  explicit SplashVideoController(Later later = {});
  ~SplashVideoController();
  SplashVideoController(const SplashVideoController&) = delete;
  SplashVideoController& operator=(const SplashVideoController&) = delete;

  // Throws "Cannot attach player to disposed controller" once disposed.
  void attach(std::unique_ptr<SplashMediaPlayer> player);
  // Throws "Player not initialized. Controller must be attached to SplashVideo widget."
  SplashMediaPlayer& player() const;
  bool hasPlayer() const { return _player != nullptr; }

  // Pauses the player (through player(), so it throws without one) and marks it skipped.
  // Does nothing once disposed.
  void skip();
  bool isSkipped() const { return _skipped; }

  // Once: pauses the player, stops its drawing and destroys it kDestroyDelay later (at once
  // when the pause fails); forgets it, and leaves the live set. Later calls do nothing.
  void dispose();
  bool isDisposed() const { return _disposed; }

  // Every controller made and not yet disposed.
  static const std::set<const SplashVideoController*>& activeControllers();

 private:
  Later _later;
  std::unique_ptr<SplashMediaPlayer> _player;
  bool _disposed = false;
  bool _skipped = false;
};

}  // namespace tzm
