#pragma once
// The provider that does the work: the payload map as compact JSON in UTF-8, run through the
// layered cipher chain on the worker pool.
//
// Lives on the background worker's thread and is used from there only; any number of its
// operations may be outstanding. Past the hand-over to the pool an operation uses only the
// manager, which it keeps alive, so a provider replaced meanwhile leaves it running.

#include <memory>

#include "tessamir_core/ccc/ccc_iso_manager.h"
#include "tessamir_core/ccc/crypto_abstract.h"

namespace tzm {

class CryptoCcc final : public CryptoAbstract {
 public:
  // A manager of its own on the shared pool.
  CryptoCcc();
  explicit CryptoCcc(std::shared_ptr<CryptoIsolateManager> manager);

  // Throws CryptoArgumentError for an empty channel uuid (before anything reaches the pool),
  // CryptoProviderError "CryptoCcc encrypt failed: <error>" for a failed operation.
  QCoro::Task<QByteArray> encrypt(OrderedVariantMap payload, CryptoContext context) override;
  // Decryption always runs at high priority. A failed operation throws CryptoProviderError
  // "CryptoCcc decrypt failed: <error>"; a plaintext that is not UTF-8 JSON of an object
  // throws the decoder's failure.
  QCoro::Task<QVariantMap> decrypt(QByteArray data, CryptoContext context) override;
  QString providerName() const override { return QStringLiteral("CryptoCcc"); }

  QCoro::Task<void> _ensureInitialized();
  // Throws CryptoArgumentError "CryptoCcc requires a non-empty channelUuid in CryptoContext".
  static QString _requireChannelUuid(const CryptoContext& context);

  const CryptoIsolateManager& manager() const { return *manager_; }

 private:
  std::shared_ptr<CryptoIsolateManager> manager_;
  bool initialized_ = false;
};

}  // namespace tzm
