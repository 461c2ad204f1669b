#include "tessamir_core/asyncz/thread_executor.h"

#include <QCoreApplication>
#include <QEvent>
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
// A call is a bare posted event of one type (a queued functor call would add a slot object and a
// heavier event per post). The receiver lives on the owning thread. Deleting it removes the
// events still queued for it; the mutex keeps a post from racing with that deletion.
struct PostTarget;

class PostReceiver final : public QObject {
 public:
  static QEvent::Type runType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit PostReceiver(PostTarget* target) : target_(target) {}
  bool event(QEvent* event) override;

 private:
  PostTarget* target_;
};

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

bool PostReceiver::event(QEvent* event) {
  if (event->type() != runType()) return QObject::event(event);
  target_->runNext();
  return true;
}

}  // namespace detail

ThreadExecutor::ThreadExecutor() : target_(std::make_shared<detail::PostTarget>()) {
  target_->receiver = new detail::PostReceiver(target_.get());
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
  target_->queue.push_back(std::move(work));
  QCoreApplication::postEvent(target_->receiver, new QEvent(detail::PostReceiver::runType()));
  return true;
}

}  // namespace tzm
