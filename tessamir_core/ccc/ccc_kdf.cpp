/*
 * Converts the hash enum to and from the forms it is stored and used in: a number, a name, a
 * digest and a digest length. A raw value goes through normalizeCccKdfFunctionValue and then
 * cccKdfFunctionFromInt. Both fall back to sha256, so a bad number never yields an enum value
 * outside the four.
 */
#include "tessamir_core/ccc/ccc_kdf.h"

namespace tzm {

int cccKdfFunctionValue(CccKdfFunction f) {
  return static_cast<int>(f) + 1;
}

QString cccKdfFunctionName(CccKdfFunction f) {
  switch (f) {
    case CccKdfFunction::sha256:
      return QStringLiteral("sha256");
    case CccKdfFunction::sha384:
      return QStringLiteral("sha384");
    case CccKdfFunction::sha512:
      return QStringLiteral("sha512");
    case CccKdfFunction::blake2b512:
      return QStringLiteral("blake2b512");
  }
  return QStringLiteral("sha256");
}

ccc_primitives::Digest cccKdfDigest(CccKdfFunction f) {
  switch (f) {
    case CccKdfFunction::sha256:
      return ccc_primitives::Digest::sha256;
    case CccKdfFunction::sha384:
      return ccc_primitives::Digest::sha384;
    case CccKdfFunction::sha512:
      return ccc_primitives::Digest::sha512;
    case CccKdfFunction::blake2b512:
      return ccc_primitives::Digest::blake2b512;
  }
  return ccc_primitives::Digest::sha256;
}

int cccKdfDigestLength(CccKdfFunction f) {
  return static_cast<int>(ccc_primitives::digestBytes(cccKdfDigest(f)));
}

CccKdfFunction cccKdfFunctionFromInt(qint64 value) {
  // The range check has to precede the cast: 3 becomes index 2, sha512, whereas 0 would become
  // index -1, which no enumerator has.
  if (value >= 1 && value <= 4) return static_cast<CccKdfFunction>(value - 1);
  return CccKdfFunction::sha256;
}

qint64 normalizeCccKdfFunctionValue(const QVariant& value) {
  qint64 number = 0;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      number = value.toLongLong();
      break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // Beyond qint64 it is no valid number either way.
      number = value.toULongLong() <= 4 ? value.toLongLong() : 0;
      break;
    // Doubles and booleans land here too, not just strings: 2.5 has the text "2.5", which is no
    // integer, and so ends as 1.
    default: {
      bool ok = false;
      const QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
      number = text.toLongLong(&ok, 10);
      if (!ok) number = 0;
    }
  }
  return number >= 1 && number <= 4 ? number : 1;
}

}  // namespace tzm
