#pragma once
// Provider labels and execution modes of a channel's cipher route. The labels only describe
// the route: every layer runs on the one set of primitives of the cipher chain.

#include <QList>
#include <QString>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

enum class CccCryptoProvider { cryptography = 0, wolfssl = 1, openssl = 2, boringssl = 3 };

enum class CccExecutionMode { strict = 0, efficient = 1, automatic = 2 };  // "auto"

QString cccCryptoProviderName(CccCryptoProvider provider);
// "strict", "efficient", "auto".
QString cccExecutionModeName(CccExecutionMode mode);

// Trims and lowers the case; anything but "strict", "efficient" or "auto" throws
// CryptoArgumentError "Unsupported CCC execution mode: " and the text as given.
CccExecutionMode cccExecutionModeFromString(const QString& text);

struct CccProviderSpec {
  CccCryptoProvider provider = CccCryptoProvider::cryptography;
  QList<int> ciphers;

  // "provider" (name), "ciphers" (ids), in this order.
  OrderedVariantMap toMap() const;
  bool operator==(const CccProviderSpec&) const = default;
};

}  // namespace tzm
