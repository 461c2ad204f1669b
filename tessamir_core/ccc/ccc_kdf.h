#pragma once
// The hash a channel's key schedule and ratchet derive with. CCCData stores its number
// (`value`); the params carry its name and number.

#include <QString>
#include <QVariant>

#include "tessamir_core/ccc/ccc_primitives.h"

namespace tzm {

// Index order; `value` = index + 1.
enum class CccKdfFunction { sha256 = 0, sha384 = 1, sha512 = 2, blake2b512 = 3 };

// The stored number, 1 to 4.
int cccKdfFunctionValue(CccKdfFunction f);
// "sha256", "sha384", "sha512", "blake2b512".
QString cccKdfFunctionName(CccKdfFunction f);
// 32, 48, 64, 64.
int cccKdfDigestLength(CccKdfFunction f);
ccc_primitives::Digest cccKdfDigest(CccKdfFunction f);

// The function whose number matches; sha256 for any other number.
CccKdfFunction cccKdfFunctionFromInt(qint64 value);

// An integer is taken unchanged; any other value as its text (none as the empty text) parsed
// as a decimal integer. 1 to 4 come back unchanged, everything else (unparsable text too) as 1.
qint64 normalizeCccKdfFunctionValue(const QVariant& value);

}  // namespace tzm
