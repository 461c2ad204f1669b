// Runs work on one thread, posted from any thread, and drops what is posted once that thread's
// owner is gone.
//
//   ThreadExecutor executor;                  // made on the owning thread, owned by its owner
//   ThreadPoster poster = executor.poster();  // copies may travel to any thread
//   poster.post([] { /* runs on the owning thread, never after ~ThreadExecutor */ });
//
// A gRPC callback posts through a poster before it touches any state: once the owner has gone,
// the callback's work is dropped instead of running against freed state.
//
// The hand-over rule: work that a post accepted is run and destroyed on the owning thread, never
// on the posting one, whether it runs or ~ThreadExecutor drops it; so a closure may own what must
// die on the owning thread (a gRPC call record, whose context may hold the last reference to its
// channel). Only a refused post destroys its work on the posting thread: an owner whose closures
// own such things outlives every call that may still post to it.
#pragma once

#include <functional>
#include <memory>

namespace tzm {

namespace detail {
struct PostTarget;
}

class ThreadPoster {
 public:
  ThreadPoster() = default;
  // Queues `work` behind everything already queued for the thread. False when the executor is
  // gone (or this poster was never given one): `work` is then destroyed here, on the caller's
  // thread, without running.
  bool post(std::function<void()> work) const;

 private:
  friend class ThreadExecutor;
  explicit ThreadPoster(std::shared_ptr<detail::PostTarget> target) : target_(std::move(target)) {}
  std::shared_ptr<detail::PostTarget> target_;
};

class ThreadExecutor {
 public:
  // Posts run on the thread this is made on, which must run a Qt event loop.
  ThreadExecutor();
  // Must run on that thread. Work queued and not yet run is destroyed here without running; later
  // posts are refused.
  ~ThreadExecutor();
  ThreadExecutor(const ThreadExecutor&) = delete;
  ThreadExecutor& operator=(const ThreadExecutor&) = delete;

  [[nodiscard]] ThreadPoster poster() const { return ThreadPoster(target_); }

 private:
  std::shared_ptr<detail::PostTarget> target_;
};

}  // namespace tzm
