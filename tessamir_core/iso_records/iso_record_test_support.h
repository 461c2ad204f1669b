// Test support: a record of any type with every field set to a value unlike its default, so a
// round trip that drops or mangles a field shows.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <tuple>
#include <type_traits>

#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/iso_records/iso_records.h"

namespace tzm::isotest {

// Declared ahead of its definition because the two functions below call it, while its own body
// calls samplePlain again for nested records.
template <class T>
T sampleFor(const T& def, int seed);

// The comma fold runs left to right and raises the seed per field, so neighbouring fields of one
// type get different values and a swap of two keys shows. For SetRelayActiveCmd, relayDbid is
// sampled with seed 1 and isActive with seed 2.
template <class R>
R sampleRecord(int seed = 1) {
  R record;
  record.id = 0;
  std::apply(
      [&](const auto&... field) {
        ((record.*(field.member) = sampleFor(record.*(field.member), seed++)), ...);
      },
      R::fields());
  return record;
}

// Plain records have no id.
template <class R>
R samplePlain(int seed) {
  R record;
  std::apply(
      [&](const auto&... field) {
        ((record.*(field.member) = sampleFor(record.*(field.member), seed++)), ...);
      },
      R::fields());
  return record;
}

inline QVariantMap sampleMap(int seed) {
  // With seed 1 the number is 1099511627776, which a cut to 32 bits would lose. The byte array
  // needs its explicit length, since its first byte is zero.
  return {{QStringLiteral("n"), QVariant::fromValue(qint64(seed) << 40)},
          {QStringLiteral("text"), QStringLiteral("é✓ %1").arg(seed)},
          {QStringLiteral("none"), QVariant()},
          {QStringLiteral("nested"),
           QVariantMap{{QStringLiteral("list"),
                        QVariantList{1.5, true, QByteArray("\0\xff", 2), QStringList{"a"}}}}}};
}

template <class T>
T sampleFor(const T& def, int seed) {
  if constexpr (std::is_same_v<T, bool>) {
    return !def;
  } else if constexpr (std::is_same_v<T, qint64>) {
    // Seed 1 on a default of 0 gives -1001000007007: too large for 32 bits, and negative.
    return def == -(1000 + seed) ? 7 : -(1000 + seed) * 1'000'000'007LL;
  } else if constexpr (std::is_same_v<T, QString>) {
    return QStringLiteral("s%1-ü🙂").arg(seed);
  } else if constexpr (std::is_same_v<T, QByteArray>) {
    // The length 4 keeps the leading zero byte, and 0xfe and 0xff are not valid UTF-8, so a detour
    // through text would change them.
    return QByteArray("\x00\x01\xfe\xff", 4) + QByteArray::number(seed);
  } else if constexpr (std::is_same_v<T, QVariantMap>) {
    return sampleMap(seed);
  } else if constexpr (std::is_same_v<T, QStringList>) {
    // The null string in the middle must keep its place in the list.
    return {QStringLiteral("a%1").arg(seed), QString(), QStringLiteral("c")};
  } else if constexpr (std::is_same_v<T, QList<qint64>>) {
    return {seed, -seed, qint64(1) << 53};
  } else if constexpr (std::is_same_v<T, QList<QVariantMap>>) {
    return {sampleMap(seed), QVariantMap()};
  } else if constexpr (std::is_same_v<T, QSet<qint64>>) {
    return {seed, seed + 1, -3};
  } else if constexpr (std::is_same_v<T, QMap<qint64, bool>>) {
    return {{seed, true}, {-1, false}};
  } else if constexpr (std::is_same_v<T, QDateTime>) {
    // The 123 ms show a rounding to whole seconds.
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'123LL + seed);
  } else if constexpr (std::is_same_v<T, RelayConnectionStatus>) {
    return RelayConnectionStatus::fatal_error_no_channels;
  } else if constexpr (std::is_same_v<T, SharePkgResult>) {
    return SharePkgResult::someDuplicates;
  } else if constexpr (std::is_same_v<T, RelayPoolData>) {
    RelayPoolData pool(seed, QStringLiteral("pool %1").arg(seed), RelayMode::multi);
    pool.relayDbIdList = {1, 2};
    pool.channelDbIdList = {3};
    return pool;
  } else if constexpr (requires { T::fields(); }) {
    // A nested record starts at ten times the seed: as third field it gets 30, 31 and so on.
    return samplePlain<T>(seed * 10);
  } else {
    // std::optional<U>: some value (a bool some-false differs from none as well).
    using U = typename T::value_type;
    // A field type that is no optional needs its own branch above this one.
    return T(sampleFor(U(), seed));
  }
}

}  // namespace tzm::isotest
