#pragma once
// EncDecJson under the provider interface: no cipher, the context ignored. The pipeline never
// keeps it (a request for plaintext mode becomes ccc); it exists for that mode's contract.

#include "tessamir_core/ccc/crypto_abstract.h"

namespace tzm {

class CryptoPlaintext final : public CryptoAbstract {
 public:
  QCoro::Task<QByteArray> encrypt(OrderedVariantMap payload, CryptoContext context) override;
  QCoro::Task<QVariantMap> decrypt(QByteArray data, CryptoContext context) override;
  QString providerName() const override { return QStringLiteral("CryptoPlaintext"); }
};

}  // namespace tzm
