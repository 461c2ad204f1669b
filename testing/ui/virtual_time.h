// One virtual clock for a UI test: timers scheduled on it and Qt's animations (through an animation
// driver installed for the clock's lifetime) move only when the test advances it.
//
//   VirtualTime time;                 // animations now follow `time`
//   time.schedule(200, [&] { ... });  // fires 200 virtual ms from now
//   time.advance(200ms);              // fires it, steps animations, delivers posted events
//
// advance() delivers the events posted by what it ran (queued calls, deferred deletes) after every
// step, so coroutines resumed by a timer run on within the same call. One VirtualTime at a time.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tzm::testui {

class VirtualAnimationDriver;

class VirtualTime {
 public:
  using TimerId = quint64;
  // Animations are stepped in frames of this many virtual ms.
  static constexpr qint64 kFrameMs = 16;
  // 2025-01-01T00:00:00Z: the clock starts at a fixed instant.
  static constexpr qint64 kDefaultStartMs = 1735689600000;

  explicit VirtualTime(qint64 startEpochMs = kDefaultStartMs);
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  qint64 nowMs() const { return _startEpochMs + _elapsedMs; }
  qint64 elapsedMs() const { return _elapsedMs; }

  // Runs `fire` once `delayMs` have passed (0: at the next advance, even advance(0ms)).
  TimerId schedule(qint64 delayMs, std::function<void()> fire);
  void cancel(TimerId id);
  bool isPending(TimerId id) const;
  std::size_t pendingCount() const { return _timers.size(); }

  // Moves the clock forward, firing due timers in order (each at its own time) and stepping
  // running animations frame by frame.
  void advance(std::chrono::milliseconds duration);
  // Advances in steps until `done` holds or `limit` has passed; whether it holds.
  bool advanceUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60),
                    std::chrono::milliseconds step = std::chrono::milliseconds(kFrameMs));

  // Delivers posted events and deferred deletes, without moving the clock.
  static void deliverPostedEvents();

 private:
  struct Timer {
    TimerId id;
    qint64 dueMs;
    std::function<void()> fire;
  };

  // The earliest due timer no later than `limitMs`, by due time then by scheduling order.
  std::vector<Timer>::iterator nextDue(qint64 limitMs);
  void stepAnimationsTo(qint64 targetMs);

  qint64 _startEpochMs;
  qint64 _elapsedMs = 0;
  TimerId _nextId = 1;
  std::vector<Timer> _timers;
  std::unique_ptr<VirtualAnimationDriver> _driver;
};

}  // namespace tzm::testui
