// A message as a relay delivers it and the pipeline's incoming step takes it: the relay's fields
// (sender, channel, options, sequence, sender uuid and counter) and the payload bytes, decrypted
// by the plaintext provider so the fuzzer reaches the payload checks behind the cipher layer:
// the JSON, the ratchet material ("rk", "rkc") against the sender's state, and the message map.
// Each must end in a message or a refusal, never a crash, with the sender's texts escaped in log
// lines and refusals; and a message read must encrypt and read back the same.
//
// Input: the payload bytes, then the relay's fields taken from the end (FuzzedDataProvider).
#include <fuzzer/FuzzedDataProvider.h>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "fuzz_support.h"
#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/ccc/crypto_plaintext.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_logic.h"
#include "tessamir_core/utilz/json_text.h"

namespace {

using namespace tzm;

const QString kChannelUuid = QStringLiteral("3e9d0c52-7a41-4f86-b2d9-5c1e8a7f4b60");
const QString kSender = QStringLiteral("sender");

CCCData plaintextChannel() {
  CCCData ccc;
  ccc.combo = 0;
  ccc.ratchetFrequency = 50;
  return ccc;
}

// The receiver's state for the sender, as it stands before the message.
const RatchetState& senderState() {
  static const RatchetState state = *QCoro::waitFor(RatchetEngine::initializeFromRoot(
      plaintextChannel(), kChannelUuid, QByteArray(32, 'r'), kSender));
  return state;
}

// False when a message was read but did not read back the same after encrypting it again.
QCoro::Task<bool> receive(InMsgData job) {
  CryptoPlaintext crypto;
  const ProcBgMsgRatchetLogic ratchet;
  CryptoContext context{.channelUuid = kChannelUuid, .messageSequence = job.senderCounter};
  std::optional<MsgData> read;
  try {
    QVariantMap payload = co_await crypto.decrypt(job.encData, context);
    const auto state = std::make_shared<RatchetState>(senderState());
    co_await ratchet.applyRemoteRatchetKeyIfPresent(plaintextChannel(), payload, job.senderCounter,
                                                    job.senderUuid.isEmpty() ? nullptr : state);
    read = MsgData::fromMap(payload);
  } catch (const std::exception& e) {
    // The pipeline logs the refusal: the sender's texts in it must be escaped.
    co_return !fuzz::canForgeLogLines(QString::fromUtf8(e.what()));
  }
  try {
    const QByteArray sent = co_await crypto.encrypt(read->toMap(), context);
    const MsgData back = MsgData::fromMap(co_await crypto.decrypt(sent, context));
    co_return jsontext::encode(back.toMap()) == jsontext::encode(read->toMap());
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::startApplication(argc, argv);
  (void)senderState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fields(data, size);
  InMsgData job;
  job.fromRelayUserId = fields.ConsumeIntegral<std::uint32_t>();
  job.relayChanId = fields.ConsumeIntegral<std::uint32_t>();
  job.msgOptions = fields.ConsumeIntegral<std::uint32_t>();
  job.senderCounter = fields.ConsumeIntegral<std::uint32_t>();
  const auto serverSeq = fields.ConsumeIntegral<std::uint64_t>();
  if (serverSeq > 0) job.relaySequence = static_cast<qint64>(serverSeq);
  job.senderUuid = fields.ConsumeBool() ? kSender : QString();
  const std::vector<std::uint8_t> payload = fields.ConsumeRemainingBytes<std::uint8_t>();
  job.encData = fuzz::bytesOf(payload.data(), payload.size());
  const fuzz::LogLines log;
  if (!QCoro::waitFor(receive(std::move(job)))) std::abort();
  if (log.anyForged()) std::abort();
  return 0;
}
