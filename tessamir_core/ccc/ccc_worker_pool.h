#pragma once
// The process-wide pool of worker threads that runs cipher operations (and, beside them, the
// attachment thumbnail jobs). Jobs run most urgent first; nothing is ever cancelled.

#include <QThreadPool>
#include <chrono>
#include <utility>

#include "tessamir_core/ccc/ccc_iso_operation.h"
#include "tessamir_core/ccc/ccc_pool_job.h"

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

  // An awaitable that queues `job` on `pool` and yields its value, or none when `limit` passes
  // first. `job` must not throw.
  template <typename Job>
  static auto runWithin(QThreadPool& pool, WorkPriority priority, std::chrono::milliseconds limit,
                        Job job) {
    using T = decltype(job());
    return PoolJobWithin<T, Job>(pool, qtPriority(priority), limit, std::move(job));
  }
};

}  // namespace tzm
