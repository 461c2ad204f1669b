#include "tessamir_core/asyncz/thread_executor.h"

#include <QObject>
#include <deque>
#include <mutex>
#include <utility>

namespace tzm {

namespace detail {

// Posted work waits in `queue`, never inside Qt's queued call: Qt may let go of a queued call on
// the posting thread (once the owning thread has run or dropped it first), and with it whatever
// the call owns. So each queued call owns nothing; it takes the next piece of work from the queue
// and runs it. Calls and pieces are queued together under the mutex, so they pair up in order.
//
// The receiver lives on the owning thread. Deleting it removes the calls still queued for it; the
// mutex keeps a post from racing with that deletion.
struct PostTarget {
  std::mutex mutex;
  QObject* receiver = nullptr;
  std::deque<std::function<void()>> queue;

  // Owning thread: the work is destroyed here, after it ran.
  void runNext() {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return;
      work = std::move(queue.front());
      queue.pop_front();
    }
    work();
  }
};

}  // namespace detail

ThreadExecutor::ThreadExecutor() : target_(std::make_shared<detail::PostTarget>()) {
  target_->receiver = new QObject();
}

ThreadExecutor::~ThreadExecutor() {
  QObject* receiver = nullptr;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(target_->mutex);
    receiver = std::exchange(target_->receiver, nullptr);
    dropped = std::move(target_->queue);
    target_->queue.clear();
  }
  delete receiver;
  // `dropped` goes here, on the owning thread, outside the lock: a closure's destructor may post.
}

bool ThreadPoster::post(std::function<void()> work) const {
  if (!target_) return false;
  std::lock_guard lock(target_->mutex);
  if (target_->receiver == nullptr) return false;
  // The call runs only while the receiver lives, hence while the executor and its target do.
  detail::PostTarget* target = target_.get();
  target->queue.push_back(std::move(work));
  return QMetaObject::invokeMethod(
      target->receiver, [target] { target->runNext(); }, Qt::QueuedConnection);
}

}  // namespace tzm
