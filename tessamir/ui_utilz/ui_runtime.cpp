/*
 * Hands out the installed clock and timers, or function-local system ones built on first use when
 * none is installed.
 */
#include "tessamir/ui_utilz/ui_runtime.h"

#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

namespace {

SystemUiClock& systemClock() {
  static SystemUiClock clock;
  return clock;
}

QtUiTimers& systemTimers() {
  static QtUiTimers timers;
  return timers;
}

// Plain pointers without a lock: install() and the getters belong on one thread. Each falls back
// on its own.
UiClock* installedClock = nullptr;
UiTimers* installedTimers = nullptr;

}  // namespace

UiClock& UiRuntime::clock() {
  return installedClock ? *installedClock : systemClock();
}

UiTimers& UiRuntime::timers() {
  return installedTimers ? *installedTimers : systemTimers();
}

void UiRuntime::install(UiClock* clock, UiTimers* timers) {
  installedClock = clock;
  installedTimers = timers;
}

}  // namespace tzm
