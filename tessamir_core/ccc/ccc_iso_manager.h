#pragma once
// The background worker's entry to the cipher pool: builds one operation per call, runs it on
// the pool within a time limit and turns every failure into a failed CryptoResult. Only an
// uninitialised manager fails outright.
//
// A manager lives on one thread (the background worker's) and is used only from there; it
// must outlive every operation it has started.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>
#include <chrono>
#include <optional>

#include "tessamir_core/ccc/ccc_iso_operation.h"
#include "tessamir_core/ccc/ccc_iso_result.h"

namespace tzm {

struct CryptoMetrics {
  qint64 encryptions = 0;
  qint64 decryptions = 0;
  std::chrono::microseconds totalEncryptionTime{0};
  std::chrono::microseconds totalDecryptionTime{0};
  qint64 errors = 0;
  qint64 urgentEncryptions = 0;

  // Whole milliseconds of the totals divided by the count, truncated; 0 without operations.
  qint64 averageEncryptionTimeMs() const;
  qint64 averageDecryptionTimeMs() const;
  // errors / (encryptions + decryptions + errors); 0 when all are 0.
  double errorRate() const;
  QString toString() const;
};

class CryptoIsolateManager {
 public:
  static constexpr std::chrono::milliseconds defaultTimeLimit{30000};
  // Operations on at most this many bytes run on the calling thread, without a time limit: their
  // chain costs a few microseconds on a short message, the hand-over to a pool thread and back
  // a hundred and more (ccc_chain_bench). Larger ones leave the calling thread free meanwhile.
  static constexpr qsizetype defaultInlineBytes = 64 * 1024;

  struct Options {
    std::chrono::milliseconds timeLimit;
    QThreadPool* pool;  // null: the process-wide CryptoWorkerPool
    qsizetype inlineBytes = defaultInlineBytes;  // negative: every operation goes to the pool
  };

  CryptoIsolateManager();
  explicit CryptoIsolateManager(Options options);

  // Starts the operation ids and the shared pool once; later calls do nothing.
  QCoro::Task<void> initialize();

  // Before initialize() both throw CryptoStateError
  // "CryptoIsolateManager must be initialized before use"; afterwards they never throw.
  QCoro::Task<CryptoResult> encrypt(QByteArray data, QString channelUuid, QList<int> cipherSequence,
                                    bool urgent, std::optional<qint64> messageSequence,
                                    QVariantMap params);
  QCoro::Task<CryptoResult> decrypt(QByteArray data, QString channelUuid, QList<int> cipherSequence,
                                    std::optional<qint64> messageSequence, QVariantMap params);

  QCoro::Task<CryptoResult> _executeOperation(CryptoOperation operation);
  void _updateMetrics(const CryptoOperation& operation, const CryptoResult& result);
  void _ensureInitialized() const;

  [[nodiscard]] bool isInitialized() const { return initialized_; }
  const CryptoMetrics& metrics() const { return metrics_; }

 private:
  QThreadPool& pool() const;
  [[nodiscard]] bool _runsInline(const CryptoOperation& operation) const {
    return inlineBytes_ >= 0 && operation.dataSize() <= inlineBytes_;
  }
  // Runs on this thread; the chain takes the operation with the only reference to its bytes.
  CryptoResult _runInline(CryptoOperation operation);

  std::chrono::milliseconds timeLimit_;
  QThreadPool* pool_;
  qsizetype inlineBytes_;
  CryptoMetrics metrics_;
  bool initialized_ = false;
};

}  // namespace tzm
