/*
 * Carries a payload map through JSON text and the manager's cipher chain, and back. An operation
 * first makes sure the manager is initialised, then checks the channel uuid, and only then hands
 * over bytes, layers and parameters. The manager reports a failed operation in its result, which
 * becomes an exception here, so a caller gets either data or a throw.
 */
#include "tessamir_core/ccc/crypto_ccc.h"

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm {
namespace {

std::string failureText(const char* prefix, const CryptoResult& result) {
  return (prefix + result.error.value_or(QStringLiteral("unknown error"))).toStdString();
}

// The prepared map form spares a conversion per message. When it is filled it alone counts: a
// change made only to cipherParams does not reach the chain.
QVariantMap chainParams(const CryptoContext& context) {
  return context.plainCipherParams.isEmpty() ? toVariantMap(context.cipherParams)
                                             : context.plainCipherParams;
}

}  // namespace

CryptoCcc::CryptoCcc() : CryptoCcc(std::make_shared<CryptoIsolateManager>()) {}

CryptoCcc::CryptoCcc(std::shared_ptr<CryptoIsolateManager> manager)
    : manager_(std::move(manager)) {}

QCoro::Task<void> CryptoCcc::_ensureInitialized() {
  if (initialized_) co_return;
  // Idempotent: operations that start before the first has finished may each call it.
  co_await manager_->initialize();
  // Set after the await, so an initialisation that throws leaves it false and the next operation
  // tries again.
  initialized_ = true;
}

QString CryptoCcc::_requireChannelUuid(const CryptoContext& context) {
  if (context.channelUuid.isEmpty()) {
    throw CryptoArgumentError("CryptoCcc requires a non-empty channelUuid in CryptoContext");
  }
  return context.channelUuid;
}

QCoro::Task<QByteArray> CryptoCcc::encrypt(OrderedVariantMap payload, CryptoContext context) {
  // Held in the coroutine frame, so the manager stays alive while the operation is suspended in
  // it, even when the provider has let go.
  const std::shared_ptr<CryptoIsolateManager> manager = manager_;
  if (!initialized_) co_await _ensureInitialized();  // a coroutine frame less per message
  QString channelUuid = _requireChannelUuid(context);
  QByteArray plain = jsontext::encode(payload);
  // The arguments are evaluated in no fixed order; moving the layer list out is still fine,
  // because chainParams reads only the two parameter maps.
  const CryptoResult result = co_await manager->encrypt(
      std::move(plain), std::move(channelUuid), std::move(context.cipherSequence), context.isUrgent,
      context.messageSequence, chainParams(context));
  if (!result.success) throw CryptoProviderError(failureText("CryptoCcc encrypt failed: ", result));
  co_return result.data;
}

QCoro::Task<QVariantMap> CryptoCcc::decrypt(QByteArray data, CryptoContext context) {
  const std::shared_ptr<CryptoIsolateManager> manager = manager_;
  if (!initialized_) co_await _ensureInitialized();  // a coroutine frame less per message
  QString channelUuid = _requireChannelUuid(context);
  const CryptoResult result = co_await manager->decrypt(
      std::move(data), std::move(channelUuid), std::move(context.cipherSequence),
      context.messageSequence, chainParams(context));
  if (!result.success) throw CryptoProviderError(failureText("CryptoCcc decrypt failed: ", result));
  co_return jsontext::decodeObject(result.data);
}

}  // namespace tzm
