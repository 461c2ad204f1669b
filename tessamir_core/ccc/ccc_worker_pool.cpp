#include "tessamir_core/ccc/ccc_worker_pool.h"

#include <QThread>

#include <algorithm>

namespace tzm {

int cryptoPoolSizeFor(int processors) { return std::clamp(processors - 1, 1, 4); }

QThreadPool& CryptoWorkerPool::shared() {
  static QThreadPool* const pool = [] {
    auto* p = new QThreadPool();
    p->setObjectName(QStringLiteral("ccc_pool"));
    p->setMaxThreadCount(cryptoPoolSizeFor(QThread::idealThreadCount()));
    p->setExpiryTimeout(-1);  // workers stay for the life of the process
    return p;
  }();
  return *pool;
}

}  // namespace tzm
