// The message pipeline's job and result records: one outgoing job, one incoming job, the crypto
// context built for one message, and the outcome of an outgoing job. Plain value holders; the
// creator fills the fields. Copies of a job share its completion handle.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/ccc/crypto_abstract.h"
#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/data/msg_type.h"
#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/relay/relay_msg_data.h"

namespace tzm {

// The outcome of one outgoing job.
struct OutMsgProcessResult {
  bool success = false;
  std::optional<qint64> localSerial;  // the record in the channel's message box; none when the
                                      // kind is not stored
  bool queued = false;  // encrypted and parked until its relays have delivered their backlog

  static OutMsgProcessResult failure() { return {}; }
  static OutMsgProcessResult parked() { return {true, std::nullopt, true}; }

  bool operator==(const OutMsgProcessResult&) const = default;
};

struct OutMsgData {
  OutMsgData(qint64 channelDbid, MsgData msgData, qint64 toRelayUserId = -1,
             MsgOptions msgOptions = MsgOptions::none,
             std::optional<OneShot<OutMsgProcessResult>> completer = std::nullopt);

  qint64 channelDbid;
  MsgData msgData;
  qint64 toRelayUserId;  // -1: every member of the channel
  MsgOptions msgOptions;
  // None until the job is encrypted; a job that has it is never encrypted again.
  std::optional<QByteArray> encData;
  // Completed once with the job's outcome; none when the creator does not wait.
  std::optional<OneShot<OutMsgProcessResult>> completer;
  // Set once when the job has left: true when a relay took it, false when it was given up (no
  // relay took it, it failed, or its channel went). Unlike the completer it is not set while
  // the job is parked, so a notice that must leave before its channel goes is awaited here.
  std::optional<OneShot<bool>> sent;
  qint64 senderCounter = 0;                 // the ratchet counter the job was encrypted under
  QString senderUuid = QStringLiteral("");  // the own user uuid, once encrypted
};

// One message from a relay's stream.
struct InMsgData {
  std::shared_ptr<ChannelState> channelState;
  qint64 relayChanId = 0;
  qint64 fromRelayUserId = 0;
  qint64 msgOptions = 0;  // as received
  QByteArray encData;
  qint64 relayDbid = 0;
  QString relayName;
  std::optional<qint64> relaySequence;  // none when the relay gave none above 0
  qint64 senderCounter = 0;             // as received
  QString senderUuid;                   // as received; may be empty

  // What the relay client's message callback returns. Set exactly once by the pipeline: true
  // when the message is stored or deliberately dropped (the relay may forget it), false when it
  // was not stored (the relay should hand it on again). A replay is acknowledged, and its end
  // reported, only after its last message's completion.
  OneShot<bool> completion;

  // Set by the pipeline. Part of a relay's stored backlog, which that relay delivers again until
  // it is acknowledged: never parked in the pending box at suspend.
  bool fromBacklog = false;
  // Taken from the pending box at start; its record goes once the message is settled.
  std::optional<qint64> pendingSerial;

  // The channel's dbid; -1 without a channel.
  qint64 channelDbid() const;
};

// What the cipher chain needs for one message, and the ratchet step behind it.
struct CryptoContextResult {
  CryptoContext context;
  qint64 senderCounter = 0;  // 0 under the static schedule and for the counter-0 sentinel
  // The own new asymmetric public key when this sending step crossed a ratchet boundary.
  std::optional<QByteArray> newPublicKey;
  // The stepped state: the live object the state store holds (or, when stateIsNew, the one
  // that becomes live once saved). Null under the static schedule and for the sentinel.
  std::shared_ptr<RatchetState> ratchetState;
  // A deep copy taken before the step, to roll it back; null where ratchetState is null and for
  // a state made by this step.
  std::shared_ptr<RatchetState> preStepSnapshot;
  // A receiving state made by this step for a sender seen for the first time: it is not
  // stored until its message authenticates, and rolling back removes it.
  bool stateIsNew = false;
};

// How long a notice that must leave before its channel goes (or is cleared) is waited for.
inline constexpr std::chrono::seconds kNoticeSentLimit{5};

enum class NoticeSent { sent, givenUp, timedOut };
// Waits for the job's `sent`, at most `limit`.
QCoro::Task<NoticeSent> awaitNoticeSent(OneShot<bool> sent,
                                        std::chrono::milliseconds limit = kNoticeSentLimit);

// The relay message of an encrypted outgoing job. Throws std::invalid_argument for a job that
// is not encrypted yet.
RelayMsgData relayMsgDataFromOutMsgData(const OutMsgData& job);

}  // namespace tzm
