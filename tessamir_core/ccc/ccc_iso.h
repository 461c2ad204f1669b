#pragma once
// The layered channel cipher chain and the pool task that runs it.
//
// Encryption pads the data to whole blocks and wraps it layer by layer, the last cipher of the
// sequence outermost. Layer outputs:
//   AES-256-GCM (12), ChaCha20-Poly1305 (13): nonce (12) + ciphertext + tag (16)
//   XChaCha20-Poly1305 (14):                  nonce (24) + ciphertext + tag (16)
//   HMAC-SHA512 (32):                         input + HMAC-SHA512 tag (64)
//   BLAKE2b (33):                             input + BLAKE2b-512 digest (64)
//   Argon2id (1, one-way, in no route):       the derived key only
// Padded plaintext: data + (padLength - 4) random bytes + padLength (u32 little-endian).
//
// Everything here is a pure function of its inputs and the random source, safe to run on any
// number of pool threads at once. The underscored functions are the unit's internals; they
// are declared here so that the tests can pin each step.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "tessamir_core/ccc/ccc_iso_operation.h"
#include "tessamir_core/ccc/ccc_iso_result.h"

namespace tzm::ccc_iso {

// Fills the span with random bytes. Production always uses secureRandomSource(); tests pass a
// fixed source to pin golden outputs.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;
const RandomSource& secureRandomSource();

// Params keys read by the chain.
inline constexpr char rootKeyParam[] = "phase1_root_key_b64";
inline constexpr char associatedDataParam[] = "phase1_associated_data";
inline constexpr char minPaddingParam[] = "ccc_min_padding_bytes";
inline constexpr char blockSizeParam[] = "ccc_block_size";
inline constexpr char argon2MemoryParam[] = "argon2_memory";
inline constexpr char argon2ParallelismParam[] = "argon2_parallelism";
inline constexpr char argon2IterationsParam[] = "argon2_iterations";
inline constexpr char argon2HashLengthParam[] = "argon2_hash_length";
// The bytes the chain would bind for associatedDataParam, already built (a QByteArray), read in
// its place: a channel's messages all bind the same bytes. Held in memory only.
inline constexpr char boundAssociatedDataParam[] = "phase1_associated_data_bound";
// All of them: the chain looks at no other key, so a caller may hand it just these.
inline constexpr const char* chainParamKeys[] = {
    rootKeyParam,           associatedDataParam,   boundAssociatedDataParam,
    minPaddingParam,        blockSizeParam,        argon2MemoryParam,
    argon2ParallelismParam, argon2IterationsParam, argon2HashLengthParam};

inline constexpr qint64 defaultMinPadding = 32;
inline constexpr qint64 defaultBlockSize = 256;
inline constexpr qint64 defaultArgon2Memory = 65536;  // KiB
inline constexpr qint64 defaultArgon2Parallelism = 4;
inline constexpr qint64 defaultArgon2Iterations = 3;
inline constexpr qint64 defaultArgon2HashLength = 32;

// Runs the whole chain. Fails with the first layer's failure and returns nothing partial.
// When `where` is given it names the step that was running when a failure left.
QByteArray _executeCipherChain(const QByteArray& data, const QList<int>& cipherSequence,
                               const QVariantMap& params, OperationType direction,
                               const RandomSource& random = secureRandomSource(),
                               QString* where = nullptr);
// The same run on bytes handed over: when nothing else holds them and they have the room a run
// adds (encryption: inPlaceRoomBytes behind them do for every channel), the run works in their
// own buffer instead of a copy. The output is the same either way.
QByteArray _executeCipherChain(QByteArray&& data, const QList<int>& cipherSequence,
                               const QVariantMap& params, OperationType direction,
                               const RandomSource& random = secureRandomSource(),
                               QString* where = nullptr);

// What encryption adds to a payload at most (nonces, tags, digests and padding) for any channel
// within the bounds of ccc_bounds.h: a caller reading a large payload reserves it.
inline constexpr qsizetype inPlaceRoomBytes = 256 * 1024;

QByteArray _applyPadding(const QByteArray& data, const QVariantMap& params,
                         const RandomSource& random = secureRandomSource());
// A length field below 4 or beyond the data leaves the data unchanged (no failure).
QByteArray _stripPadding(QByteArray data);

// Canonical compact JSON (UTF-8) of params["phase1_associated_data"] without "direction" and
// "message_sequence"; none when absent. params["phase1_associated_data_bound"], when present, is
// taken as those bytes.
[[nodiscard]] std::optional<QByteArray> _buildAssociatedDataBytes(const QVariantMap& params);

QByteArray _executeCipher(QByteArray data, int cipherId, const QVariantMap& params, bool encrypt,
                          const std::optional<QByteArray>& associatedData, int layerIndex,
                          const RandomSource& random = secureRandomSource());

QByteArray _executeAesGcm256(QByteArray data, const QVariantMap& params, bool encrypt,
                             const std::optional<QByteArray>& associatedData, int layerIndex,
                             const RandomSource& random = secureRandomSource());
QByteArray _executeChacha20Poly1305(QByteArray data, const QVariantMap& params, bool encrypt,
                                    const std::optional<QByteArray>& associatedData, int layerIndex,
                                    const RandomSource& random = secureRandomSource());
QByteArray _executeXChacha20Poly1305(QByteArray data, const QVariantMap& params, bool encrypt,
                                     const std::optional<QByteArray>& associatedData,
                                     int layerIndex,
                                     const RandomSource& random = secureRandomSource());
QByteArray _executeHmacSha512(QByteArray data, const QVariantMap& params, bool encrypt,
                              int layerIndex);
QByteArray _executeBlake2b(QByteArray data, bool encrypt);
QByteArray _executeArgon2id(const QByteArray& data, const QVariantMap& params);

// SHA-512(root key || label) cut to `length` (at most 64) bytes; the label is in
// ccc_fixed_tags.h. A missing or empty root key fails: no layer ever runs under a key that
// everybody knows.
QByteArray _deriveLayerKey(const QVariantMap& params, int layerIndex, int cipherId, int length);
QByteArray _decodeBase64UrlNoPad(const QString& text);
// Constant-time; different lengths or contents fail with "MAC verification failed".
void _verifyMacBytes(QByteArrayView received, QByteArrayView computed);

// Runs the operation's chain on this thread. Never throws: a failure becomes a failed result
// carrying this thread's worker id and the step that failed.
CryptoResult runCryptoOperation(CryptoOperation operation);

// The pool task: rebuilds the operation from its map, runs the chain and answers a result map.
// Never throws: every failure becomes a failed result carrying this worker's id.
QVariantMap cryptoWorkerFunction(const QVariantMap& operationMap);
// The same on a map handed over: the run may take over the bytes it carries.
QVariantMap cryptoWorkerFunction(QVariantMap&& operationMap);

// "ccc_worker_" and a number 0..9999 fixed per thread.
QString currentWorkerId();

}  // namespace tzm::ccc_iso
