// A task that is done when made, for a plain function that hands on another function's task and
// answers some cases itself:
//
//   QCoro::Task<std::optional<QString>> send(Msg m) {
//     if (!up) return readyTask<std::optional<QString>>(QStringLiteral("not connected"));
//     return relay.send(std::move(m));  // no coroutine frame of this layer around the wait
//   }
//
// Such a function runs at once like an eager coroutine, but what it throws reaches its caller at
// the call instead of at the co_await.
#pragma once

#include <qcoro/qcorotask.h>

namespace tzm {

template <typename T>
QCoro::Task<T> readyTask(T value) {
  co_return value;
}

}  // namespace tzm
