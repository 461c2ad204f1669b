// Where the UI context finds its clock and timers. The program uses the system clock and Qt's
// timers; a test installs virtual ones for its duration (animations follow Qt's animation driver,
// which tests replace the same way).
#pragma once

namespace tzm {

class UiClock;
class UiTimers;

class UiRuntime {
 public:
  static UiClock& clock();
  static UiTimers& timers();
  // Not owned; they must outlive their use. A null restores the system one.
  static void install(UiClock* clock, UiTimers* timers);
};

}  // namespace tzm
