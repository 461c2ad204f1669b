// Crypto contexts and the ratchet step through two members' pipelines over the real cipher
// chain, ratchet and stores: the static schedule and the ratchet per combo, the counter-0
// sentinel, replays, a new member's first message, senders nobody knows, roll-back while another
// holder is mid-walk, the ratchet material of a boundary, and the per-channel walk budget.
#include <gtest/gtest.h>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/proc/pipeline/channel_fingerprint.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"

namespace tzm::pipeline_test {
namespace {

OrderedVariantMap textPayload(const Member& sender, const QString& text) {
  return MsgData(text, MsgType::text, sender.store->appSettings->myself->user->uuid).toMap();
}

class PipelineCryptoTest : public PipelineTest {};

TEST_F(PipelineCryptoTest, ContextsForComboZeroAndAbove) {
  for (const qint64 combo : {0, 1, 5, 9}) {
    SCOPED_TRACE(combo);
    Member alice(cccOfCombo(combo));
    Member bob(cccOfCombo(combo));
    ASSERT_NO_FATAL_FAILURE(alice.start());
    ASSERT_NO_FATAL_FAILURE(bob.start());
    alice.channel->maxSeenClock = 41;

    const RelayMsgData first = alice.send(QStringLiteral("hello"));
    const RelayMsgData second = alice.send(QStringLiteral("again"));
    EXPECT_EQ(first.senderUuid, alice.uuid());
    // The store caches a copy of each channel it stores: the clock is read from the cache.
    EXPECT_EQ(alice.store->channels().value(alice.channel->dbid)->maxSeenClock, 43);
    ASSERT_EQ(bob.receive(first), true);
    ASSERT_EQ(bob.receive(second), true);
    ASSERT_EQ(bob.history().size(), 2);
    const QVariantMap payload = openAt(bob, second);
    EXPECT_EQ(payload.value("content").toString(), QStringLiteral("again"));
    EXPECT_EQ(payload.value("lc").toLongLong(), 43);
    EXPECT_FALSE(payload.contains("rk") || payload.contains("rkc"));

    if (combo == 0) {
      // The static schedule: no counter, no state on either side.
      EXPECT_EQ(first.senderCounter, 0);
      EXPECT_EQ(second.senderCounter, 0);
      EXPECT_EQ(run(alice.pipe->getChannelRatchetStateCount(kChannelUuid)), 0);
      EXPECT_EQ(run(bob.pipe->getChannelRatchetStateCount(kChannelUuid)), 0);
      EXPECT_EQ(first.encData.size() > 0, true);
      continue;
    }
    EXPECT_EQ(first.senderCounter, 1);
    EXPECT_EQ(second.senderCounter, 2);
    EXPECT_EQ(alice.stateOf(alice.uuid())->lastSentCounter, 2);
    EXPECT_EQ(bob.stateOf(alice.uuid())->lastReceivedCounter, 2);
    // Each message under its own key: the same text twice gives different bytes.
    EXPECT_NE(alice.send(QStringLiteral("hello")).encData, first.encData);
  }
}

TEST_F(PipelineCryptoTest, ContextParamsCarryTheStepsKeyAndAssociatedDataInOrder) {
  Member alice;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  const CryptoContextResult step = run(alice.pipe->_buildCryptoContext(alice.channel->dbid, true));
  EXPECT_EQ(step.senderCounter, 1);
  EXPECT_EQ(step.context.messageSequence, 1);
  EXPECT_TRUE(step.context.isUrgent);
  EXPECT_EQ(step.ratchetState, alice.stateOf(alice.uuid()));
  ASSERT_TRUE(step.preStepSnapshot);
  EXPECT_EQ(step.preStepSnapshot->lastSentCounter, 0);
  EXPECT_FALSE(step.stateIsNew);
  const QStringList keys = step.context.cipherParams.keys();
  EXPECT_EQ(keys.mid(keys.size() - 6),
            (QStringList{"phase1_key_schedule_version", "phase1_kdf_function",
                         "phase1_kdf_function_value", "phase1_effective_sequence",
                         "phase1_root_key_b64", "phase1_associated_data"}));
  EXPECT_EQ(step.context.cipherParams.value("phase1_key_schedule_version").toString(),
            QStringLiteral("phase2-ratchet"));
  EXPECT_EQ(step.context.cipherParams.value("phase1_effective_sequence").toLongLong(), 1);
  const auto ad =
      step.context.cipherParams.value("phase1_associated_data").value<OrderedVariantMap>();
  EXPECT_EQ(ad.keys(),
            (QStringList{"v", "channel_uuid", "ccc_combo", "ccc_iterations", "message_sequence",
                         "direction", "kdf_function", "kdf_function_value"}));
  EXPECT_EQ(ad.value("channel_uuid").toString(), kChannelUuid);
  EXPECT_EQ(ad.value("direction").toString(), QStringLiteral("out"));
  // The message key of counter 1, as the ratchet derives it from the channel root.
  const QByteArray root = run(CccKeySchedule::deriveRootKey(*alice.channel->ccc, kChannelUuid));
  auto fresh =
      run(RatchetEngine::initializeFromRoot(*alice.channel->ccc, kChannelUuid, root, alice.uuid()));
  const auto key = run(RatchetEngine::advanceSending(*alice.channel->ccc, fresh)).messageKey;
  EXPECT_EQ(step.context.cipherParams.value("phase1_root_key_b64").toString(),
            CccKeySchedule::_toBase64UrlNoPad(key));
}

TEST_F(PipelineCryptoTest, TheChainsFormMatchesTheParamsAndTheLastHolderZeroesTheKey) {
  Member alice;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  CryptoContextResult step = run(alice.pipe->_buildCryptoContext(alice.channel->dbid, true));
  {
    // The chain's form holds what the chain reads, as the params hold it, and the associated
    // data as the bytes the params bind.
    const QVariantMap all = toVariantMap(step.context.cipherParams);
    const QVariantMap& chain = step.context.plainCipherParams;
    for (const char* key : ccc_iso::chainParamKeys) {
      if (qstrcmp(key, ccc_iso::associatedDataParam) == 0 ||
          qstrcmp(key, ccc_iso::boundAssociatedDataParam) == 0) {
        continue;
      }
      EXPECT_EQ(chain.value(key), all.value(key)) << key;
    }
    const std::optional<QByteArray> bound = ccc_iso::_buildAssociatedDataBytes(all);
    ASSERT_TRUE(bound && !bound->isEmpty());
    EXPECT_EQ(chain.value(ccc_iso::boundAssociatedDataParam).toByteArray(), *bound);
    EXPECT_EQ(ccc_iso::_buildAssociatedDataBytes(chain), bound);
    // Sealed under the chain's form, the message opens under all the params.
    const QByteArray sealed = run(alice.pipe->crypto()->encrypt(
        textPayload(alice, QStringLiteral("either form")), step.context));
    CryptoContext wholeParams = step.context;
    wholeParams.plainCipherParams = {};
    const QVariantMap opened = run(alice.pipe->crypto()->decrypt(sealed, wholeParams));
    EXPECT_EQ(MsgData::fromMap(opened).content, QStringLiteral("either form"));
  }

  // The map form holds the key text too: it must not keep the last holder from zeroing it.
  const QString rootKey = QString::fromLatin1(ccc_iso::rootKeyParam);
  const qsizetype length = step.context.cipherParams.value(rootKey).toString().size();
  ASSERT_GT(length, 0);
  CryptoContext copy = step.context;
  EXPECT_FALSE(copy.releaseKey()) << "the step's context holds the key too";
  step.context.cipherParams = {};
  step.context.plainCipherParams = {};
  copy.plainCipherParams = toVariantMap(copy.cipherParams);
  EXPECT_TRUE(copy.releaseKey());
  EXPECT_EQ(copy.cipherParams.value(rootKey).toString(), QString(length, QChar(0)));
}

TEST_F(PipelineCryptoTest, TheBoundBytesFollowTheChannelAndItsConfiguration) {
  // One channel whose configuration changes between messages, and a second channel between
  // them: each context binds what its own params bind.
  struct Case {
    const char* channelUuid;
    qint64 combo;
    qint64 iterations;
    bool outgoing;
  };
  const Case cases[] = {{"chan-a", 5, 1, true}, {"chan-a", 5, 1, false}, {"chan-b", 5, 1, true},
                        {"chan-a", 3, 1, true}, {"chan-a", 3, 2, true},  {"chan-b", 5, 1, false},
                        {"chan-a", 5, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 combo %2 x%3")
                     .arg(c.channelUuid)
                     .arg(c.combo)
                     .arg(c.iterations)
                     .toStdString());
    CCCData ccc = cccOfCombo(c.combo);
    ccc.iterrations = c.iterations;
    const ChannelCccProfile profile = ChannelCccProfile::fromCccData(ccc);
    const CryptoContext context = ratchetMessageContext(
        profile, ccc, QString::fromLatin1(c.channelUuid), 7, c.outgoing, QByteArray(32, 'k'));
    const std::optional<QByteArray> bound =
        ccc_iso::_buildAssociatedDataBytes(toVariantMap(context.cipherParams));
    ASSERT_TRUE(bound);
    EXPECT_TRUE(bound->contains(c.channelUuid));
    EXPECT_EQ(context.plainCipherParams.value(ccc_iso::boundAssociatedDataParam).toByteArray(),
              *bound);
  }
}

TEST_F(PipelineCryptoTest, CounterZeroSentinelUsesTheSendersFixedKeyAndTouchesNoState) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  // The sender side of a ratchet-sync message: the same counter-0 key, built for Alice.
  const CryptoContextResult own = run(
      alice.pipe->buildCryptoContext(alice.channel->dbid, *alice.channel->ccc, 0, alice.uuid()));
  EXPECT_FALSE(own.ratchetState);
  const QByteArray enc =
      run(alice.pipe->crypto()->encrypt(textPayload(alice, QStringLiteral("sync")), own.context));
  const RelayMsgData m(alice.channel->dbid, enc, 1, -1, 0, alice.uuid());

  EXPECT_EQ(bob.receive(m), true);
  EXPECT_EQ(bob.history().size(), 1);
  EXPECT_FALSE(bob.stateOf(alice.uuid()));
  EXPECT_FALSE(alice.stateOf(alice.uuid()));
  EXPECT_TRUE(logText().contains("counter-0 sentinel (ratchet_sync)"));
}

// The channel's profile is kept between messages: a configuration that changes in any field
// must not be served the profile of the one before.
TEST_F(PipelineCryptoTest, AChangedConfigurationGetsItsOwnProfile) {
  Member alice;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  CCCData moreRounds = cccOfCombo(5);
  moreRounds.iterrations = 3;
  CCCData otherBlock = moreRounds;
  otherBlock.blockSize = 512;
  for (const CCCData& ccc : {cccOfCombo(1), cccOfCombo(5), moreRounds, otherBlock, cccOfCombo(1)}) {
    SCOPED_TRACE(ccc.combo * 1000 + ccc.iterrations * 10 + ccc.blockSize);
    const CryptoContextResult step =
        run(alice.pipe->buildCryptoContext(alice.channel->dbid, ccc, 0, alice.uuid()));
    const ChannelCccProfile expected = ChannelCccProfile::fromCccData(ccc);
    EXPECT_EQ(step.context.cipherSequence, expected.cipherSequence);
    for (const auto& [key, value] : expected.params) {
      EXPECT_EQ(step.context.cipherParams.value(key), value) << qPrintable(key);
    }
  }
}

TEST_F(PipelineCryptoTest, AReplayTakesTheOldKeyAndKeepsTheReceiveCounter) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  std::vector<RelayMsgData> sent;
  for (int i = 1; i <= 7; ++i) sent.push_back(alice.send(QStringLiteral("m%1").arg(i)));
  // Message 5 comes late (through another relay of the pool, say).
  for (int i : {0, 1, 2, 3, 5, 6}) ASSERT_EQ(bob.receive(sent[i]), true);
  const auto state = bob.stateOf(alice.uuid());
  ASSERT_EQ(state->lastReceivedCounter, 7);

  ASSERT_EQ(bob.receive(sent[4]), true);
  EXPECT_EQ(bob.history().size(), 7);
  EXPECT_EQ(bob.stateOf(alice.uuid()), state);
  EXPECT_EQ(state->lastReceivedCounter, 7);
  EXPECT_TRUE(logText().contains("REPLAY DETECTED  incomingCounter=5 <= lastRecvCounter=7"));
  EXPECT_EQ(openAt(bob, sent[4]).value("content").toString(), QStringLiteral("m5"));
}

TEST_F(PipelineCryptoTest, TheIncomingLineListsTheCheckpointsAsTheyStandAtEachMessage) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  const auto listedAtLast = [&] {
    const QStringList lines =
        log.lines().filter(QStringLiteral("_buildRatchetCryptoContext RECV  channel="));
    if (lines.isEmpty()) return QString();
    const QString& line = lines.last();
    const qsizetype from = line.indexOf(QStringLiteral("checkpoints=")) + 12;
    return line.mid(from, line.indexOf(QStringLiteral("  isReplay="), from) - from);
  };
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("first"))), true);
  EXPECT_EQ(listedAtLast(), QStringLiteral("[0]"));
  // Changes between messages, some keeping the count, the first or the last counter.
  const ByteValues key(QByteArray(32, 'k'));
  struct Case {
    std::vector<qint64> add, remove;
    const char* listed;
  };
  const Case cases[] = {
      {{}, {}, "[0]"},
      {{7}, {}, "[0, 7]"},
      {{9}, {7}, "[0, 9]"},
      {{3}, {}, "[0, 3, 9]"},
      {{5}, {3}, "[0, 5, 9]"},
      {{}, {}, "[0, 5, 9]"},
      {{}, {0, 5, 9}, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    const auto state = bob.stateOf(alice.uuid());
    for (const qint64 counter : c.add) state->checkpoints.insert(counter, key);
    for (const qint64 counter : c.remove) state->checkpoints.remove(counter);
    ASSERT_EQ(bob.receive(alice.send(QStringLiteral("next"))), true);
    EXPECT_EQ(listedAtLast(), QString::fromLatin1(c.listed));
  }
}

TEST_F(PipelineCryptoTest, EachMessageWritesItsContextLinesAsTheyRead) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("first"))), true);
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("second"))), true);
  // Both sides' lines of both messages, the new state's and the found one's, as they read.
  const QString expected[] = {
      QStringLiteral("_buildCryptoContext  channel={C}  combo=5  isUserMessage=true  "
                     "ratchetId=\"{S}\"  senderCounter=0"),
      QStringLiteral("_buildCryptoContext ratchet state:  NOT FOUND (lazy-init)  "
                     "[channel={C} sender={S}]"),
      QStringLiteral("_buildRatchetCryptoContext SEND  channel={C}  lastSentCounter=0  "
                     "lastRecvCounter=0  checkpoints=1"),
      QStringLiteral("_buildRatchetCryptoContext SEND result counter=1"),
      QStringLiteral("_buildCryptoContext  channel={C}  combo=5  isUserMessage=false  "
                     "ratchetId=\"{S}\"  senderCounter=1"),
      QStringLiteral("_buildCryptoContext ratchet state:  NOT FOUND (lazy-init)  "
                     "[channel={C} sender={S}]"),
      QStringLiteral("_buildRatchetCryptoContext RECV  channel={C}  sender={S}  senderCounter=1  "
                     "incomingCounter=1  lastRecvCounter=0  lastSentCounter=0  lastAsymRatchet=0  "
                     "checkpoints=[0]  isReplay=false  symmetricRatchetEveryMsg=true  "
                     "checkpointInterval=500"),
      QStringLiteral("_buildRatchetCryptoContext RECV result counter=1"),
      QStringLiteral("_buildCryptoContext  channel={C}  combo=5  isUserMessage=true  "
                     "ratchetId=\"{S}\"  senderCounter=0"),
      QStringLiteral("_buildCryptoContext ratchet state:  "
                     "found — lastRecv=0 lastSent=1 checkpoints=1 lastAsymRatchet=0  "
                     "[channel={C} sender={S}]"),
      QStringLiteral("_buildRatchetCryptoContext SEND  channel={C}  lastSentCounter=1  "
                     "lastRecvCounter=0  checkpoints=1"),
      QStringLiteral("_buildRatchetCryptoContext SEND result counter=2"),
      QStringLiteral("_buildCryptoContext  channel={C}  combo=5  isUserMessage=false  "
                     "ratchetId=\"{S}\"  senderCounter=2"),
      QStringLiteral("_buildCryptoContext ratchet state:  "
                     "found — lastRecv=1 lastSent=0 checkpoints=1 lastAsymRatchet=0  "
                     "[channel={C} sender={S}]"),
      QStringLiteral("_buildRatchetCryptoContext RECV  channel={C}  sender={S}  senderCounter=2  "
                     "incomingCounter=2  lastRecvCounter=1  lastSentCounter=0  lastAsymRatchet=0  "
                     "checkpoints=[0]  isReplay=false  symmetricRatchetEveryMsg=true  "
                     "checkpointInterval=500"),
      QStringLiteral("_buildRatchetCryptoContext RECV result counter=2"),
  };
  QStringList messages;
  for (const QString& line : log.lines().filter(QStringLiteral("CryptoContext"))) {
    messages.append(line.mid(line.indexOf(QStringLiteral("[PMSG][DIAG] ")) + 13));
  }
  ASSERT_EQ(messages.size(), std::ssize(expected));
  for (qsizetype i = 0; i < messages.size(); ++i) {
    QString want = expected[i];
    want.replace(QStringLiteral("{C}"), channelFingerprint(kChannelUuid));
    want.replace(QStringLiteral("{S}"), alice.uuid());
    EXPECT_EQ(messages[i], want) << i;
  }
}

TEST_F(PipelineCryptoTest, ANewMembersFirstMessageStartsItsStateAndStrangersLeaveNone) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  std::vector<RelayMsgData> sent;
  for (int i = 1; i <= 3; ++i) sent.push_back(alice.send(QStringLiteral("m%1").arg(i)));
  // Bob joins at Alice's third message: his state for her starts from the channel root.
  ASSERT_EQ(bob.receive(sent[2]), true);
  ASSERT_TRUE(bob.stateOf(alice.uuid()));
  EXPECT_EQ(bob.stateOf(alice.uuid())->lastReceivedCounter, 3);
  EXPECT_TRUE(logText().contains("Lazy-initialized ratchet for channel=" +
                                 Zlog::fingerprint(kChannelUuid)));
  // An older one still opens, from the checkpoint at 0.
  ASSERT_EQ(bob.receive(sent[0]), true);
  EXPECT_EQ(bob.history().size(), 2);

  // Anyone can name a sender: a message that does not authenticate leaves no state behind,
  // whether its walk is short or long.
  for (const qint64 counter : {qint64{2}, qint64{40'000}}) {
    RelayMsgData forged = sent[1];
    forged.senderUuid = QStringLiteral("stranger-%1").arg(counter);
    forged.senderCounter = counter;
    EXPECT_EQ(bob.receive(forged), true);  // dropped on purpose
    EXPECT_FALSE(bob.stateOf(forged.senderUuid));
  }
  EXPECT_EQ(run(bob.pipe->getChannelRatchetStateCount(kChannelUuid)), 1);
  EXPECT_EQ(bob.history().size(), 2);
}

TEST_F(PipelineCryptoTest, MetadataAnEncryptedChannelRefuses) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  const RelayMsgData m = alice.send(QStringLiteral("x"));
  struct Case {
    const char* name;
    QString senderUuid;
    qint64 counter;
    const char* logged;
  };
  const Case cases[] = {
      {"no sender", QString(), 1, "received message without senderUuid. channel="},
      {"negative counter", alice.uuid(), -3, "received message with senderCounter=-3. channel="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelayMsgData bad = m;
    bad.senderUuid = c.senderUuid;
    bad.senderCounter = c.counter;
    EXPECT_EQ(bob.receive(bad), true);
    EXPECT_TRUE(logText().contains(QString::fromLatin1(c.logged) + Zlog::fingerprint(kChannelUuid)))
        << logText().toStdString();
  }
  EXPECT_TRUE(bob.history().isEmpty());
  EXPECT_FALSE(bob.stateOf(alice.uuid()));
}

TEST_F(PipelineCryptoTest, RollBackWhileAnotherHolderIsMidWalk) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  const RelayMsgData first = alice.send(QStringLiteral("one"));
  const RelayMsgData second = alice.send(QStringLiteral("two"));
  ASSERT_EQ(bob.receive(first), true);
  const auto live = bob.stateOf(alice.uuid());
  ASSERT_EQ(live->lastReceivedCounter, 1);

  // Another holder of the live state (a stored-message decryption, say) walks far for an old
  // key; the walk lets the loop run meanwhile, and the holder saves its state at the end.
  struct Holder {
    bool done = false;
    qint64 lastReceivedSeenAtEnd = -1;
  };
  auto holder = std::make_shared<Holder>();
  auto walk = [](std::shared_ptr<Holder> h, std::shared_ptr<RatchetState> state, CCCData ccc,
                 RatchetStateManager* manager) -> QCoro::Task<> {
    co_await RatchetEngine::deriveKeyForOldMessage(ccc, state, RatchetEngine::maxWalkSteps - 7);
    h->lastReceivedSeenAtEnd = state->lastReceivedCounter;
    co_await manager->save(state);
    h->done = true;
  };
  walk(holder, live, *bob.channel->ccc, bob.store->ratchetStateManager.get());
  ASSERT_FALSE(holder->done);

  // Meanwhile a message at counter 2 that does not authenticate: stepped, then rolled back.
  RelayMsgData broken = second;
  broken.encData[broken.encData.size() - 1] = static_cast<char>(broken.encData.back() ^ 0x01);
  EXPECT_EQ(bob.receive(broken), true);
  EXPECT_FALSE(holder->done) << "the holder's walk ended before the roll-back; nothing shown";
  EXPECT_EQ(bob.stateOf(alice.uuid()), live);
  EXPECT_EQ(live->lastReceivedCounter, 1);

  ASSERT_TRUE(waitUntil([&] { return holder->done; }, std::chrono::seconds(120)));
  EXPECT_EQ(holder->lastReceivedSeenAtEnd, 1);
  // The holder's save kept the rolled-back state: the genuine message 2 still steps forward.
  EXPECT_EQ(bob.stateOf(alice.uuid()), live);
  EXPECT_EQ(live->lastReceivedCounter, 1);
  ASSERT_EQ(bob.receive(second), true);
  EXPECT_EQ(live->lastReceivedCounter, 2);
  EXPECT_EQ(openAt(bob, second).value("content").toString(), QStringLiteral("two"));
  EXPECT_TRUE(logText().contains("DECRYPT FAILED  channel=\"chat\"  uuid=" +
                                 Zlog::fingerprint(kChannelUuid)));
}

TEST_F(PipelineCryptoTest, BoundaryMessagesCarryTheirKeyAndABoundaryWithoutItIsRolledBack) {
  CCCData ccc = cccOfCombo(5);
  ccc.ratchetFrequency = 3;
  Member alice(ccc);
  Member bob(ccc);
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  std::vector<RelayMsgData> sent;
  for (int i = 1; i <= 4; ++i) sent.push_back(alice.send(QStringLiteral("m%1").arg(i)));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(bob.receive(sent[i]), true);
  EXPECT_EQ(bob.stateOf(alice.uuid())->lastAsymmetricRatchetCounter, 3);
  // Message 3 is a boundary: "rkc" 3 and Alice's new public key.
  const QVariantMap boundary = openAt(bob, sent[2]);
  EXPECT_EQ(boundary.value("rkc").toLongLong(), 3);
  EXPECT_EQ(boundary.value("rk").toString(),
            CccKeySchedule::_toBase64UrlNoPad(
                *alice.stateOf(alice.uuid())->asymmetricRatchetPublicKeys.find(3)));
  EXPECT_FALSE(openAt(bob, sent[1]).contains("rk"));
  // The same boundary again, after its record left the history (so it is not known as handed
  // on again), applies nothing twice.
  ASSERT_EQ(bob.history()[0]->senderCounter, 3);
  ASSERT_TRUE(
      run(bob.store->msgBoxManager->deleteMessage(bob.channel->dbid, bob.history()[0]->serial)));
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  ASSERT_EQ(bob.receive(sent[2]), true);
  EXPECT_TRUE(logText().contains(
      "[PMSG] Skipping duplicate remote asymmetric ratchet at counter=3 (lastApplied=3)"));
  ASSERT_EQ(bob.receive(sent[3]), true);
  EXPECT_EQ(openAt(bob, sent[3]).value("content").toString(), QStringLiteral("m4"));

  // Alice's next boundary (6) without its key: refused and rolled back.
  alice.send(QStringLiteral("m5"));
  ASSERT_EQ(bob.receive(alice.net.sent.back()), true);
  const RelayMsgData stripped = craft(alice, textPayload(alice, QStringLiteral("m6")));
  ASSERT_EQ(stripped.senderCounter, 6);
  const qint64 before = bob.stateOf(alice.uuid())->lastReceivedCounter;
  const qsizetype stored = bob.history().size();
  EXPECT_EQ(bob.receive(stripped), true);
  EXPECT_EQ(bob.stateOf(alice.uuid())->lastReceivedCounter, before);
  EXPECT_EQ(bob.history().size(), stored);
  EXPECT_TRUE(
      logText().contains("[PMSG][RATCHET] [missingRk] channel=" + Zlog::fingerprint(kChannelUuid) +
                         " incomingCounter=6 payloadCounter=-1 detail=boundary message "
                         "missing rk autoResync=false"))
      << logText().toStdString();
}

TEST_F(PipelineCryptoTest, LongWalksAreBudgetedPerChannel) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  const RelayMsgData m = alice.send(QStringLiteral("genuine"));
  ASSERT_EQ(bob.receive(m), true);
  const auto live = bob.stateOf(alice.uuid());

  // A relay asks for far walks with every message: the first few walk (and fail, and so does
  // the resync's walk from the root, which the budget counts too), then the channel's budget is
  // spent and the rest fail without walking.
  const qint64 far = 1 + RatchetWalkBudget::longWalkSteps + 5;
  const int sent = RatchetWalkBudget::longWalksPerWindow + 3;
  for (int i = 0; i < sent; ++i) {
    RelayMsgData hostile = m;
    hostile.senderCounter = far + i;
    EXPECT_EQ(bob.receive(hostile), true);
    EXPECT_EQ(live->lastReceivedCounter, 1);
  }
  const int walked = RatchetWalkBudget::longWalksPerWindow / 2;  // each with its resync
  EXPECT_EQ(logText().count("steps refused: the channel's long walks of this minute are spent"),
            sent - walked);
  EXPECT_LE(live->checkpoints.size(), 2);  // no walk's checkpoints were kept
  // Short walks are never budgeted.
  const RelayMsgData next = alice.send(QStringLiteral("still fine"));
  ASSERT_EQ(bob.receive(next), true);
  EXPECT_EQ(live->lastReceivedCounter, 2);
}

TEST_F(PipelineCryptoTest, OwnRatchetMadeAndChannelStatesDeletedBetweenMessages) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  run(bob.pipe->initializeChannelRatchet(*bob.channel->ccc, kChannelUuid));
  const auto own = bob.stateOf(bob.uuid());
  ASSERT_TRUE(own);
  run(bob.pipe->initializeChannelRatchet(*bob.channel->ccc, kChannelUuid));
  EXPECT_EQ(bob.stateOf(bob.uuid()), own);
  run(bob.pipe->initializeChannelRatchet(cccOfCombo(0), kChannel2Uuid));
  EXPECT_EQ(run(bob.pipe->getChannelRatchetStateCount(kChannel2Uuid)), 0);

  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("x"))), true);
  // While the loop is busy with a message, a deletion waits for it to end.
  bob.net.gate = OneShot<bool>();
  const OneShot<bool> gate = *bob.net.gate;
  bob.pipe->procMsgOut(bob.textJob(QStringLiteral("held")));
  std::optional<int> deleted;
  auto remove = [](ProcBgMsg* pipe, std::optional<int>* out) -> QCoro::Task<> {
    *out = co_await pipe->deleteChannelRatchet(kChannelUuid);
  };
  remove(bob.pipe.get(), &deleted);
  EXPECT_FALSE(waitUntil([&] { return deleted.has_value(); }, std::chrono::milliseconds(100)));
  gate.set(true);
  ASSERT_TRUE(waitUntil([&] { return deleted.has_value(); }));
  EXPECT_EQ(*deleted, 2);  // Bob's own and Alice's
  EXPECT_EQ(run(bob.pipe->getChannelRatchetStateCount(kChannelUuid)), 0);
}

TEST_F(PipelineCryptoTest, PlaintextModeIsRefused) {
  Member alice;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  const auto before = alice.pipe->crypto();
  alice.pipe->setProviderMode(CryptoProviderMode::plaintext);
  EXPECT_EQ(alice.pipe->providerModeName(), QStringLiteral("ccc"));
  EXPECT_NE(alice.pipe->crypto(), before);
  EXPECT_EQ(alice.pipe->crypto()->providerName(), QStringLiteral("CryptoCcc"));
  EXPECT_TRUE(
      logText().contains("[PMSG] plaintext mode rejected in production build; forcing ccc"));
}

}  // namespace
}  // namespace tzm::pipeline_test
