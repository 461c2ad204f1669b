/*
 * Builds cipher jobs and converts them to and from the string-keyed map in which they reach the
 * worker function. The encrypt and decrypt factories draw a fresh id, while fromMap keeps the id
 * it finds; all three end in withId, which fills the fields and stamps the time that age() counts
 * from. toMap and fromMap have to agree on each key and stored type, because fromMap mostly checks
 * exact types instead of converting. A map that fails a check ends in a CryptoArgumentError, so no
 * half-filled operation is returned.
 */
#include "tessamir_core/ccc/ccc_iso_operation.h"

#include <QStringList>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso_operation_id.h"

namespace tzm {
namespace {

// Being noreturn, it serves as a one-line guard. The message names the key but not the offending
// value, for example "Malformed CryptoOperation map: id".
[[noreturn]] void malformed(const char* key) {
  throw CryptoArgumentError(std::string("Malformed CryptoOperation map: ") + key);
}

QString requireString(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  // A missing key yields an invalid QVariant, so absent and ill-typed entries fail alike. A number
  // is refused rather than converted; an empty string passes.
  if (v.typeId() != QMetaType::QString) malformed(key);
  return v.toString();
}

// Boxed element by element because fromMap accepts only a QVariantList; a QList<int> stored
// directly would have another type id and be refused.
QVariantList cipherSequenceToList(const QList<int>& sequence) {
  QVariantList list;
  list.reserve(sequence.size());
  for (int id : sequence) list.append(id);
  return list;
}

}  // namespace

// These names are what the map carries, so they must match the ones operationTypeFromString
// accepts.
QString operationTypeName(OperationType type) {
  return type == OperationType::encrypt ? QStringLiteral("encrypt") : QStringLiteral("decrypt");
}

OperationType operationTypeFromString(const QString& text) {
  if (text == QLatin1String("encrypt")) return OperationType::encrypt;
  if (text == QLatin1String("decrypt")) return OperationType::decrypt;
  throw CryptoArgumentError(("Invalid OperationType: " + text).toStdString());
}

CryptoOperation CryptoOperation::encrypt(QByteArray data, QString channelUuid,
                                         QList<int> cipherSequence, bool urgent,
                                         std::optional<qint64> messageSequence,
                                         QVariantMap params) {
  return withId(CryptoOperationId::shared().generate(), std::move(data), std::move(cipherSequence),
                std::move(params), OperationType::encrypt,
                urgent ? WorkPriority::immediately : WorkPriority::high, std::move(channelUuid),
                messageSequence);
}

CryptoOperation CryptoOperation::decrypt(QByteArray data, QString channelUuid,
                                         QList<int> cipherSequence,
                                         std::optional<qint64> messageSequence,
                                         QVariantMap params) {
  return withId(CryptoOperationId::shared().generate(), std::move(data), std::move(cipherSequence),
                std::move(params), OperationType::decrypt, WorkPriority::high,
                std::move(channelUuid), messageSequence);
}

CryptoOperation CryptoOperation::withId(QString id, QByteArray data, QList<int> cipherSequence,
                                        QVariantMap params, OperationType type,
                                        WorkPriority priority, QString channelUuid,
                                        std::optional<qint64> messageSequence) {
  CryptoOperation op;
  op.id = std::move(id);
  op.data = std::move(data);
  op.cipherSequence = std::move(cipherSequence);
  op.params = std::move(params);
  op.type = type;
  op.priority = priority;
  op.channelUuid = std::move(channelUuid);
  op.messageSequence = messageSequence;
  // Stamped on each build, so an operation rebuilt by fromMap starts again at age zero.
  op.timestamp = QDateTime::currentDateTimeUtc();
  return op;
}

QVariantMap CryptoOperation::toMap() const {
  QVariantMap map;
  map.insert(QStringLiteral("id"), id);
  map.insert(QStringLiteral("data"), data);
  map.insert(QStringLiteral("cipherSequence"), cipherSequenceToList(cipherSequence));
  map.insert(QStringLiteral("params"), params);
  map.insert(QStringLiteral("type"), operationTypeName(type));
  map.insert(QStringLiteral("priority"), static_cast<int>(priority));
  map.insert(QStringLiteral("channelUuid"), channelUuid);
  // The key is present even without a sequence, holding an invalid QVariant; a sequence of 0
  // therefore stays distinct from none.
  map.insert(QStringLiteral("messageSequence"),
             messageSequence ? QVariant(*messageSequence) : QVariant());
  map.insert(QStringLiteral("timestamp"), timestamp.toMSecsSinceEpoch());
  return map;
}

CryptoOperation CryptoOperation::fromMap(const QVariantMap& map) {
  const QString id = requireString(map, "id");

  const QVariant data = map.value(QStringLiteral("data"));
  if (data.typeId() != QMetaType::QByteArray) malformed("data");

  const QVariant sequence = map.value(QStringLiteral("cipherSequence"));
  if (sequence.typeId() != QMetaType::QVariantList) malformed("cipherSequence");
  QList<int> cipherSequence;
  for (const QVariant& v : sequence.toList()) {
    bool ok = false;
    // toInt also converts numeric text, so "12" is accepted here. One entry that does not convert
    // rejects the whole map, while an empty list passes.
    const int cipher = v.toInt(&ok);
    if (!ok) malformed("cipherSequence");
    cipherSequence.append(cipher);
  }

  const QVariant params = map.value(QStringLiteral("params"));
  if (params.typeId() != QMetaType::QVariantMap) malformed("params");

  const OperationType type = operationTypeFromString(requireString(map, "type"));

  bool ok = false;
  const int rank = map.value(QStringLiteral("priority")).toInt(&ok);
  // Checked before the cast below, so that only declared ranks 0 to 6 become a WorkPriority; -1
  // and 7 are refused. A missing entry leaves ok false.
  if (!ok || rank < 0 || rank > static_cast<int>(WorkPriority::low)) malformed("priority");

  std::optional<qint64> messageSequence;
  const QVariant seq = map.value(QStringLiteral("messageSequence"));
  // An absent key and a null value both mean that there is no sequence.
  if (seq.isValid() && !seq.isNull()) {
    messageSequence = seq.toLongLong(&ok);
    if (!ok) malformed("messageSequence");
  }

  // The id from the map is kept, so a result can be matched to the operation the caller started.
  return withId(id, data.toByteArray(), std::move(cipherSequence), params.toMap(), type,
                static_cast<WorkPriority>(rank), requireString(map, "channelUuid"),
                messageSequence);
}

std::chrono::microseconds CryptoOperation::age() const {
  // The clock is read in whole milliseconds, so the value is a multiple of 1000 us. It follows the
  // system clock, and an adjustment of that clock shows in it.
  return std::chrono::milliseconds(timestamp.msecsTo(QDateTime::currentDateTimeUtc()));
}

QString CryptoOperation::toString() const {
  QStringList layers;
  for (int id : cipherSequence) layers.append(QString::number(id));
  // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the id is not taken
  // for a placeholder. Layers 12 and 13 on 5 bytes at high priority end in "5 bytes, layers [12,
  // 13], priority 2)".
  return QStringLiteral("CryptoOperation(%1, %2, %3 bytes, layers [%4], priority %5)")
      .arg(id, operationTypeName(type))
      .arg(data.size())
      .arg(layers.join(QStringLiteral(", ")))
      .arg(static_cast<int>(priority));
}

}  // namespace tzm
