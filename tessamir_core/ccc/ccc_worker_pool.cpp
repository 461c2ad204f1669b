/*
 * Sizes and creates the one thread pool that its callers share.
 */
#include "tessamir_core/ccc/ccc_worker_pool.h"

#include <QThread>
#include <algorithm>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {

int cryptoPoolSizeFor(int processors) {
  // One processor gives 0, raised to 1; four give 3; sixteen give 15, cut to 4.
  return std::clamp(processors - 1, 1, 4);
}

QThreadPool& CryptoWorkerPool::shared() {
  // Initialised once even when threads race here; the pool is never deleted, so no destructor
  // waits for workers at exit.
  static QThreadPool* const pool = [] {
    auto* p = new QThreadPool();
    p->setObjectName(QStringLiteral("ccc_pool"));
    p->setMaxThreadCount(cryptoPoolSizeFor(QThread::idealThreadCount()));
    p->setExpiryTimeout(-1);  // workers stay for the life of the process
    Zlog::log()->info(
        QStringLiteral("[CCC] worker pool started with %1 workers").arg(p->maxThreadCount()));
    return p;
  }();
  return *pool;
}

}  // namespace tzm
