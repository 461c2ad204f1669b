// Stored messages read back through the pipeline's stored decryption, between two members over
// the real cipher chain, ratchet and stores: history pages across a box rotation without moving
// the live ratchet, placeholders for what cannot be decrypted, malformed payloads pruned, a
// stale checkpoint recovered from checkpoint 0, and the lifecycle purge by message age.
#include <gtest/gtest.h>

#include <algorithm>

#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_cold_start_decrypt.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"

namespace tzm::pipeline_test {
namespace {

// A message encrypted at `sender` under its next sending step with a payload of the test's
// choice.
RelayMsgData craft(Member& sender, const QVariantMap& payload) {
  // The lambda captures nothing and takes its inputs as parameters, because parameters are copied
  // into the coroutine frame while captures stay behind in the lambda object.
  return *run([](Member* s, QVariantMap p) -> QCoro::Task<std::optional<RelayMsgData>> {
    const CryptoContextResult step = co_await s->pipe->_buildCryptoContext(s->channel->dbid, true);
    OrderedVariantMap ordered;
    for (auto it = p.cbegin(); it != p.cend(); ++it) ordered.insert(it.key(), *it);
    const QByteArray enc = co_await s->pipe->crypto()->encrypt(ordered, step.context);
    // Saving the step makes the message count as sent, so the next craft or send goes on from the
    // following counter, although the network never saw this one.
    co_await s->store->ratchetStateManager->save(step.ratchetState);
    co_return RelayMsgData(s->channel->dbid, enc, 0, -1, step.senderCounter, s->uuid());
  }(&sender, payload));
}

QVariantMap payloadOf(const Member& sender, const QString& text, qint64 timestampMs) {
  QVariantMap map = toVariantMap(MsgData(text, MsgType::text, sender.uuid()).toMap());
  map.insert(QStringLiteral("timestamp"), timestampMs);
  return map;
}

// The record as it travelled, stored in the member's history without the live step.
qint64 storeAsReceived(Member& m, const RelayMsgData& msg, std::optional<qint64> relaySequence = {},
                       std::optional<QString> sender = {}, std::optional<qint64> counter = {}) {
  // An override that is set takes the place of the message's own metadata, even when it is an
  // empty sender or counter 0; the ciphertext is not altered. A record that could not be stored
  // fails the test and gives -1.
  const auto serial = run(
      m.store->msgBoxManager->storeMessage({.channelDbid = m.channel->dbid,
                                            .data = msg.encData,
                                            .senderCounter = counter.value_or(msg.senderCounter),
                                            .senderUuid = sender.value_or(msg.senderUuid),
                                            .relayDbid = kRelay1,
                                            .relaySequence = relaySequence}));
  EXPECT_TRUE(serial);
  return serial.value_or(-1);
}

QList<MsgData> decrypt(Member& m, const QList<std::shared_ptr<MsgDataEnc>>& page) {
  return run(m.pipe->decryptStoredMsgs(m.channel->dbid, page));
}

QStringList contents(const QList<MsgData>& messages) {
  QStringList out;
  for (const MsgData& msg : messages) out.append(msg.content);
  return out;
}

// Counters, keys and public keys equal; every checkpoint of `before` still there unchanged.
void expectOnlyCheckpointsAdded(const RatchetState& before, const RatchetState& after) {
  EXPECT_EQ(after.rootKey, before.rootKey);
  EXPECT_EQ(after.chainKey, before.chainKey);
  EXPECT_EQ(after.lastSentCounter, before.lastSentCounter);
  EXPECT_EQ(after.lastReceivedCounter, before.lastReceivedCounter);
  EXPECT_EQ(after.lastAsymmetricRatchetCounter, before.lastAsymmetricRatchetCounter);
  EXPECT_EQ(after.asymmetricRatchetPublicKeys, before.asymmetricRatchetPublicKeys);
  EXPECT_EQ(after.dhPrivateKey, before.dhPrivateKey);
  EXPECT_EQ(after.dhPublicKey, before.dhPublicKey);
  EXPECT_EQ(after.remoteDhPublicKey, before.remoteDhPublicKey);
  // Walks the old checkpoints only, so extra ones in `after` pass. The ASSERT leaves this helper
  // before a missing entry is dereferenced, but does not stop the calling test.
  for (const auto& [counter, key] : before.checkpoints) {
    const ByteValues* kept = after.checkpoints.find(counter);
    ASSERT_TRUE(kept) << "checkpoint " << counter << " lost";
    EXPECT_EQ(*kept, key) << "checkpoint " << counter << " changed";
  }
}

// The ratchet of combo 5 with a receiving checkpoint every 100 messages.
CCCData cccWithCheckpoints() {
  CCCData ccc = cccOfCombo(5);
  ccc.checkpointInterval = RatchetEngine::minCheckpointInterval;
  return ccc;
}

// Members are started in SetUp because start() uses ASSERT macros, which cannot be used in a
// constructor; a member that fails to start keeps the test body from running.
class StoredDecryptTest : public PipelineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(alice.start());
    ASSERT_NO_FATAL_FAILURE(bob.start());
  }
  Member alice{cccWithCheckpoints()};
  Member bob{cccWithCheckpoints()};
};

TEST_F(StoredDecryptTest, HistoryPagesAcrossABoxRotationLeaveTheLiveRatchetAsItWas) {
  constexpr int kMessages = 1'500;
  for (int i = 1; i <= kMessages; ++i) alice.pipe->procMsgOut(alice.textJob(QString::number(i)));
  // Boundary messages are followed by ratchet syncs (counter 0), which are not history.
  const auto messagesSent = [&] {
    return std::count_if(alice.net.sent.begin(), alice.net.sent.end(),
                         [](const RelayMsgData& m) { return m.senderCounter > 0; });
  };
  // An idle pipeline is required as well as the count, so a ratchet sync that follows the last
  // message is in the sent list before it is replayed to bob.
  ASSERT_TRUE(waitUntil([&] { return messagesSent() == kMessages && !alice.pipe->isRunning; },
                        std::chrono::minutes(5)));
  for (const RelayMsgData& m : alice.net.sent) bob.pipe->procMsgIn(bob.incoming(m));
  // Asks for one record more than expected, so that the limit cannot hide a surplus one: 1,501
  // records would not compare equal to 1,500.
  ASSERT_TRUE(waitUntil([&] { return bob.history(kMessages + 1).size() == kMessages; },
                        std::chrono::minutes(5)));
  ASSERT_FALSE(bob.store->msgBoxManagerDataMap().value(bob.channel->dbid)->archives.isEmpty())
      << "the history spans a box rotation";

  const std::shared_ptr<RatchetState> live = bob.stateOf(alice.uuid());
  ASSERT_TRUE(live);
  // The store hands out one shared object per sender, so the comparison needs a separate copy;
  // `live` compared with itself would be equal whatever decryption did.
  const std::shared_ptr<RatchetState> before = live->snapshot();

  QStringList shown =
      contents(decrypt(bob, run(bob.store->getChannelRecentMsgs(bob.channel->dbid))));
  // No position is passed, so the store keeps its own place between calls: the recent messages
  // come first, then pages of up to 200 further back, until an empty page ends the walk.
  for (;;) {
    const auto page = run(bob.store->getChannelPrevMsgs(bob.channel->dbid, 200));
    if (page.isEmpty()) break;
    shown.append(contents(decrypt(bob, page)));
  }
  QStringList expected;
  for (int i = kMessages; i >= 1; --i) expected.append(QString::number(i));
  EXPECT_EQ(shown, expected);

  EXPECT_EQ(bob.stateOf(alice.uuid()), live) << "the live object stays the stored one";
  expectOnlyCheckpointsAdded(*before, *live);
  // And so it is stored: a new start reads the same state.
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  expectOnlyCheckpointsAdded(*before, *bob.stateOf(alice.uuid()));
}

// Seven records are stored for bob and five are shown. A record that cannot be decrypted keeps its
// place as a placeholder, whereas one that decrypts to an invalid payload is deleted, as happens
// to the dummy and the text timestamp.
TEST_F(StoredDecryptTest, PlaceholdersForWhatCannotBeDecryptedAndMalformedPayloadsPruned) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  QVariantMap dummy = payloadOf(alice, "d", now);
  dummy.insert("type", "dummy");
  QVariantMap textTime = payloadOf(alice, "t", now);
  textTime.insert("timestamp", "yesterday");
  QVariantMap legacySender = payloadOf(alice, "legacy", now);
  legacySender.remove("userUuid");
  legacySender.insert("userId", alice.uuid());

  // Crafted messages are stored as they came; the next ordinary one is received live, so the
  // crafted ones are read from the ratchet's checkpoints.
  const qint64 sDummy = storeAsReceived(bob, craft(alice, dummy));
  const qint64 sTextTime = storeAsReceived(bob, craft(alice, textTime));
  const qint64 sLegacy = storeAsReceived(bob, craft(alice, legacySender));
  const RelayMsgData ok = alice.send("ok");
  // Counter and sender are those of a real message, so a key can be derived and only the
  // decryption fails. The data is 16 bytes long, the encryptedDataLen expected below.
  const qint64 sGarbled = storeAsReceived(
      bob, RelayMsgData(ok.channelDbid, "not a ciphertext", 0, -1, ok.senderCounter, ok.senderUuid),
      77);
  // An empty QString still fills the optional and so replaces the sender; std::nullopt would keep
  // it. The record after it keeps the sender and loses the counter, which is why its placeholder
  // can still name alice.
  const qint64 sNoSender = storeAsReceived(bob, ok, 78, QString());
  const qint64 sNoCounter = storeAsReceived(bob, ok, std::nullopt, std::nullopt, 0);
  ASSERT_EQ(bob.receive(ok), true);

  const QList<MsgData> page =
      decrypt(bob, run(bob.store->msgBoxManager->getMsgsRangeEnc(bob.channel->dbid, 100)));
  // Newest first: ok, the two missing-metadata records, the garbled one, legacy; dummy and the
  // text timestamp are gone.
  ASSERT_EQ(page.size(), 5);
  EXPECT_EQ(page[0].content, "ok");
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page[i].type, MsgType::decrypt_error);
    EXPECT_EQ(page[i].content, "Message could not be decrypted (missing metadata)");
  }
  EXPECT_EQ(page[1].ingestOrderLocal, sNoCounter);
  EXPECT_EQ(page[1].userUuid, alice.uuid());
  EXPECT_EQ(page[2].ingestOrderLocal, sNoSender);
  EXPECT_EQ(page[2].userUuid, "system");
  EXPECT_EQ(page[2].relaySequence, 78);
  EXPECT_TRUE(
      page[2].content2->startsWith("Encrypted channel (combo=5) requires ratchet metadata "
                                   "but senderUuid=\"(empty)\" senderCounter="));

  const MsgData& garbled = page[3];
  EXPECT_EQ(garbled.type, MsgType::decrypt_error);
  EXPECT_EQ(garbled.content, "Message could not be decrypted");
  EXPECT_EQ(garbled.ingestOrderLocal, sGarbled);
  EXPECT_EQ(garbled.relaySequence, 77);
  EXPECT_EQ(garbled.relayDbid, kRelay1);
  EXPECT_LE(std::abs(garbled.timestamp().msecsTo(QDateTime::currentDateTime())), 60'000)
      << "a placeholder is dated when it is built";
  EXPECT_TRUE(garbled.content2->contains(
      "\n\n--- Cold-start decrypt metadata ---\nserial: " + QString::number(sGarbled) + "\n"));
  EXPECT_TRUE(
      garbled.content2->contains("encryptedDataLen: 16\nrelaySequence: 77\nrelayDbid: 1\n"));
  EXPECT_FALSE(garbled.content2->contains(kChannelUuid)) << "the channel is named by fingerprint";
  // The first key was right: replaying from checkpoint 0 gives the same key, no recovery.
  EXPECT_TRUE(
      logText().contains(QStringLiteral("GENESIS-REPLAY serial=%1: keysMatch=true").arg(sGarbled)));

  EXPECT_EQ(page[4].content, "legacy");
  EXPECT_EQ(page[4].ingestOrderLocal, sLegacy);

  // Pruned from storage, the others kept.
  QList<qint64> left;
  for (const auto& r : run(bob.store->msgBoxManager->getMsgsRangeEnc(bob.channel->dbid, 100))) {
    left.append(r->serial);
  }
  EXPECT_FALSE(left.contains(sDummy));
  EXPECT_FALSE(left.contains(sTextTime));
  EXPECT_TRUE(left.contains(sGarbled));
  EXPECT_TRUE(left.contains(sNoSender));
  EXPECT_TRUE(logText().contains("pruning malformed payload (placeholder type=dummy)"));
  EXPECT_TRUE(logText().contains("pruning malformed payload (missing or non-int timestamp)"));
}

TEST_F(StoredDecryptTest, AStaleCheckpointIsRecoveredFromCheckpointZeroAndStaysStored) {
  std::vector<RelayMsgData> sent;
  // With a checkpoint every 100 messages, 120 of them pass one. floorEntry(110) finds the highest
  // at or below 110, and messages 116 to 120 lie above it, so their keys are derived through it.
  for (int i = 1; i <= 120; ++i) sent.push_back(alice.send(QString::number(i)));
  for (const RelayMsgData& m : sent) ASSERT_EQ(bob.receive(m), true);
  const std::shared_ptr<RatchetState> live = bob.stateOf(alice.uuid());
  const ByteValuesMap::Entry* checkpoint = live->checkpoints.floorEntry(110);
  ASSERT_TRUE(checkpoint && checkpoint->first > 0) << "a checkpoint above 0 below message 110";
  const qint64 staleAt = checkpoint->first;
  // Only the key is wrong and its counter is kept, so the walk still starts here and gives keys
  // that do not decrypt. Recovery then starts again from checkpoint 0.
  live->checkpoints.insert(staleAt, ByteValues(QByteArray(32, 'x')));
  run(bob.store->ratchetStateManager->save(live));

  const auto records = run(bob.store->msgBoxManager->getMsgsRangeEnc(bob.channel->dbid, 5));
  const QList<MsgData> page = decrypt(bob, records);
  EXPECT_EQ(contents(page), QStringList({"120", "119", "118", "117", "116"}));
  EXPECT_TRUE(logText().contains("CHECKPOINT STALE detected"));
  EXPECT_TRUE(logText().contains("SUCCESS — message recovered! Checkpoint was stale."));
  EXPECT_EQ(*bob.stateOf(alice.uuid())->checkpoints.find(staleAt), QByteArray(32, 'x'))
      << "only the shown message is rescued";
}

// Combo 0 uses no ratchet, so the records open without any sender state, and reading them must not
// create one: the count stays 0. The fixture is not used because its members have combo 5.
TEST(StoredDecryptStatic, AStaticChannelReadsEveryRecordWithoutRatchetStateOwnOnesToo) {
  test::CapturedZlog log;
  Member alice(cccOfCombo(0));
  Member bob(cccOfCombo(0));
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  bob.send("mine");  // the pipeline keeps the own message in the history
  storeAsReceived(bob, alice.send("hers"));
  const QList<MsgData> page =
      decrypt(bob, run(bob.store->msgBoxManager->getMsgsRangeEnc(bob.channel->dbid, 10)));
  EXPECT_EQ(contents(page), QStringList({"hers", "mine"}));
  EXPECT_EQ(run(bob.pipe->getChannelRatchetStateCount(kChannelUuid)), 0);
}

// Message age against the purge cutoff, through the real timestamp source: what stays.
TEST_F(StoredDecryptTest, PurgeByAgeKeepsWhatCannotBeReadAndTakesInvalidPayloads) {
  struct Point {
    const char* name;
    double ageDays;
    bool kept;
  };
  // The cutoff is 7 days, or 604,800 seconds. An age of 7.01 days lies 864 seconds beyond it and
  // 6.99 days 864 seconds inside, so the pair brackets the limit closely.
  const std::vector<Point> points = {
      {"ten days", 10, false},    {"eight days", 8, false}, {"just expired", 7.01, false},
      {"just fresh", 6.99, true}, {"one day", 1, true},     {"now", 0, true},
  };
  const QDateTime now = QDateTime::currentDateTime();
  // Ages and cutoff come from the same `now`, so the time the test takes cannot move a message
  // across the limit.
  const QDateTime cutoff = now.addSecs(-7 * 86'400);
  // In serial order: an invalid payload and an unreadable record first, then the points from old
  // to new (two fresh messages in a row end the walk).
  QVariantMap invalid = payloadOf(alice, "no time", 0);
  invalid.remove("timestamp");
  const RelayMsgData invalidMsg = craft(alice, invalid);
  const qint64 sInvalid = storeAsReceived(bob, invalidMsg);
  // Borrows the counter and sender of the record before it, so its timestamp is out of reach
  // because of the ciphertext alone.
  const qint64 sUnreadable =
      storeAsReceived(bob, RelayMsgData(invalidMsg.channelDbid, "garbled", 0, -1,
                                        invalidMsg.senderCounter, invalidMsg.senderUuid));
  QMap<qint64, Point> bySerial;
  for (const Point& p : points) {
    const qint64 ms = now.toMSecsSinceEpoch() - static_cast<qint64>(p.ageDays * 86'400'000);
    bySerial.insert(storeAsReceived(bob, craft(alice, payloadOf(alice, p.name, ms))), p);
  }
  ASSERT_EQ(bob.receive(alice.send("last")), true);

  std::shared_ptr<ProcBgMsg> pipe = bob.pipe;
  // The timestamp lies inside the encrypted payload, so the store asks the pipeline for it through
  // the callback. The callback holds its own shared_ptr and keeps the pipeline alive for the whole
  // purge.
  const MsgPurgeResult result = run(bob.store->msgBoxManager->purgeMessagesOlderThan(
      bob.channel->dbid, cutoff, [pipe](qint64 dbid, const MsgDataEnc& record) {
        return pipe->extractMessageTimestamp(dbid, record);
      }));

  QList<qint64> left;
  for (const auto& r : run(bob.store->msgBoxManager->getMsgsRangeEnc(bob.channel->dbid, 100))) {
    left.append(r->serial);
  }
  for (auto it = bySerial.cbegin(); it != bySerial.cend(); ++it) {
    SCOPED_TRACE(it->name);
    EXPECT_EQ(left.contains(it.key()), it->kept);
  }
  EXPECT_FALSE(left.contains(sInvalid)) << "an invalid payload counts as the epoch";
  EXPECT_TRUE(left.contains(sUnreadable));
  // Deleted are the invalid payload and the messages aged 10, 8 and 7.01 days: 1 + 3 = 4. The
  // unreadable record has no known age, so it is kept and counted as failed.
  EXPECT_EQ(result.deleted, 4);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.outliers, 0);
  EXPECT_TRUE(
      logText().contains("invalid payload (missing or non-int timestamp) - forcing purge "
                         "candidate"));
}

// A fingerprint is the first 8 bytes of a SHA-256 as 16 hex digits; a base64 key is decoded first,
// so a key and its raw bytes give the same fingerprint.
TEST(StoredDecryptFingerprints, FingerprintsOfBytesKeysAndValues) {
  using D = ProcBgMsgColdStartDecrypt;
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(D::_fpBytes("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(D::_fpB64Key(std::nullopt), "none");
  EXPECT_EQ(D::_fpB64Key(QString()), "none");
  EXPECT_EQ(D::_fpB64Key(QStringLiteral("YWJj")), "ba7816bf8f01cfea");
  // `YW` becomes `YW==`, 12 bits of which the first 8 are 0x61, the letter a; the 4 bits left over
  // are dropped.
  EXPECT_EQ(D::_fpB64Key(QStringLiteral("YW")), D::_fpBytes("a")) << "padded before decoding";
  EXPECT_EQ(D::_fpB64Key(QStringLiteral("@@@@")), "invalid-b64");
  // Canonical: key order does not matter, nested ordered maps included.
  OrderedVariantMap ab{{"a", 1}, {"b", QVariantList{1, "x"}}};
  OrderedVariantMap ba{{"b", QVariantList{1, "x"}}, {"a", 1}};
  EXPECT_EQ(D::_fpJsonValue(QVariant::fromValue(ab)), D::_fpJsonValue(QVariant::fromValue(ba)));
  // Pins the canonical form itself: compact JSON with sorted keys, hashed as bytes. Equality of
  // the two maps alone would also hold for a constant result.
  EXPECT_EQ(D::_fpJsonValue(QVariant::fromValue(ab)), D::_fpBytes(R"({"a":1,"b":[1,"x"]})"));
}

TEST(StoredDecryptPayloadCheck, TheFirstFailingTestGivesTheReason) {
  const QVariantMap good{{"userUuid", "u"}, {"type", "text"}, {"timestamp", qint64(5)}};
  // Each case changes one field of a good payload, so the reason can come only from that field. An
  // invalid QVariant asks for the key to be removed.
  const auto with = [&](const QString& key, const QVariant& value) {
    QVariantMap m = good;
    if (value.isValid()) {
      m.insert(key, value);
    } else {
      m.remove(key);
    }
    return m;
  };
  // QVariant::fromValue(nullptr) is a valid QVariant, so `with` inserts it: the key is present and
  // holds null, unlike a removed key. The number 5.5 and the text 5 are refused, not converted to
  // an integer.
  const struct {
    QVariantMap payload;
    std::optional<QString> reason;
  } cases[] = {
      {good, std::nullopt},
      {with("userUuid", QVariant()), "empty or missing userUuid"},
      {with("userUuid", " "), "empty or missing userUuid"},
      {with("type", "  "), "empty or missing type"},
      {with("type", " dummy "), "placeholder type=dummy"},
      {with("timestamp", 5.5), "missing or non-int timestamp"},
      {with("timestamp", "5"), "missing or non-int timestamp"},
      {with("userUuid", QVariant::fromValue(nullptr)), "empty or missing userUuid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcBgMsgColdStartDecrypt::invalidDecodedPayloadReason(c.payload), c.reason);
  }
  // With no userUuid in the payload, the `userId` key alone is enough to name the sender.
  QVariantMap legacy = with("userUuid", QVariant());
  legacy.insert("userId", "u");
  EXPECT_EQ(ProcBgMsgColdStartDecrypt::invalidDecodedPayloadReason(legacy), std::nullopt);
}

}  // namespace
}  // namespace tzm::pipeline_test
