/*
 * Hands maps to the jsontext encoder and decoder in coroutines that never suspend; what those
 * throw surfaces when the task is awaited.
 */
#include "tessamir_core/ccc/enc_dec_json.h"

#include "tessamir_core/utilz/json_text.h"

namespace tzm {

QCoro::Task<QByteArray> EncDecJson::encrypt(OrderedVariantMap map) {
  co_return jsontext::encode(map);
}

QCoro::Task<QByteArray> EncDecJson::encrypt(QVariantMap map) {
  co_return jsontext::encode(QVariant(map));
}

QCoro::Task<QVariantMap> EncDecJson::decrypt(QByteArray bytes) {
  co_return jsontext::decodeObject(bytes);
}

}  // namespace tzm
