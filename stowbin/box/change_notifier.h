#pragma once
// The stream of a box's changes. Events reach the listeners attached when they were raised, in
// the order raised; events raised while nobody listens are dropped.
//
// Delivery is deferred while a Hold is alive and happens when the outermost Hold ends. The
// keystore holds for each of its operations and a box for the whole of each of its
// operations, so a listener runs after the change (and its file work) is complete and may
// itself change the box: events it causes are queued behind the ones being delivered.
// Single-context use only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "stowbin/binary/frame.h"
#include "stowbin/box/box_event.h"

namespace stowbin {

class ChangeNotifier {
  struct State;

 public:
  using Listener = std::function<void(const BoxEvent&)>;
  using DoneListener = std::function<void()>;

  // Detaches its listener when cancelled or destroyed; may outlive the notifier.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { cancel(); }
    void cancel();

   private:
    friend class ChangeNotifier;
    Subscription(std::weak_ptr<State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  class Hold {
   public:
    explicit Hold(ChangeNotifier& notifier);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    State* state_;
    // The outermost hold's only: a listener may drop the notifier while it is delivering.
    std::shared_ptr<State> keep_;
  };

  ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  // The event of a frame: for a deletion the value is deletedValue, else the frame's value.
  void notify(const Frame& frame, Value deletedValue = {});
  void add(BoxEvent event);
  // Whether an event raised now would reach anyone.
  bool hasListeners() const;

  // onDone runs once the stream has been closed and every earlier event delivered.
  [[nodiscard]] Subscription watch(Listener onEvent, DoneListener onDone = {});
  void close();
  bool isClosed() const;

 private:
  struct Entry {
    std::uint64_t id;
    Listener onEvent;
    DoneListener onDone;
    bool active = true;
  };
  struct Pending {
    BoxEvent event;
    std::uint64_t listenersBelow;  // ids of the listeners attached when it was raised
  };
  struct State {
    std::deque<Entry> listeners;  // a deque keeps entries in place while listeners attach
    std::deque<Pending> queue;
    std::uint64_t nextId = 1;
    int holds = 0;
    bool delivering = false;
    bool closed = false;
    bool doneSent = false;
  };

  static void deliver(const std::shared_ptr<State>& state);
  static void dropInactive(State& state);

  std::shared_ptr<State> state_;
};

}  // namespace stowbin
