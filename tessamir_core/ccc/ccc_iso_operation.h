#pragma once
// One cipher job for the worker pool. It crosses to the pool as a string-keyed map.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

namespace tzm {

enum class OperationType { encrypt = 0, decrypt = 1 };

QString operationTypeName(OperationType type);
// The value whose name equals `text` exactly; else CryptoArgumentError
// "Invalid OperationType: <text>".
OperationType operationTypeFromString(const QString& text);

// Most urgent first; the rank travels in the operation's map. The system uses `immediately`
// for the person's outgoing messages and `high` for everything else.
enum class WorkPriority {
  immediately = 0,
  veryHigh = 1,
  high = 2,
  highRegular = 3,
  regular = 4,
  almostLow = 5,
  low = 6,
};

class CryptoOperation {
 public:
  QString id;
  QByteArray data;
  QList<int> cipherSequence;
  QVariantMap params;
  OperationType type = OperationType::encrypt;
  WorkPriority priority = WorkPriority::high;
  QString channelUuid;
  std::optional<qint64> messageSequence;
  QDateTime timestamp;  // in UTC: reading local time costs a time-zone lookup per call

  // Priority `immediately` when urgent, else `high`. Draws a new id.
  static CryptoOperation encrypt(QByteArray data, QString channelUuid, QList<int> cipherSequence,
                                 bool urgent, std::optional<qint64> messageSequence,
                                 QVariantMap params);
  // Always priority `high`. Draws a new id.
  static CryptoOperation decrypt(QByteArray data, QString channelUuid, QList<int> cipherSequence,
                                 std::optional<qint64> messageSequence, QVariantMap params);
  // The given fields under the given id; draws no id.
  static CryptoOperation withId(QString id, QByteArray data, QList<int> cipherSequence,
                                QVariantMap params, OperationType type, WorkPriority priority,
                                QString channelUuid, std::optional<qint64> messageSequence);

  // "data" is carried as a QByteArray (implicitly shared, so the map is cheap to hand to a
  // pool thread); "timestamp" in milliseconds since the epoch.
  QVariantMap toMap() const;
  // Throws CryptoArgumentError on a missing or ill-typed entry; "timestamp" is not read, the
  // rebuilt operation is stamped now.
  static CryptoOperation fromMap(const QVariantMap& map);

  std::chrono::microseconds age() const;
  qsizetype dataSize() const { return data.size(); }

  // Type, size, layers and priority only: never data, key material or the channel uuid.
  QString toString() const;

  friend bool operator==(const CryptoOperation& a, const CryptoOperation& b) {
    return a.id == b.id;
  }
};

}  // namespace tzm
