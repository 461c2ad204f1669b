#include "tessamir_core/ccc/ccc_iso_manager.h"

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_iso_operation_id.h"
#include "tessamir_core/ccc/ccc_worker_pool.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// What comes back from a pool job: the worker function's map, or the text of a failure that
// escaped it (the job itself never throws).
struct PoolAnswer {
  QVariantMap resultMap;
  std::optional<QString> failure;
};

qint64 averageMs(std::chrono::microseconds total, qint64 count) {
  return count == 0 ? 0 : duration_cast<milliseconds>(total).count() / count;
}

}  // namespace

qint64 CryptoMetrics::averageEncryptionTimeMs() const {
  return averageMs(totalEncryptionTime, encryptions);
}

qint64 CryptoMetrics::averageDecryptionTimeMs() const {
  return averageMs(totalDecryptionTime, decryptions);
}

double CryptoMetrics::errorRate() const {
  const qint64 all = encryptions + decryptions + errors;
  return all == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(all);
}

QString CryptoMetrics::toString() const {
  return QStringLiteral(
             "CryptoMetrics(encryptions %1, decryptions %2, errors %3, urgent %4, "
             "avg encrypt %5 ms, avg decrypt %6 ms)")
      .arg(encryptions)
      .arg(decryptions)
      .arg(errors)
      .arg(urgentEncryptions)
      .arg(averageEncryptionTimeMs())
      .arg(averageDecryptionTimeMs());
}

CryptoIsolateManager::CryptoIsolateManager()
    : CryptoIsolateManager(Options{defaultTimeLimit, nullptr}) {}

CryptoIsolateManager::CryptoIsolateManager(Options options)
    : timeLimit_(options.timeLimit), pool_(options.pool), inlineBytes_(options.inlineBytes) {}

QThreadPool& CryptoIsolateManager::pool() const {
  return pool_ != nullptr ? *pool_ : CryptoWorkerPool::shared();
}

QCoro::Task<void> CryptoIsolateManager::initialize() {
  if (initialized_) co_return;
  CryptoOperationId::shared().initialize();
  (void)pool();  // the shared pool is made once; a second manager finds it running
  initialized_ = true;
  co_return;
}

QCoro::Task<CryptoResult> CryptoIsolateManager::encrypt(QByteArray data, QString channelUuid,
                                                        QList<int> cipherSequence, bool urgent,
                                                        std::optional<qint64> messageSequence,
                                                        QVariantMap params) {
  _ensureInitialized();
  CryptoOperation operation =
      CryptoOperation::encrypt(std::move(data), std::move(channelUuid), std::move(cipherSequence),
                               urgent, messageSequence, std::move(params));
  // A message's operation runs inline: asked here, it takes no second coroutine.
  if (_runsInline(operation)) co_return _runInline(std::move(operation));
  co_return co_await _executeOperation(std::move(operation));
}

QCoro::Task<CryptoResult> CryptoIsolateManager::decrypt(QByteArray data, QString channelUuid,
                                                        QList<int> cipherSequence,
                                                        std::optional<qint64> messageSequence,
                                                        QVariantMap params) {
  _ensureInitialized();
  CryptoOperation operation =
      CryptoOperation::decrypt(std::move(data), std::move(channelUuid), std::move(cipherSequence),
                               messageSequence, std::move(params));
  if (_runsInline(operation)) co_return _runInline(std::move(operation));
  co_return co_await _executeOperation(std::move(operation));
}

CryptoResult CryptoIsolateManager::_runInline(CryptoOperation operation) {
  // What the metrics read of the operation, kept while the chain takes it.
  CryptoOperation counted;
  counted.type = operation.type;
  counted.priority = operation.priority;
  CryptoResult result = ccc_iso::runCryptoOperation(std::move(operation));
  _updateMetrics(counted, result);
  return result;
}

QCoro::Task<CryptoResult> CryptoIsolateManager::_executeOperation(CryptoOperation operation) {
  _ensureInitialized();
  if (_runsInline(operation)) co_return _runInline(std::move(operation));
  QString step = QStringLiteral("CryptoIsolateManager::_executeOperation: submitting");
  std::optional<CryptoResult> result;
  std::optional<QString> failure;
  // Named while it still holds its bytes, for a failure's line.
  const QString described = operation.toString();
  try {
    // The operation goes to the job with its bytes and is turned into its map on the worker
    // thread. The job then holds the only reference to the bytes the caller handed over, so the
    // chain can work in their buffer rather than in a copy of a large payload.
    CryptoOperation pooled = operation;
    operation.data = QByteArray();
    auto job = [op = std::move(pooled)]() mutable -> PoolAnswer {
      try {
        QVariantMap map = op.toMap();
        op = CryptoOperation();
        return {ccc_iso::cryptoWorkerFunction(std::move(map)), std::nullopt};
      } catch (const std::exception& e) {
        return {{}, QString::fromUtf8(e.what())};
      } catch (...) {
        return {{}, QStringLiteral("Unknown failure in the pool job")};
      }
    };
    step = QStringLiteral("CryptoIsolateManager::_executeOperation: waiting for the pool");
    const std::optional<PoolAnswer> answer = co_await CryptoWorkerPool::runWithin(
        pool(), operation.priority, timeLimit_, std::move(job));
    if (!answer) {
      failure = QStringLiteral("Crypto operation timed out after %1 ms").arg(timeLimit_.count());
    } else if (answer->failure) {
      failure = *answer->failure;
    } else {
      step = QStringLiteral("CryptoIsolateManager::_executeOperation: reading the result");
      result = CryptoResult::fromMap(answer->resultMap);
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!result) {
    result =
        CryptoResult::makeError(failure.value_or(QStringLiteral("Unknown failure")), operation.id,
                                operation.age(), step, CryptoResult::managerWorkerId);
    // Ids, sizes and layers only: never data, keys or the channel uuid.
    Zlog::log()->warning(QStringLiteral("[CCC] %1 failed in the manager").arg(described),
                         *result->error, step);
  }
  _updateMetrics(operation, *result);
  co_return *result;
}

void CryptoIsolateManager::_updateMetrics(const CryptoOperation& operation,
                                          const CryptoResult& result) {
  if (!result.success) {
    ++metrics_.errors;
    return;
  }
  if (operation.type == OperationType::encrypt) {
    ++metrics_.encryptions;
    metrics_.totalEncryptionTime += result.processingTime;
    if (operation.priority == WorkPriority::immediately) ++metrics_.urgentEncryptions;
  } else {
    ++metrics_.decryptions;
    metrics_.totalDecryptionTime += result.processingTime;
  }
}

void CryptoIsolateManager::_ensureInitialized() const {
  if (!initialized_) {
    throw CryptoStateError("CryptoIsolateManager must be initialized before use");
  }
}

}  // namespace tzm
