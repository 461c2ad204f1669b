#pragma once
// The answer to one cipher job. It crosses back from the pool as a string-keyed map.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

namespace tzm {

class CryptoResult {
 public:
  // Worker id of results made by the manager itself (time-out, pool failure, bad map).
  static inline const QString managerWorkerId = QStringLiteral("manager_error");

  QString operationId;
  QByteArray data;  // empty in a failed result
  bool success = false;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  std::chrono::microseconds processingTime{0};
  QString workerId;
  QDateTime completedAt;  // in UTC, like CryptoOperation::timestamp

  static CryptoResult makeSuccess(QByteArray data, QString operationId,
                                  std::chrono::microseconds processingTime, QString workerId);
  static CryptoResult makeError(QString error, QString operationId,
                                std::chrono::microseconds processingTime,
                                std::optional<QString> stackTrace, QString workerId);

  // "processingTimeMs" in whole milliseconds (truncated), "completedAtMs" since the epoch;
  // "error" and "stackTrace" are null in a successful result.
  QVariantMap toMap() const;
  // Throws CryptoArgumentError on a missing or ill-typed entry. "completedAtMs" is not read.
  static CryptoResult fromMap(const QVariantMap& map);

  // Never the data.
  QString toString() const;

  friend bool operator==(const CryptoResult& a, const CryptoResult& b) {
    return a.operationId == b.operationId && a.success == b.success;
  }
};

}  // namespace tzm
