/*
 * Joins a session text, fixed once under a once-flag, and an atomic counter, so threads may draw
 * ids at the same time.
 */
#include "tessamir_core/ccc/ccc_iso_operation_id.h"

#include <QDateTime>
#include <QStringBuilder>
#include <charconv>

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
  char digits[24];
  // to_chars writes no terminator, so the returned end bounds the view; a qint64 needs at most 20
  // of the 24 characters.
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  // One allocation: every message's cipher operation draws an id.
  return sessionId_ % QLatin1Char('_') % QLatin1StringView(digits, end);
}

QString CryptoOperationId::sessionId() {
  initialize();
  return sessionId_;
}

}  // namespace tzm
