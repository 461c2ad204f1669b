#include "tessamir_core/asyncz/thread_executor.h"

#include <QObject>
#include <mutex>

namespace tzm {

namespace detail {

// The receiver of the queued calls lives on the owning thread. Deleting it removes the calls still
// queued for it; the mutex keeps a post from racing with that deletion.
struct PostTarget {
  std::mutex mutex;
  QObject* receiver = nullptr;
};

}  // namespace detail

ThreadExecutor::ThreadExecutor() : target_(std::make_shared<detail::PostTarget>()) {
  target_->receiver = new QObject();
}

ThreadExecutor::~ThreadExecutor() {
  QObject* receiver = nullptr;
  {
    std::lock_guard lock(target_->mutex);
    receiver = target_->receiver;
    target_->receiver = nullptr;
  }
  delete receiver;
}

bool ThreadPoster::post(std::function<void()> work) const {
  if (!target_) return false;
  std::lock_guard lock(target_->mutex);
  if (target_->receiver == nullptr) return false;
  return QMetaObject::invokeMethod(target_->receiver, std::move(work), Qt::QueuedConnection);
}

}  // namespace tzm
