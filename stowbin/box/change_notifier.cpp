#include "stowbin/box/change_notifier.h"

#include <algorithm>
#include <exception>
#include <string>

#include "stowbin/util/stowbin_logger.h"

namespace stowbin {
namespace {

// A listener's failure is its own: it must not undo or interrupt the change it was told about.
template <class Fn>
void runListener(const Fn& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    StowbinLogger::i(std::string("A box listener failed: ") + e.what());
  } catch (...) {
    StowbinLogger::i("A box listener failed.");
  }
}

}  // namespace

ChangeNotifier::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

ChangeNotifier::Subscription& ChangeNotifier::Subscription::operator=(
    Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ChangeNotifier::Subscription::cancel() {
  auto state = state_.lock();
  state_.reset();
  if (!state || id_ == 0) return;
  for (auto& entry : state->listeners) {
    if (entry.id == id_) entry.active = false;
  }
  id_ = 0;
  if (!state->delivering) dropInactive(*state);
}

ChangeNotifier::Hold::Hold(ChangeNotifier& notifier) : state_(notifier.state_.get()) {
  // Holds nest: the outermost keeps the state alive for all of them.
  if (state_->holds++ == 0) keep_ = notifier.state_;
}

ChangeNotifier::Hold::~Hold() {
  if (--state_->holds == 0) deliver(keep_);
}

ChangeNotifier::ChangeNotifier() : state_(std::make_shared<State>()) {}

void ChangeNotifier::notify(const Frame& frame, Value deletedValue) {
  // Without a listener the event would be dropped: do not copy its key and value.
  if (!hasListeners()) return;
  if (frame.deleted) {
    add(BoxEvent{frame.key, std::move(deletedValue), true});
  } else {
    add(BoxEvent{frame.key, frame.value.value_or(Value()), false});
  }
}

bool ChangeNotifier::hasListeners() const {
  const State& s = *state_;
  return !s.closed && std::any_of(s.listeners.begin(), s.listeners.end(),
                                  [](const Entry& e) { return e.active; });
}

void ChangeNotifier::add(BoxEvent event) {
  State& s = *state_;
  if (!hasListeners()) return;
  s.queue.push_back(Pending{std::move(event), s.nextId});
  deliver(state_);
}

ChangeNotifier::Subscription ChangeNotifier::watch(Listener onEvent, DoneListener onDone) {
  State& s = *state_;
  if (s.closed && s.doneSent) {
    if (onDone) runListener(onDone);
    return {};
  }
  const std::uint64_t id = s.nextId++;
  s.listeners.push_back(Entry{id, std::move(onEvent), std::move(onDone)});
  return Subscription(state_, id);
}

void ChangeNotifier::close() {
  state_->closed = true;
  deliver(state_);
}

bool ChangeNotifier::isClosed() const {
  return state_->closed;
}

void ChangeNotifier::deliver(const std::shared_ptr<State>& state) {
  State& s = *state;
  if (s.holds > 0 || s.delivering) return;
  // Most changes reach nobody: nothing to deliver, nothing to drop.
  if (s.queue.empty() && (!s.closed || s.doneSent)) return;
  // A listener may drop the last other reference to the notifier; the state lives until the
  // queue is drained.
  const std::shared_ptr<State> keepAlive = state;
  s.delivering = true;
  while (!s.queue.empty()) {
    const Pending pending = std::move(s.queue.front());
    s.queue.pop_front();
    for (std::size_t i = 0; i < s.listeners.size(); ++i) {
      Entry& entry = s.listeners[i];
      if (!entry.active || entry.id >= pending.listenersBelow || !entry.onEvent) continue;
      runListener([&] { entry.onEvent(pending.event); });
    }
  }
  if (s.closed && !s.doneSent) {
    s.doneSent = true;
    for (std::size_t i = 0; i < s.listeners.size(); ++i) {
      Entry& entry = s.listeners[i];
      if (!entry.active) continue;
      entry.active = false;
      if (entry.onDone) runListener(entry.onDone);
    }
  }
  s.delivering = false;
  dropInactive(s);
}

void ChangeNotifier::dropInactive(State& state) {
  std::erase_if(state.listeners, [](const Entry& e) { return !e.active; });
}

}  // namespace stowbin
