// Bounds on a channel's cipher settings that no channel made on this device comes near (the
// profile editor offers blocks of 64 to 1024 bytes, padding of 0 to 256 bytes and 1 to 16 route
// repetitions; Argon2id runs with 64 MiB, 3 passes and 4 lanes). A configuration from outside
// beyond them is refused before it is stored, and the chain never pads or derives beyond them
// whatever a stored channel says: a block size near 2^32 would make every message allocate
// gigabytes.
#pragma once

#include <QString>
#include <optional>

#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/data/ccc_data.h"

namespace tzm::ccc_bounds {

inline constexpr qint64 maxBlockSize = 64 * 1024;
inline constexpr qint64 maxMinPaddingBytes = 64 * 1024;
inline constexpr qint64 minIterations = ChannelCccProfile::minIterations;
inline constexpr qint64 maxIterations = ChannelCccProfile::maxIterations;

inline constexpr qint64 maxArgon2MemoryKiB = 1024 * 1024;  // 1 GiB
inline constexpr qint64 maxArgon2Iterations = 64;
inline constexpr qint64 maxArgon2Parallelism = 64;
inline constexpr qint64 maxArgon2HashLength = 1024;

// The first setting of the record outside its bounds, as "block size 4294967296 is outside
// 1..65536"; none when every setting is within them.
[[nodiscard]] inline std::optional<QString> outOfBounds(const CCCData& ccc) {
  const auto check = [](const char* what, qint64 value, qint64 low,
                        qint64 high) -> std::optional<QString> {
    if (value >= low && value <= high) return std::nullopt;
    return QStringLiteral("%1 %2 is outside %3..%4")
        .arg(QLatin1String(what))
        .arg(value)
        .arg(low)
        .arg(high);
  };
  if (auto e = check("block size", ccc.blockSize, 1, maxBlockSize)) return e;
  if (auto e = check("minimum padding", ccc.minPaddingBytes, 0, maxMinPaddingBytes)) return e;
  if (auto e = check("iterations", ccc.iterrations, minIterations, maxIterations)) return e;
  return std::nullopt;
}

}  // namespace tzm::ccc_bounds
