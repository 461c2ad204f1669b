/*
 * Builds the answers to cipher jobs and turns them into string-keyed maps and back. The two
 * factories stamp the completion time, and fromMap goes through them, so a rebuilt result carries
 * the time of its reading rather than the one in the map. Ill-typed entries end in one exception
 * type whose text names the key.
 */
#include "tessamir_core/ccc/ccc_iso_result.h"

#include "tessamir_core/ccc/ccc_errors.h"

namespace tzm {
namespace {

[[noreturn]] void malformed(const char* key) {
  throw CryptoArgumentError(std::string("Malformed CryptoResult map: ") + key);
}

QString requireString(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  // The stored type is compared, not convertibility: QVariant would turn the number 5 into the
  // text 5 and hide a wrong entry.
  if (v.typeId() != QMetaType::QString) malformed(key);
  return v.toString();
}

std::optional<QString> optionalString(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  // Missing and null entries both mean absent; this must come before the type test, which a null
  // variant would fail.
  if (!v.isValid() || v.isNull()) return std::nullopt;
  if (v.typeId() != QMetaType::QString) malformed(key);
  return v.toString();
}

QVariant optionalToVariant(const std::optional<QString>& text) {
  return text ? QVariant(*text) : QVariant();
}

}  // namespace

CryptoResult CryptoResult::makeSuccess(QByteArray data, QString operationId,
                                       std::chrono::microseconds processingTime, QString workerId) {
  CryptoResult r;
  r.operationId = std::move(operationId);
  r.data = std::move(data);
  r.success = true;
  r.processingTime = processingTime;
  r.workerId = std::move(workerId);
  r.completedAt = QDateTime::currentDateTimeUtc();
  return r;
}

CryptoResult CryptoResult::makeError(QString error, QString operationId,
                                     std::chrono::microseconds processingTime,
                                     std::optional<QString> stackTrace, QString workerId) {
  CryptoResult r;
  r.operationId = std::move(operationId);
  r.success = false;
  r.error = std::move(error);
  r.stackTrace = std::move(stackTrace);
  r.processingTime = processingTime;
  r.workerId = std::move(workerId);
  r.completedAt = QDateTime::currentDateTimeUtc();
  return r;
}

QVariantMap CryptoResult::toMap() const {
  QVariantMap map;
  map.insert(QStringLiteral("operationId"), operationId);
  map.insert(QStringLiteral("data"), data);
  map.insert(QStringLiteral("success"), success);
  map.insert(QStringLiteral("error"), optionalToVariant(error));
  map.insert(QStringLiteral("stackTrace"), optionalToVariant(stackTrace));
  // 999 microseconds become 0 and 1999 become 1, so the fraction is lost on the way through a map.
  map.insert(QStringLiteral("processingTimeMs"),
             static_cast<qint64>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(processingTime).count()));
  map.insert(QStringLiteral("workerId"), workerId);
  map.insert(QStringLiteral("completedAtMs"), completedAt.toMSecsSinceEpoch());
  return map;
}

CryptoResult CryptoResult::fromMap(const QVariantMap& map) {
  const QVariant success = map.value(QStringLiteral("success"));
  if (success.typeId() != QMetaType::Bool) malformed("success");
  bool ok = false;
  // A missing entry converts to 0 with ok false, so the flag, not the value, decides.
  const qint64 ms = map.value(QStringLiteral("processingTimeMs")).toLongLong(&ok);
  if (!ok) malformed("processingTimeMs");
  const QString workerId = requireString(map, "workerId");
  const QString operationId = requireString(map, "operationId");
  const std::chrono::microseconds time = std::chrono::milliseconds(ms);

  if (success.toBool()) {
    // Data is demanded of a success alone; a failed result ignores the entry and keeps empty data.
    const QVariant data = map.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QByteArray) malformed("data");
    return makeSuccess(data.toByteArray(), operationId, time, workerId);
  }
  CryptoResult r =
      makeError(QString(), operationId, time, optionalString(map, "stackTrace"), workerId);
  // Set after the factory, which needs a string: a failure whose error is missing or null stays
  // without one instead of getting an empty text.
  r.error = optionalString(map, "error");
  return r;
}

QString CryptoResult::toString() const {
  return QStringLiteral("CryptoResult(%1, %2, %3 bytes, %4 us, %5%6)")
      .arg(operationId, success ? QStringLiteral("ok") : QStringLiteral("failed"))
      .arg(data.size())
      .arg(processingTime.count())
      .arg(workerId, error ? QStringLiteral(", ") + *error : QString());
}

}  // namespace tzm
