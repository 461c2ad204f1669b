#pragma once
// The crypto context of one channel's attachment files and thumbnails: the channel profile's
// cipher sequence and the static key material of the channel (direction "in", sequence 0).
// Every file of a channel is encrypted under the channel root key; the layer nonces keep the
// files apart. One context serves for writing and for reading.

#include <QList>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

struct AttachmentCryptoContext {
  QList<int> cipherSequence;
  // Key material and the associated data with the channel uuid: never log them. The pool
  // takes them as toVariantMap(cipherParams).
  OrderedVariantMap cipherParams;
};

}  // namespace tzm
