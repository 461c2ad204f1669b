#pragma once
// The per-sender hash ratchet. Every member derives every sender's message keys from the
// channel root key and the sender's uuid alone; at each ratchetFrequency-th message the sender
// mixes a fresh X25519 public key into its chain and sends it along, and receivers mix the same
// key in at the same counter. Checkpoints (chain keys kept at counters) let a receiver derive
// an older message's key again.
//
//   chain key at 0   = kdf(root key, chain label)
//   step             = kdf(chain key, step label)             when symmetricRatchetEveryMessage
//   asymmetric step  = kdf(chain key || public key, asymmetric label)
//   message key of n = kdf(chain key at n, message label of n)
// where kdf(key, label) is the first 32 bytes of the channel's hash over key || UTF-8 label; the
// labels are laid out in ccc_fixed_tags.h. A checkpoint holds the chain key of its counter before
// any public key recorded at that counter is mixed in.
//
// The operations change the state they are given in place and leave saving it to the caller.
// They run on the worker's thread; the caller steps one state with one operation at a time.
// A forward walk costs one or two hashes per counter, so a counter more than maxWalkSteps
// beyond where the walk starts is refused with RatchetWalkLimitError before any hashing (a
// hostile counter near 2^32 would otherwise keep the worker hashing for hours), and a walk
// longer than stepsBetweenYields lets the event loop run other work between its stretches.
// A long walk keeps its progress to itself until it has finished: the state changes only once,
// at its end.
//
// Checkpoints are local (peers never see them), so their spacing is ours to bound: an interval
// below minCheckpointInterval is raised to it, and a state keeps at most maxCheckpoints, thinned
// evenly (the lowest and the newest always stay) when a walk or a boundary adds more.
//
// No key, chain key or part of one ever reaches a log line or an error text.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tessamir_core/ccc/ccc_kdf.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/utilz/secret_wipe.h"

namespace tzm {

struct RatchetAdvanceResult {
  QByteArray messageKey;  // 32 bytes; zeroed by the last result that holds it
  qint64 counter = 0;
  std::optional<QByteArray> newPublicKey;  // only when this step made a new key pair

  RatchetAdvanceResult() = default;
  RatchetAdvanceResult(const RatchetAdvanceResult&) = default;
  RatchetAdvanceResult(RatchetAdvanceResult&&) = default;
  RatchetAdvanceResult& operator=(const RatchetAdvanceResult&) = default;
  RatchetAdvanceResult& operator=(RatchetAdvanceResult&&) = default;
  ~RatchetAdvanceResult() { wipeIfSole(messageKey); }
};

// A counter too far from the nearest point a walk could start from.
class RatchetWalkLimitError : public std::runtime_error {
 public:
  RatchetWalkLimitError(qint64 counter, qint64 from, qint64 limit);
  qint64 counter() const { return _counter; }
  qint64 from() const { return _from; }

 private:
  qint64 _counter;
  qint64 _from;
};

// In this order; the index is the stored and shown form.
enum class RatchetTransitionErrorCode {
  missingRk = 0,            // a ratchet-boundary message carries no new public key
  missingRkc = 1,           // a boundary message, or one with a public key, carries no key counter
  invalidRkType = 2,        // the public key entry is not text
  invalidRkcType = 3,       // the key counter is neither an integer nor integer text
  invalidRkcValue = 4,      // the key counter is not above 0
  rkcMismatch = 5,          // the key counter differs from the message's sender counter
  invalidRkEncoding = 6,    // the public key is not valid base64url
  invalidRkLength = 7,      // the public key does not decode to 32 bytes
  missingRatchetState = 8,  // a public key arrived but there is no ratchet state to apply it to
};

// "missingRk", "missingRkc", ...
QString ratchetTransitionErrorCodeName(RatchetTransitionErrorCode code);

// Received ratchet material that cannot be applied.
class RatchetTransitionException : public std::exception {
 public:
  RatchetTransitionException(RatchetTransitionErrorCode code, std::optional<QString> channel,
                             qint64 incomingCounter, std::optional<qint64> payloadCounter,
                             QString detail);

  RatchetTransitionErrorCode code;
  std::optional<QString> channel;  // the channel uuid
  qint64 incomingCounter;
  std::optional<qint64> payloadCounter;
  QString detail;

  // "[<code>] channel=<fingerprint of the channel uuid, or unknown> incomingCounter=<n>
  // payloadCounter=<n or -1> detail=<detail>"
  QString summary() const;
  // The summary.
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

class RatchetEngine {
 public:
  static constexpr int keyBytes = 32;
  static constexpr qint64 defaultCheckpointInterval = 500;
  // A channel may ask for a checkpoint every message; a walk of the limit would then keep a
  // million chain keys.
  static constexpr qint64 minCheckpointInterval = 100;
  // About 100 KiB of chain keys per state; after a walk of the limit the checkpoints lie some
  // 1,600 counters apart, so an old key costs under half a millisecond more.
  static constexpr qsizetype maxCheckpoints = 1024;
  // 0.2 to 0.6 s of hashing here, by hash and load (bench/ratchet_bench.cpp), yet enough for a
  // new member to follow a sender from 0 to beyond a million messages.
  static constexpr qint64 maxWalkSteps = qint64{1} << 20;
  // Two to five milliseconds of hashing.
  static constexpr qint64 stepsBetweenYields = 8192;

  static QCoro::Task<std::shared_ptr<RatchetState>> initializeFromRoot(CCCData ccc,
                                                                       QString channelUuid,
                                                                       QByteArray rootKey,
                                                                       QString senderUuid);
  static QCoro::Task<QByteArray> deriveCounter0ChainKey(CCCData ccc, QString channelUuid,
                                                        QByteArray rootKey, QString senderUuid);
  // The key of the ratchet-sync messages: any member derives it without a state.
  static QCoro::Task<QByteArray> deriveCounter0MessageKey(CCCData ccc, QString channelUuid,
                                                          QByteArray rootKey, QString senderUuid);

  // The own state's next message key; at every multiple of ratchetFrequency a checkpoint, then
  // a new key pair mixed into the chain, whose public key the result carries.
  static QCoro::Task<RatchetAdvanceResult> advanceSending(CCCData ccc,
                                                          std::shared_ptr<RatchetState> state);
  // A new X25519 key pair mixed into the chain; gives its public key.
  static QCoro::Task<QByteArray> performAsymmetricRatchet(CCCData ccc,
                                                          std::shared_ptr<RatchetState> state);
  // Steps a sender's state up to `counter`, which must be above its lastReceivedCounter
  // (std::invalid_argument otherwise), and gives that counter's key. RatchetWalkLimitError when
  // the counter is more than maxWalkSteps ahead; the state is then unchanged.
  static QCoro::Task<RatchetAdvanceResult> advanceReceiving(CCCData ccc, qint64 counter,
                                                            std::shared_ptr<RatchetState> state);
  // The key of `counter` from the nearest checkpoint at or below it; moves no counter and adds at
  // most the checkpoint of a ratchetFrequency multiple. RatchetWalkLimitError when that
  // checkpoint lies more than maxWalkSteps below.
  static QCoro::Task<RatchetAdvanceResult> deriveKeyForOldMessage(
      CCCData ccc, std::shared_ptr<RatchetState> state, qint64 counter);
  // Mixes the sender's public key in at lastReceivedCounter, after the message that carried it
  // was decrypted.
  static QCoro::Task<> applyRemoteAsymmetricRatchet(CCCData ccc, QByteArray publicKey,
                                                    std::shared_ptr<RatchetState> state);

  // How many steps deriving the key of `counter` walks: from lastReceivedCounter for a counter
  // above it, else from the nearest checkpoint at or below it.
  static qint64 walkSteps(const RatchetState& state, qint64 counter);
  // The channel's checkpoint interval as the walks use it: 0 or less means the default, and
  // nothing below minCheckpointInterval.
  static qint64 checkpointInterval(const CCCData& ccc);

  static QByteArray _kdf(const CCCData& ccc, const QByteArray& key, const QString& label);
  static QByteArray _deriveMessageKey(const CCCData& ccc, const QByteArray& chainKey,
                                      qint64 counter, const QString& channelUuid);
  // Big-endian.
  static QByteArray _intToBytes8(qint64 counter);
  static QByteArray _hashBytes(const QByteArray& bytes, CccKdfFunction hash);
  // Drops every second checkpoint between the lowest and the newest until at most
  // maxCheckpoints remain.
  static void _capCheckpoints(RatchetState& state);
};

}  // namespace tzm
