#pragma once
// The process-wide pool of worker threads that runs cipher operations (and, beside them, the
// attachment thumbnail jobs). Jobs run most urgent first; nothing is ever cancelled.

#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <utility>

#include "tessamir_core/ccc/ccc_iso_operation.h"

namespace tzm {

// One worker per processor less one (the background worker keeps its own), at most four,
// and never none: a single-processor machine still gets one worker.
int cryptoPoolSizeFor(int processors);

class CryptoWorkerPool {
 public:
  // The shared pool, made on first use with cryptoPoolSizeFor(processors) threads that are
  // kept for the life of the process.
  static QThreadPool& shared();

  // QThreadPool runs higher numbers first; our ranks run lower numbers first.
  static int qtPriority(WorkPriority priority) {
    return static_cast<int>(WorkPriority::low) - static_cast<int>(priority);
  }

  // Queues `job` on `pool`. `job` must not throw: a thrown exception reaches the awaiting side
  // only as QUnhandledException, without its text.
  template <typename Job>
  static auto run(QThreadPool& pool, WorkPriority priority, Job&& job) {
    return QtConcurrent::task(std::forward<Job>(job))
        .onThreadPool(pool)
        .withPriority(qtPriority(priority))
        .spawn();
  }
};

}  // namespace tzm
