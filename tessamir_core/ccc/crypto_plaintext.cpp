/*
 * Forwards both directions to EncDecJson and drops the context, so the bytes are plain JSON text
 * without encryption or padding.
 */
#include "tessamir_core/ccc/crypto_plaintext.h"

#include "tessamir_core/ccc/enc_dec_json.h"

namespace tzm {

QCoro::Task<QByteArray> CryptoPlaintext::encrypt(OrderedVariantMap payload, CryptoContext) {
  co_return co_await EncDecJson::encrypt(std::move(payload));
}

QCoro::Task<QVariantMap> CryptoPlaintext::decrypt(QByteArray data, CryptoContext) {
  co_return co_await EncDecJson::decrypt(std::move(data));
}

}  // namespace tzm
