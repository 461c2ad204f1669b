#include "testing/ui/virtual_time.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace tzm::testui {

// Qt's animations ask their driver how much time has passed; this one answers from the clock.
class VirtualAnimationDriver final : public QAnimationDriver {
 public:
  explicit VirtualAnimationDriver(const VirtualTime* time) : _time(time) {}

  qint64 elapsed() const override { return _time->elapsedMs() - _startedAtMs; }
  void step() { advance(); }

 protected:
  void start() override {
    _startedAtMs = _time->elapsedMs();
    QAnimationDriver::start();
  }

 private:
  const VirtualTime* _time;
  qint64 _startedAtMs = 0;
};

VirtualTime::VirtualTime(qint64 startEpochMs)
    : _startEpochMs(startEpochMs), _driver(std::make_unique<VirtualAnimationDriver>(this)) {
  _driver->install();
}

VirtualTime::~VirtualTime() {
  _driver->uninstall();
  // Timers that never fired go with their closures here, on the test's thread.
  std::vector<Timer> left = std::move(_timers);
  _timers.clear();
}

VirtualTime::TimerId VirtualTime::schedule(qint64 delayMs, std::function<void()> fire) {
  const TimerId id = _nextId++;
  _timers.push_back({id, _elapsedMs + std::max<qint64>(0, delayMs), std::move(fire)});
  return id;
}

void VirtualTime::cancel(TimerId id) {
  std::erase_if(_timers, [id](const Timer& t) { return t.id == id; });
}

bool VirtualTime::isPending(TimerId id) const {
  return std::any_of(_timers.begin(), _timers.end(), [id](const Timer& t) { return t.id == id; });
}

std::vector<VirtualTime::Timer>::iterator VirtualTime::nextDue(qint64 limitMs) {
  auto best = _timers.end();
  for (auto it = _timers.begin(); it != _timers.end(); ++it) {
    if (it->dueMs > limitMs) continue;
    if (best == _timers.end() || it->dueMs < best->dueMs ||
        (it->dueMs == best->dueMs && it->id < best->id)) {
      best = it;
    }
  }
  return best;
}

void VirtualTime::stepAnimationsTo(qint64 targetMs) {
  while (_driver->isRunning() && _elapsedMs + kFrameMs < targetMs) {
    _elapsedMs += kFrameMs;
    _driver->step();
    deliverPostedEvents();
  }
  _elapsedMs = std::max(_elapsedMs, targetMs);
  if (_driver->isRunning()) {
    _driver->step();
    deliverPostedEvents();
  }
}

void VirtualTime::advance(std::chrono::milliseconds duration) {
  const qint64 targetMs = _elapsedMs + std::max<qint64>(0, duration.count());
  deliverPostedEvents();
  for (;;) {
    auto due = nextDue(targetMs);
    if (due == _timers.end()) break;
    stepAnimationsTo(due->dueMs);
    // The frames stepped may have scheduled or cancelled timers, moving the list.
    due = nextDue(targetMs);
    if (due == _timers.end()) continue;
    // The closure may schedule or cancel timers: take it out before it runs.
    std::function<void()> fire = std::move(due->fire);
    _timers.erase(due);
    fire();
    deliverPostedEvents();
  }
  stepAnimationsTo(targetMs);
}

bool VirtualTime::advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                               std::chrono::milliseconds step) {
  const qint64 endMs = _elapsedMs + limit.count();
  advance(std::chrono::milliseconds(0));
  while (!done()) {
    if (_elapsedMs >= endMs) return false;
    advance(step);
  }
  return true;
}

void VirtualTime::deliverPostedEvents() {
  // What runs may post more; a few rounds settle the chains the UI makes.
  for (int round = 0; round < 8; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

}  // namespace tzm::testui
