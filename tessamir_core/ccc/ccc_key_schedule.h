#pragma once
// The static key schedule: a channel's root key and the key material of its static contexts.
//
// The root key follows from the channel uuid, its combo, its stored iteration count and its
// hash and from nothing else, so every member holding the channel record derives the same one.
// The uuid is its only secret input: neither the uuid nor the associated data that carries it
// ever goes into a log line (trace a channel by Zlog::fingerprint of its uuid).
//
// Root key = hash(root label), the label laid out in ccc_fixed_tags.h. deriveRootKey keeps its
// first 32 bytes; buildMessageParams carries the whole digest (32, 48 or 64 bytes).

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_kdf.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/utilz/ordered_map.h"
#include "tessamir_core/utilz/secret_wipe.h"

namespace tzm {

// Params keys of the key material and of its associated-data map.
namespace ccc_keys {
inline constexpr char scheduleVersion[] = "phase1_key_schedule_version";
inline constexpr char kdfFunction[] = "phase1_kdf_function";
inline constexpr char kdfFunctionValue[] = "phase1_kdf_function_value";
inline constexpr char effectiveSequence[] = "phase1_effective_sequence";
inline constexpr auto& rootKey = ccc_iso::rootKeyParam;
inline constexpr auto& associatedData = ccc_iso::associatedDataParam;

inline constexpr char adVersion[] = "v";
inline constexpr char adChannelUuid[] = "channel_uuid";
inline constexpr char adCombo[] = "ccc_combo";
inline constexpr char adIterations[] = "ccc_iterations";
inline constexpr char adMessageSequence[] = "message_sequence";
inline constexpr char adDirection[] = "direction";
inline constexpr char adKdfFunction[] = "kdf_function";
inline constexpr char adKdfFunctionValue[] = "kdf_function_value";

// Schedule versions; part of the authenticated associated data.
inline constexpr char staticVersion[] = "phase1-v1";
inline constexpr char ratchetVersion[] = "phase2-ratchet";
}  // namespace ccc_keys

struct CccPhase1KeyMaterial {
  qint64 effectiveSequence = 0;
  OrderedVariantMap params;

  // Zeroes the root key's text in params when this holds the last copy of it.
  ~CccPhase1KeyMaterial() { wipeTextIfSole(params, QString::fromLatin1(ccc_keys::rootKey)); }
};

class CccKeySchedule {
 public:
  static constexpr int rootKeyBytes = 32;

  // The channel's hash: its kdfFunction normalised; sha256 without a record.
  static CccKdfFunction kdfFunctionOf(const std::optional<CCCData>& ccc);

  // The first 32 bytes of the root label's digest. Combo and iteration count as stored.
  static QCoro::Task<QByteArray> deriveRootKey(CCCData ccc, QString channelUuid);

  // A copy of the profile params with, in this order, the schedule version, the hash's name
  // and number, effective sequence 0, the whole root digest in base64url without "=", and the
  // associated-data map ("v", "channel_uuid", "ccc_combo", "ccc_iterations",
  // "message_sequence" 0, "direction" "out" or "in", "kdf_function", "kdf_function_value").
  // Without a record combo and iteration count are 0 and the hash is sha256.
  static QCoro::Task<CccPhase1KeyMaterial> buildMessageParams(OrderedVariantMap profileParams,
                                                              std::optional<CCCData> ccc,
                                                              QString channelUuid, bool outgoing);

  static QByteArray _hashUtf8(const QString& text, CccKdfFunction hash);
  // The whole digest.
  static QByteArray _hashBytes(const QByteArray& bytes, CccKdfFunction hash);
  // base64url with every "=" removed.
  static QString _toBase64UrlNoPad(const QByteArray& bytes);
};

}  // namespace tzm
