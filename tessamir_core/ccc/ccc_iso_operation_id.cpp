#include "tessamir_core/ccc/ccc_iso_operation_id.h"

#include <QDateTime>

namespace tzm {

CryptoOperationId& CryptoOperationId::shared() {
  static CryptoOperationId instance;
  return instance;
}

void CryptoOperationId::initialize() {
  std::call_once(initOnce_,
                 [this] { sessionId_ = QString::number(QDateTime::currentMSecsSinceEpoch()); });
}

QString CryptoOperationId::generate() {
  initialize();
  const qint64 n = counter_.fetch_add(1) + 1;
  return sessionId_ + QLatin1Char('_') + QString::number(n);
}

QString CryptoOperationId::sessionId() {
  initialize();
  return sessionId_;
}

}  // namespace tzm
