#include "tessamir_core/iso_records/iso_envelope.h"

namespace tzm {

QString IsoEnvelope::toString() const {
  // The type name comes from the other side: only its printable ASCII is shown.
  QString name;
  for (const QChar c : type.left(64))
    name += (c.unicode() >= 0x20 && c.unicode() < 0x7f) ? c : QChar('?');
  return name + QStringLiteral("{id: ") + QString::number(id) + QStringLiteral(", keys: ") +
         QString::number(payload.size()) + QLatin1Char('}');
}

}  // namespace tzm
