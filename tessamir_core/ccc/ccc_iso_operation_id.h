#pragma once
// Ids of cipher operations: "<session>_<counter>", unique within one process run. The session
// is the start time in milliseconds, so a restart never repeats an earlier run's ids.

#include <QString>
#include <atomic>
#include <mutex>

namespace tzm {

class CryptoOperationId {
 public:
  // The process's generator, used by every operation.
  static CryptoOperationId& shared();

  // Fixes the session id; later calls do nothing.
  void initialize();
  // "<session>_<n>" after raising the counter, so the first id ends in "_1". Initialises first
  // when needed.
  QString generate();
  QString sessionId();

 private:
  std::once_flag initOnce_;
  QString sessionId_;
  std::atomic<qint64> counter_{0};
};

}  // namespace tzm
