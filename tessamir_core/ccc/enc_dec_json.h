#pragma once
// A map as compact JSON text in UTF-8 and back, without any cipher (the name is the
// provider family's). Share packages use it directly; CryptoPlaintext offers it as a provider.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QVariantMap>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

class EncDecJson {
 public:
  // Compact JSON (no blanks) in the map's own key order. A value JSON has no form for throws
  // RecordTypeError, a NaN or an infinity stowbin::ArgumentError.
  static QCoro::Task<QByteArray> encrypt(OrderedVariantMap map);
  // The same in key order.
  static QCoro::Task<QByteArray> encrypt(QVariantMap map);

  // Strict UTF-8 and strict JSON: malformed UTF-8 or JSON throws stowbin::FormatError, a top
  // level that is not an object RecordTypeError. Error texts never quote the input.
  static QCoro::Task<QVariantMap> decrypt(QByteArray bytes);
};

}  // namespace tzm
