#include "tessamir_core/ccc/crypto_abstract.h"

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/utilz/secret_wipe.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

bool CryptoContext::releaseKey() {
  // A message's context is copied and destroyed a dozen times on its way: while another copy
  // holds the params, it holds the key too, and nothing is zeroed yet.
  if (!cipherParams.isSole()) return false;
  plainCipherParams = QVariantMap();
  static const QString key = QString::fromLatin1(ccc_iso::rootKeyParam);
  return wipeTextIfSole(cipherParams, key);
}

QString CryptoContext::toString() const {
  QStringList layers;
  for (int id : cipherSequence) layers.append(QString::number(id));
  return QStringLiteral("CryptoContext(channel %1, sequence %2, urgent %3, layers [%4])")
      .arg(Zlog::fingerprint(channelUuid))
      .arg(messageSequence)
      .arg(isUrgent ? QStringLiteral("true") : QStringLiteral("false"), layers.join(' '));
}

QString cryptoProviderModeName(CryptoProviderMode mode) {
  return mode == CryptoProviderMode::plaintext ? QStringLiteral("plaintext")
                                               : QStringLiteral("ccc");
}

CryptoProviderMode cryptoProviderModeFromString(const QString& text) {
  const QString normalized = text.trimmed().toLower();
  if (normalized == QLatin1String("plaintext")) return CryptoProviderMode::plaintext;
  if (normalized == QLatin1String("ccc")) return CryptoProviderMode::ccc;
  throw CryptoArgumentError(("Unsupported crypto provider mode: " + text).toStdString());
}

}  // namespace tzm
