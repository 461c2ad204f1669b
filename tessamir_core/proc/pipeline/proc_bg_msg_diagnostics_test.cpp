// What a failed decryption reports (the decrypt-error item and the failure lines), the developer
// log of outgoing crypto, and the fingerprints they use, with vectors computed outside the code
// (Python's hashlib and json over the same inputs).
#include <gtest/gtest.h>

#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_decrypt_diagnostics.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm::pipeline_test {
namespace {

// Adds nothing to PipelineTest but a suite name of its own; run, logText and log come from the
// base.
class DecryptDiagnosticsTest : public PipelineTest {};

// The failure carries the real kChannelUuid, so the later check that the details lack this uuid
// covers the exception's text as well as the channel line.
std::exception_ptr transitionFailure(RatchetTransitionErrorCode code, const QString& detail) {
  return std::make_exception_ptr(RatchetTransitionException(code, kChannelUuid, 50, 50, detail));
}

// Sends three failures through both overloads, then checks the summary in full, without states,
// with a hostile sender and without a sender. The last two steps change the shared job, so checks
// that expect alice-uuid have to come before them.
TEST_F(DecryptDiagnosticsTest, TheItemsTitleHintAndSummary) {
  Member bob;
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ProcBgMsgDecryptDiagnostics diagnostics(bob.ui, bob.store, Zlog::log());
  // The 40 bytes are no real ciphertext. Nothing is decrypted here; the diagnostics just read the
  // job, where the 50 appears as the sender counter.
  const RelayMsgData m(bob.channel->dbid, QByteArray(40, 'x'), 0, -1, 50,
                       QStringLiteral("alice-uuid"));
  InMsgData job = bob.incoming(m);
  // Cleared to get "Relay seq: null"; the log test below sets a number instead.
  job.relaySequence = std::nullopt;
  // The two states imitate the receiving step for message 50: the received counter goes from 49 to
  // 50, a checkpoint is added at 50 and a remote key appears. The sent and asymmetric counters
  // stay at 0, so the expected text shows both changed and unchanged lines.
  auto before = std::make_shared<RatchetState>();
  before->lastReceivedCounter = 49;
  before->lastAsymmetricRatchetCounter = 0;
  before->checkpoints.insert(0, ByteValues(QByteArray(32, '\x01')));
  // The copy must be independent of its source. The inserts below go into it alone, and the
  // expected pre-advance section still lists just [0].
  auto after = before->snapshot();
  after->lastReceivedCounter = 50;
  after->checkpoints.insert(50, ByteValues(QByteArray(32, '\x02')));
  after->remoteDhPublicKey = ByteValues(QByteArray(32, '\x03'));

  // The hint flag says whether the details must open with the recovery hint, which holds for the
  // two ratchet failures and not for the wrong key.
  struct Case {
    const char* name;
    std::exception_ptr failure;
    const char* title;
    bool hint;
  };
  const Case cases[] = {
      {"invalidRkLength",
       transitionFailure(RatchetTransitionErrorCode::invalidRkLength,
                         QStringLiteral("rk length=31, expected 32")),
       "Ratchet transition rejected", true},
      {"missingRatchetState",
       transitionFailure(RatchetTransitionErrorCode::missingRatchetState,
                         QStringLiteral("rk present but ratchet context is unavailable")),
       "Ratchet transition failed", true},
      {"wrong key",
       std::make_exception_ptr(std::runtime_error("CryptoCcc decrypt failed: tag mismatch")),
       "Message could not be decrypted", false},
  };
  const QString hint = QString::fromLatin1(ProcBgMsgDecryptDiagnostics::kRecoveryHint);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(diagnostics.sendDecryptErrorToUi(c.failure, job, after, true, before));
    // An ASSERT, because back() on an empty container is undefined.
    ASSERT_FALSE(bob.ui.pushed.empty());
    const MsgDataUI& item = bob.ui.pushed.back();
    EXPECT_EQ(bob.events->last(), QStringLiteral("ui %1 decrypt_error").arg(bob.channel->dbid));
    EXPECT_FALSE(item.me);
    EXPECT_EQ(item.msgData.type, MsgType::decrypt_error);
    EXPECT_EQ(item.msgData.userUuid, QStringLiteral("alice-uuid"));
    EXPECT_EQ(item.msgData.content, QString::fromLatin1(c.title));
    const QString details = item.msgData.content2.value_or(QString());
    // The two checks exclude each other: with the hint, the summary follows after one blank line;
    // without it, the summary is the very start.
    EXPECT_EQ(details.startsWith(hint + "\n\nDecryption failed: "), c.hint);
    EXPECT_EQ(details.startsWith("Decryption failed: "), !c.hint);
    EXPECT_FALSE(details.contains(kChannelUuid)) << "the person sees the uuid's fingerprint only";

    // A caller that kept only the failure's text gets the same title and hint.
    run(diagnostics.sendDecryptErrorToUi(errorText(c.failure), job, true));
    EXPECT_EQ(bob.ui.pushed.back().msgData.content, QString::fromLatin1(c.title));
    // The text overload passes no states, so its details are shorter than those above and just
    // their beginning is compared.
    EXPECT_EQ(bob.ui.pushed.back().msgData.content2->startsWith(hint), c.hint);
  }

  // The summary in full, for the last case.
  EXPECT_EQ(diagnostics.buildDecryptDiagnosticSummary(cases[2].failure, job, after, true, before),
            QStringLiteral("Decryption failed: CryptoCcc decrypt failed: tag mismatch\n"
                           "\n"
                           "Channel: chat\n"
                           "Channel UUID: ") +
                Zlog::fingerprint(kChannelUuid) +
                QStringLiteral("\n"
                               "Sender: alice-uuid\n"
                               "Relay sender id: 4\n"
                               "Sender counter: 50\n"
                               "Relay: relay 1\n"
                               "Relay seq: null\n"
                               "CCC combo: 5\n"
                               "Rolled back: true\n"
                               "\n"
                               "--- Pre-advance ratchet state ---\n"
                               "lastSentCounter: 0\n"
                               "lastReceivedCounter: 49\n"
                               "lastAsymRatchetCounter: 0\n"
                               "checkpoints: [0]\n"
                               "hasRemoteDhPubKey: false\n"
                               "\n"
                               "--- Post-advance ratchet state ---\n"
                               "lastSentCounter: 0\n"
                               "lastReceivedCounter: 50\n"
                               "lastAsymRatchetCounter: 0\n"
                               "checkpoints: [0, 50]\n"
                               "hasRemoteDhPubKey: true\n"));
  // Without states, neither section.
  const QString bare =
      diagnostics.buildDecryptDiagnosticSummary(cases[2].failure, job, nullptr, false, nullptr);
  // "Rolled back" is the last line written before the optional sections, so ending there proves
  // that neither heading was added.
  EXPECT_TRUE(bare.endsWith("Rolled back: false\n"));

  // A sender text from a relay cannot forge summary lines.
  job.senderUuid = QStringLiteral("x\nRolled back: true");
  // The call passes rolledBack as false, so a line saying true could come from nothing but the
  // sender's text.
  EXPECT_FALSE(
      diagnostics.buildDecryptDiagnosticSummary(cases[2].failure, job, nullptr, false, nullptr)
          .contains("\nRolled back: true"));

  // A message that names no sender makes no item: there is nobody to show it from, and an item
  // without a sender is no message the screen can read.
  job.senderUuid.clear();
  // Earlier steps have already pushed items, so the test compares the count before and after
  // rather than expecting an empty list.
  const std::size_t pushed = bob.ui.pushed.size();
  run(diagnostics.sendDecryptErrorToUi(cases[2].failure, job, nullptr, false, nullptr));
  EXPECT_EQ(bob.ui.pushed.size(), pushed);
  EXPECT_TRUE(logText().contains("decrypt error of a message without a sender not shown"));
}

// Uses the real key schedule and ratchet engine, unlike the hand-filled states above, so the keys
// searched for in the log are ones the engine really produced.
TEST_F(DecryptDiagnosticsTest, TheFailureLinesShowStatesButNoKeys) {
  Member bob;
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ProcBgMsgDecryptDiagnostics diagnostics(bob.ui, bob.store, Zlog::log());
  const RelayMsgData m(bob.channel->dbid, QByteArray(40, 'x'), 0, -1, 8,
                       QStringLiteral("alice-uuid"));
  InMsgData job = bob.incoming(m);
  job.relaySequence = 17;
  // The order is fixed by the data: the root comes from the channel's ccc and uuid, the first
  // state from that root, and the receiving step from a copy of that state.
  const QByteArray root = run(CccKeySchedule::deriveRootKey(*bob.channel->ccc, kChannelUuid));
  const auto before = run(RatchetEngine::initializeFromRoot(*bob.channel->ccc, kChannelUuid, root,
                                                            QStringLiteral("alice-uuid")));
  // The step must run on the copy. If it ran on the first state, the pre-advance line would show
  // lastRecv=8 instead of 0.
  auto after = before->snapshot();
  run(RatchetEngine::advanceReceiving(*bob.channel->ccc, 8, after));

  diagnostics.logDecryptFailureDiagnostics(
      std::make_exception_ptr(std::runtime_error("CryptoCcc decrypt failed: tag mismatch")), job,
      after, true, before);
  const QString text = logText();
  // The line is matched as one string, so renaming, reordering or respacing a field breaks the
  // test. encLen=40 is the size of the body given above.
  EXPECT_TRUE(text.contains(
      "[PMSG][DIAG] _procMsgIn DECRYPT FAILED  channel=\"chat\"  uuid=" +
      Zlog::fingerprint(kChannelUuid) + "  channelDbid=" + QString::number(bob.channel->dbid) +
      "  cccCombo=5  cccIterations=1  cccKdfFunction=1  senderUuid=\"alice-uuid\"  "
      "senderCounter=8  encLen=40  relay=relay 1  relaySeq=17  myUuid=\"" +
      bob.uuid() + "\"  rolledBack=true  exception=CryptoCcc decrypt failed: tag mismatch"))
      << text.toStdString();
  EXPECT_TRUE(
      text.contains("[PMSG][DIAG] _procMsgIn SNAPSHOT (pre-advance):  lastSent=0  "
                    "lastRecv=0  lastAsymRatchet=0  checkpoints=[0]  "
                    "hasRemoteDhPubKey=false"));
  // The match stops after the three counters, so the checkpoints and remote key after the step are
  // left open here.
  EXPECT_TRUE(
      text.contains("[PMSG][DIAG] _procMsgIn POST-ADVANCE (before rollback):  lastSent=0  "
                    "lastRecv=8  lastAsymRatchet=0"));
  // The root key and the chain keys from both sides of the step are searched for, each as hex and
  // as unpadded base64url, so a key written in either form fails the test.
  for (const QByteArray& key :
       {QByteArray(before->rootKey), QByteArray(after->chainKey), QByteArray(before->chainKey)}) {
    EXPECT_FALSE(text.contains(QString::fromLatin1(key.toHex())));
    EXPECT_FALSE(text.contains(CccKeySchedule::_toBase64UrlNoPad(key)));
  }
}

// One outgoing job encrypted as the out path does it, and its step.
struct Encrypted {
  // The step holds the context the job was encrypted under, and the payload is the same map that
  // went into encryption; the diagnostics need all three to describe one message. The job is
  // optional so that the struct can exist before the job is made.
  CryptoContextResult step;
  std::optional<OutMsgData> job;
  OrderedVariantMap payload;
};

// The lambda captures nothing and takes the sender as a parameter: parameters are copied into the
// coroutine frame, while captures would live in the lambda object and could be gone after a
// suspension.
Encrypted encryptJob(Member& sender) {
  return run([](Member* s) -> QCoro::Task<Encrypted> {
    Encrypted out;
    out.job = s->textJob(QStringLiteral("diagnosed"));
    // Has to come before the encryption, which needs this context. It also advances the sending
    // side: the log test expects senderCounter=1 and ratchetLastSent=1 after this single call.
    out.step = co_await s->pipe->_buildCryptoContext(s->channel->dbid, true);
    out.payload = out.job->msgData.toMap();
    out.job->encData = co_await s->pipe->crypto()->encrypt(out.payload, out.step.context);
    // Taken from the step, so that the job and the context name the same message.
    out.job->senderCounter = out.step.senderCounter;
    out.job->senderUuid = s->uuid();
    co_return out;
  }(&sender));
}

// Logs the same encrypted job twice, with only the developer flag changed. Off comes first,
// because the lines of the second run would otherwise be found by the check that none exist.
TEST_F(DecryptDiagnosticsTest, OutgoingCryptoIsLoggedInDeveloperModeOnlyAndWithoutSecrets) {
  Member alice;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  const Encrypted e = encryptJob(alice);
  const auto writeDiagnostics = [&] {
    run(alice.pipe->_logOutgoingCccDiagnostics(e.step, *e.job, e.payload,
                                               QStringLiteral("_encryptOutMsg")));
  };
  alice.store->appSettings->isDeveloperMode = false;
  writeDiagnostics();
  EXPECT_FALSE(logText().contains("[PMSG][CCCDBG][OUT]"));

  alice.store->appSettings->isDeveloperMode = true;
  writeDiagnostics();
  const QStringList lines = log.lines().filter("[PMSG][CCCDBG][OUT]");
  // An ASSERT, because the lines are read by index below: 0 is the summary, 1 the ccc data, 2 the
  // cipher route and 3 the context parameters.
  ASSERT_EQ(lines.size(), 4) << logText().toStdString();
  // The key text is read from the context itself, so the search below looks for the value really
  // in use. Should it be missing, the test fails rather than passes, since every string contains
  // the empty one.
  const QString keyText =
      e.step.context.cipherParams.value(QStringLiteral("phase1_root_key_b64")).toString();
  const QString summary = lines[0];
  // The summary is matched in pieces, so a failure names the piece that is missing. The third
  // piece ends at "profileCipherSeqLen=" and leaves that number open.
  for (const QString& expected :
       {QStringLiteral(
            "[PMSG][CCCDBG][OUT]  source=_encryptOutMsg  channel=\"chat\"  channelUuid=") +
            Zlog::fingerprint(kChannelUuid) +
            "  channelDbid=" + QString::number(alice.channel->dbid),
        QStringLiteral("  senderUuid=") + alice.uuid() +
            "  senderCounter=1  msgType=text  "
            "msgPersist=true  wireEncLen=" +
            QString::number(e.job->encData->size()),
        QStringLiteral("  cccCombo=5  cccIterations=1  cccKdf=1  cccExecMode=auto  "
                       "cccSymmetricEveryMsg=true  cccRatchetFreq=50  cccCheckpointInterval=500  "
                       "cccMinPadding=32  cccBlockSize=256  profileCipherSeqLen="),
        QStringLiteral("  contextMsgSeq=1  contextIsUser=true  contextRootFp=") +
            ProcBgMsg::_fingerprintBase64UrlNoPad(keyText),
        QStringLiteral("  ratchetLastSent=1  ratchetLastRecv=0  ratchetLastAsym=0  "
                       "ratchetCheckpoints=[0]")}) {
    EXPECT_TRUE(summary.contains(expected)) << expected.toStdString() << "\n"
                                            << summary.toStdString();
  }
  EXPECT_TRUE(lines[1].contains("[PMSG][CCCDBG][OUT] cccData={"));
  EXPECT_TRUE(lines[2].contains("[PMSG][CCCDBG][OUT] profileRoute=[{\"cipher\":"));
  EXPECT_TRUE(lines[3].contains("[PMSG][CCCDBG][OUT] contextParams={"));
  // The logged length counts the characters of the base64 text, not the bytes of the key.
  EXPECT_TRUE(lines[3].contains(QStringLiteral("\"phase1_root_key_b64\":\"<redacted>\","
                                               "\"phase1_root_key_len\":%1")
                                    .arg(keyText.size())));
  EXPECT_TRUE(lines[3].contains("\"channel_uuid\":\"" + Zlog::fingerprint(kChannelUuid) + "\""));
  // Searches the whole log and not just the four lines, so anything logged during the encryption
  // is covered too. "diagnosed" is the text of the message encrypted above.
  EXPECT_FALSE(logText().contains(keyText));
  EXPECT_FALSE(logText().contains("diagnosed")) << "no plaintext";
  EXPECT_FALSE(logText().contains("failed to build diagnostics"));
  // The redaction leaves the context itself alone.
  EXPECT_EQ(e.step.context.cipherParams.value(QStringLiteral("phase1_root_key_b64")).toString(),
            keyText);
}

TEST(ProcBgMsgFingerprints, GoldenVectors) {
  // Python: hashlib.sha256(b).hexdigest()[:16]
  EXPECT_EQ(ProcBgMsg::_fingerprintBytes(QByteArray()), QStringLiteral("e3b0c44298fc1c14"));
  // Sixteen hex digits are the first 8 of the 32 bytes of a SHA-256 hash.
  EXPECT_EQ(ProcBgMsg::_fingerprintBytes("abc"), QStringLiteral("ba7816bf8f01cfea"));

  QByteArray counting;
  for (int i = 0; i < 32; ++i) counting.append(static_cast<char>(i));
  // Text outside the URL-safe alphabet gives a marker word, so bad input cannot pass for a hash.
  // "AA*A" shows that one bad character rejects the whole text; Qt's default decoding would skip
  // it and go on with the rest.
  const struct {
    QString text;
    const char* fingerprint;
  } b64[] = {
      {QString(), "none"},
      {QStringLiteral(""), "none"},
      {QStringLiteral("@@@@"), "invalid-b64"},
      {QStringLiteral("AA*A"), "invalid-b64"},
      {QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"), "630dcd2966c43366"},
      {QStringLiteral("-__-"), "dbdf997542529970"},  // fb ff fe: the URL-safe alphabet
  };
  for (const auto& c : b64) {
    EXPECT_EQ(ProcBgMsg::_fingerprintBase64UrlNoPad(c.text), QString::fromLatin1(c.fingerprint))
        << c.text.toStdString();
  }
  // The same value as for the long text in the table, which shows that the text variant hashes the
  // decoded bytes and not the characters.
  EXPECT_EQ(ProcBgMsg::_fingerprintBytes(counting), QStringLiteral("630dcd2966c43366"));

  // json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False):
  // {"Z":"/","a":null,"b":[1,{"c":"xé","d":true}],"k":[0,255]}
  OrderedVariantMap inner{{QStringLiteral("d"), true}, {QStringLiteral("c"), QStringLiteral("xé")}};
  // The keys are put in unsorted, as b, a, Z, k, and must come out as Z, a, b, k, since capitals
  // sort before small letters; the inner d and c are swapped as well. The byte array gets an
  // explicit length because its first byte is zero, where a C string would end.
  OrderedVariantMap outer{
      {QStringLiteral("b"), QVariantList{1, QVariant::fromValue(inner)}},
      {QStringLiteral("a"), QVariant()},
      {QStringLiteral("Z"), QStringLiteral("/")},
      {QStringLiteral("k"), QByteArray("\x00\xff", 2)},
  };
  EXPECT_EQ(ProcBgMsg::_fingerprintJsonValue(QVariant::fromValue(outer)),
            QStringLiteral("54b312ad0a2773bd"));
  // Checks the JSON behind the fingerprint directly, so a wrong hash can be traced to the text or
  // to the hashing. The slash is not escaped, é stays as it is, and the bytes 00 ff become
  // [0,255].
  EXPECT_EQ(QString::fromUtf8(
                jsontext::encode(jsontext::canonicalForm(QVariant::fromValue(outer),
                                                         jsontext::CanonicalBytes::asIntegers))),
            QStringLiteral(R"({"Z":"/","a":null,"b":[1,{"c":"xé","d":true}],"k":[0,255]})"));
  EXPECT_EQ(ProcBgMsg::_fingerprintJsonValue(QVariantList{3, 1, 2}),
            QStringLiteral("51bda7ab4e44726c"));  // [3,1,2]: lists keep their order
  EXPECT_EQ(ProcBgMsg::_fingerprintJsonValue(QStringLiteral("plain")),
            QStringLiteral("945603a8f587786b"));
}

TEST(ProcBgMsgFingerprints, RedactionRemovesTheKeyAndTheChannelUuid) {
  OrderedVariantMap associated{{QStringLiteral("v"), QStringLiteral("phase2-ratchet")},
                               {QStringLiteral("channel_uuid"), kChannelUuid}};
  // The uuid sits inside a nested map, so the redaction has to go one level down and not just over
  // the top-level keys.
  const OrderedVariantMap params{
      {QStringLiteral("ccc_combo"), 5},
      {QStringLiteral("phase1_root_key_b64"), QStringLiteral("c2VjcmV0LWtleS1ieXRlcw")},
      {QStringLiteral("phase1_associated_data"), QVariant::fromValue(associated)},
  };
  const OrderedVariantMap redacted = ProcBgMsg::_redactCipherParamsForLog(params);
  // The order matters as well: the added length comes right after the key it describes, and the
  // other entries keep their places.
  EXPECT_EQ(redacted.keys(), (QStringList{"ccc_combo", "phase1_root_key_b64", "phase1_root_key_len",
                                          "phase1_associated_data"}));
  EXPECT_EQ(redacted.value("phase1_root_key_b64").toString(), QStringLiteral("<redacted>"));
  // 22 is the number of characters in the key text above.
  EXPECT_EQ(redacted.value("phase1_root_key_len").toLongLong(), 22);
  EXPECT_EQ(redacted.value("phase1_associated_data")
                .value<OrderedVariantMap>()
                .value("channel_uuid")
                .toString(),
            Zlog::fingerprint(kChannelUuid));
  // A key entry that is not text is left as it is (nothing to redact) and gets no length.
  const OrderedVariantMap odd{{QStringLiteral("phase1_root_key_b64"), QVariant()}};
  EXPECT_FALSE(ProcBgMsg::_redactCipherParamsForLog(odd).contains("phase1_root_key_len"));
}

}  // namespace
}  // namespace tzm::pipeline_test
