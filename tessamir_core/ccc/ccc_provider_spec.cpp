/*
 * Names the provider labels and execution modes of a cipher route, and reads a mode back from
 * text. Reading compares the trimmed, lower-cased text with the names the naming function gives,
 * so both directions share one spelling. The route's own description goes out as an ordered map
 * that uses the same provider names.
 */
#include "tessamir_core/ccc/ccc_provider_spec.h"

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/utilz/peer_text.h"

namespace tzm {

QString cccCryptoProviderName(CccCryptoProvider provider) {
  switch (provider) {
    case CccCryptoProvider::cryptography:
      return QStringLiteral("cryptography");
    case CccCryptoProvider::wolfssl:
      return QStringLiteral("wolfssl");
    case CccCryptoProvider::openssl:
      return QStringLiteral("openssl");
    case CccCryptoProvider::boringssl:
      return QStringLiteral("boringssl");
  }
  // Reached only by a value outside the enum, such as a cast integer; it is named like the default
  // provider.
  return QStringLiteral("cryptography");
}

QString cccExecutionModeName(CccExecutionMode mode) {
  switch (mode) {
    case CccExecutionMode::strict:
      return QStringLiteral("strict");
    case CccExecutionMode::efficient:
      return QStringLiteral("efficient");
    case CccExecutionMode::automatic:
      return QStringLiteral("auto");
  }
  return QStringLiteral("auto");
}

CccExecutionMode cccExecutionModeFromString(const QString& text) {
  const QString normalized = text.trimmed().toLower();
  for (CccExecutionMode mode :
       {CccExecutionMode::strict, CccExecutionMode::efficient, CccExecutionMode::automatic}) {
    // "STRICT" with blanks around it has become "strict" by now and matches in the first round.
    if (normalized == cccExecutionModeName(mode)) return mode;
  }
  // The mode comes with a channel's settings, which a share package's sender chose.
  throw CryptoArgumentError(
      ("Unsupported CCC execution mode: " + peerTextForLog(text)).toStdString());
}

OrderedVariantMap CccProviderSpec::toMap() const {
  QVariantList ids;
  for (int id : ciphers) ids.append(id);
  return {{QStringLiteral("provider"), cccCryptoProviderName(provider)},
          {QStringLiteral("ciphers"), ids}};
}

}  // namespace tzm
