// The ratchet: golden keys that pin its labels' fixed tags, a simulated sender and receiver that
// must agree on every message key whatever order the messages take, where checkpoints land,
// the limit of a forward walk and how a long walk shares the worker.
//
// The golden keys were computed independently of this code with Python's hashlib from the labels
// laid out in ccc_fixed_tags.h:
//   H = hashlib.sha256 | sha384 | sha512 | blake2b(digest_size=64)
//   kdf(key, label) = H(key + label.encode("utf-8")).digest()[:32]
//   chain0 = kdf(root, "tessamir/phase2-ratchet/chain/" + channel + "/sender/" + sender)
//   message(chain, n) = kdf(chain, channel + "/tessamir/phase2-ratchet/message/"
//                                  + "".join(chr(b) for b in n.to_bytes(8, "big")))
//   step(chain) = kdf(chain, "tessamir/phase2-ratchet/step/" + channel)
//   mix(chain, pub) = kdf(chain + pub, "tessamir/phase2-ratchet/asymmetric/" + channel)
//   message3 = message(step(step(step(chain0))), 3)
//   message4 = message(step(mix(step(step(step(chain0))), 0x42 * 32)), 4)
// with root = bytes(range(32)). A failure here means stored ratchets and peers would no longer
// share their keys.

#include "tessamir_core/ccc/ratchet_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <vector>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

const QString channelA = QStringLiteral("5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10");
const QString senderA = QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87");

QByteArray rootKey() {
  QByteArray r(32, Qt::Uninitialized);
  for (int i = 0; i < 32; ++i) r[i] = static_cast<char>(i);
  return r;
}

CCCData ccc(qint64 frequency = 50, bool symmetric = true, qint64 interval = 500, qint64 kdf = 1) {
  CCCData d;
  d.ratchetFrequency = frequency;
  d.symmetricRatchetEveryMessage = symmetric;
  d.checkpointInterval = interval;
  d.kdfFunction = kdf;
  return d;
}

using test::failureAs;
using test::run;

std::shared_ptr<RatchetState> freshState(const CCCData& d) {
  return run(RatchetEngine::initializeFromRoot(d, channelA, rootKey(), senderA));
}

std::vector<qint64> range(qint64 first, qint64 last) {
  std::vector<qint64> out;
  for (qint64 n = first; n <= last; ++n) out.push_back(n);
  return out;
}

std::vector<qint64> counters(const ByteValuesMap& m) {
  std::vector<qint64> out;
  for (const auto& [counter, key] : m) out.push_back(counter);
  std::sort(out.begin(), out.end());
  return out;
}

// One sent message as its receivers see it.
struct Sent {
  qint64 counter;
  QByteArray key;
  std::optional<QByteArray> publicKey;
};

struct SimSender {
  explicit SimSender(const CCCData& d) : ccc(d), state(freshState(d)) {}
  void sendUpTo(qint64 last) {
    while (state->lastSentCounter < last) {
      const RatchetAdvanceResult r = run(RatchetEngine::advanceSending(ccc, state));
      sent.push_back({r.counter, r.messageKey, r.newPublicKey});
    }
  }
  const Sent& message(qint64 counter) const {
    return sent.at(static_cast<std::size_t>(counter - 1));
  }

  CCCData ccc;
  std::shared_ptr<RatchetState> state;
  std::vector<Sent> sent;
};

// Receives as the message pipeline does: a counter above the last received one steps the state,
// any other is derived from a checkpoint; a carried public key is applied after its message,
// unless a key at or beyond its counter was applied already.
QByteArray receive(const CCCData& d, const std::shared_ptr<RatchetState>& state, const Sent& m) {
  const RatchetAdvanceResult r =
      m.counter > state->lastReceivedCounter
          ? run(RatchetEngine::advanceReceiving(d, m.counter, state))
          : run(RatchetEngine::deriveKeyForOldMessage(d, state, m.counter));
  EXPECT_EQ(r.counter, m.counter);
  EXPECT_FALSE(r.newPublicKey);
  if (m.publicKey && state->lastAsymmetricRatchetCounter < m.counter && r.messageKey == m.key) {
    run(RatchetEngine::applyRemoteAsymmetricRatchet(d, *m.publicKey, state));
  }
  return r.messageKey;
}

// What a ratchet sync hands a receiver: every public key of the sender's asymmetric steps.
void takeSync(const SimSender& sender, RatchetState& receiver) {
  for (const auto& [counter, key] : sender.state->asymmetricRatchetPublicKeys) {
    if (!receiver.asymmetricRatchetPublicKeys.contains(counter)) {
      receiver.asymmetricRatchetPublicKeys.insert(counter, key);
    }
  }
}

TEST(RatchetGolden, KeysMatchAnIndependentComputation) {
  struct Case {
    qint64 kdf;
    const char *chain0, *message0, *messageX, *message3, *message4;
  };
  const Case cases[] = {
      {1, "86e8bce1f4c206c461e6f9faa08808bdff3265d8500dde61f2785db3788f7c4e",
       "7d25200dbc1249bc0aa84da8095ede428b0fa7cd8bcd33451b442c9186bfd882",
       "9680726fa9552d5878bf2bccb3447efe06f911349fe0a4a7d4c1b53da66113a1",
       "80f2d75a9bf45ec7834aadb7e3ccc62a93b69c283c594efbb5a61ca008fdc14a",
       "7c643d9a6998e1fa2a3b6457f606e7d09a1f2a38292afef734f60f2c39ca1b97"},
      {2, "b5168cd195b67d6b543fd76c00d6c23edb2bdac5626e7aced2d6f7ee3109d9f4",
       "9eb11d78c5c9dc673119e839747c6b7d64515299d26b383710da91518dce8b62",
       "7102b5942819be9df8a0aae8d8fd09b229e4fe6d99e2156bdcbb8c547d5b9296",
       "69f0b7ac1e508692ec476f4ad787da36201c8ce4aba611d1d8e19543bdfe8cf1",
       "ece3a37fc994a9710e3166945d4782089c9b2bfef40dba98b2ae6758be4314c9"},
      {3, "647d3910d5c291962af1857840d97b7706e417904ee8f285be537515463906d0",
       "f62447967a4617cb323016af0eee7d8d397dd4578a9677bab387ad81a97824e2",
       "77baae106274b27ff1781d2636cc0d3bd8c72c6389b02d4427defe336a2e662a",
       "2b5559be6ac7fa1e317f881d66f81b71a16bbe0f3f723bf0936fde64b481e070",
       "7b0c95e400218ed376b34de9cd75dd568c20f57421134b020f2ceaa016e50672"},
      {4, "bea124dcc3d11cc1fe911534d275c277221c95708fe705c8ed94f3dab7794875",
       "287ee3bfcf407cd288bea4aeefe16e388d601c3a4b7a3ccc978dae0c9a4a49f8",
       "b008c61e79895f8fa80c318277465fae840c4c3a3e02f8699b6b8a554ad5d28b",
       "9f85c0014cdb8748b87190beecab5009879dd7b1439959f2ae26b017d1aa7a87",
       "d2a042497aebc49f214735a4d4d0d6d15dafde1dc301256b27eef6a64e0adfec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kdf);
    const CCCData d = ccc(50, true, 500, c.kdf);
    const QByteArray chain0 = QByteArray::fromHex(c.chain0);
    EXPECT_EQ(run(RatchetEngine::deriveCounter0ChainKey(d, channelA, rootKey(), senderA)).toHex(),
              c.chain0);
    EXPECT_EQ(run(RatchetEngine::deriveCounter0MessageKey(d, channelA, rootKey(), senderA)).toHex(),
              c.message0);
    // Counter bytes of 0x80 and more take two UTF-8 bytes in the label, in every position.
    EXPECT_EQ(RatchetEngine::_deriveMessageKey(d, chain0, 0x0000800000FF01C8, channelA).toHex(),
              c.messageX);

    auto state = freshState(d);
    EXPECT_EQ(state->chainKey.toHex(), c.chain0);
    EXPECT_EQ(run(RatchetEngine::advanceReceiving(d, 3, state)).messageKey.toHex(), c.message3);
    run(RatchetEngine::applyRemoteAsymmetricRatchet(d, QByteArray(32, 0x42), state));
    EXPECT_EQ(run(RatchetEngine::advanceReceiving(d, 4, state)).messageKey.toHex(), c.message4);
    // The old-key path walks the same chain from checkpoint 0.
    EXPECT_EQ(run(RatchetEngine::deriveKeyForOldMessage(d, state, 4)).messageKey.toHex(),
              c.message4);
  }
}

TEST(RatchetEngine, InitialStateAndItsPrimitives) {
  const CCCData d = ccc();
  auto state = freshState(d);
  EXPECT_EQ(state->rootKey, rootKey());
  EXPECT_EQ(state->channel, channelA);
  EXPECT_EQ(state->sender, senderA);
  EXPECT_EQ(state->lastSentCounter, 0);
  EXPECT_EQ(state->lastReceivedCounter, 0);
  EXPECT_EQ(state->lastAsymmetricRatchetCounter, 0);
  EXPECT_EQ(counters(state->checkpoints), std::vector<qint64>{0});
  EXPECT_EQ(*state->checkpoints.find(0), state->chainKey);
  EXPECT_FALSE(state->dhPrivateKey || state->dhPublicKey || state->remoteDhPublicKey);
  EXPECT_TRUE(state->asymmetricRatchetPublicKeys.isEmpty());
  // The counter-0 message key is the message key of 0 under the counter-0 chain key.
  EXPECT_EQ(run(RatchetEngine::deriveCounter0MessageKey(d, channelA, rootKey(), senderA)),
            RatchetEngine::_deriveMessageKey(d, state->chainKey, 0, channelA));
  // Every sender has a chain of its own.
  EXPECT_NE(run(RatchetEngine::deriveCounter0ChainKey(d, channelA, rootKey(), "someone-else")),
            state->chainKey);

  EXPECT_EQ(RatchetEngine::_intToBytes8(0x0102030405060708).toHex(), "0102030405060708");
  EXPECT_EQ(RatchetEngine::_intToBytes8(200).toHex(), "00000000000000c8");
  // The message label of 200 ends in U+00C8 as UTF-8.
  const QString label200 = channelA + QStringLiteral("/tessamir/phase2-ratchet/message/") +
                           QString(7, QChar(0)) + QChar(200);
  EXPECT_TRUE(label200.toUtf8().endsWith("\xc3\x88"));
  EXPECT_EQ(RatchetEngine::_kdf(d, state->chainKey, label200),
            RatchetEngine::_deriveMessageKey(d, state->chainKey, 200, channelA));
  EXPECT_EQ(RatchetEngine::_hashBytes("abc", CccKdfFunction::sha256).toHex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The labels are written straight into a buffer on the stack; here they are checked against
// the same labels made as texts and converted whole, for channels whose UTF-8 differs from their
// UTF-16 (and one longer than the buffer).
TEST(RatchetEngine, LabelsMatchTheirTextsConvertedWhole) {
  const auto kdf = [](const CCCData& d, const QByteArray& key, const QString& label) {
    return RatchetEngine::_hashBytes(key + label.toUtf8(), CccKeySchedule::kdfFunctionOf(d))
        .left(RatchetEngine::keyBytes);
  };
  const QString channels[] = {channelA, QString(), QStringLiteral("kanal-\u00e4-\U0001F600"),
                              QString(300, QLatin1Char('c'))};
  for (const qint64 kdfValue : {1, 4}) {
    const CCCData d = ccc(50, true, 500, kdfValue);
    for (const QString& channel : channels) {
      SCOPED_TRACE(channel.left(12).toStdString());
      const QByteArray chain0 =
          run(RatchetEngine::deriveCounter0ChainKey(d, channel, rootKey(), senderA));
      EXPECT_EQ(chain0, kdf(d, rootKey(),
                            "tessamir/phase2-ratchet/chain/" + channel + "/sender/" + senderA));
      for (const qint64 counter : {qint64{0}, qint64{200}, qint64{0x0000800000FF01C8}, qint64{-1}}) {
        QString label = channel + QStringLiteral("/tessamir/phase2-ratchet/message/");
        for (const char c : RatchetEngine::_intToBytes8(counter)) {
          label += QChar(static_cast<unsigned char>(c));
        }
        EXPECT_EQ(RatchetEngine::_deriveMessageKey(d, chain0, counter, channel), kdf(d, chain0, label))
            << counter;
      }
      auto state = run(RatchetEngine::initializeFromRoot(d, channel, rootKey(), senderA));
      run(RatchetEngine::applyRemoteAsymmetricRatchet(d, QByteArray(32, 0x42), state));
      const QByteArray mixed =
          kdf(d, chain0 + QByteArray(32, 0x42), "tessamir/phase2-ratchet/asymmetric/" + channel);
      EXPECT_EQ(state->chainKey, mixed);
      const RatchetAdvanceResult sent = run(RatchetEngine::advanceSending(d, state));
      EXPECT_EQ(state->chainKey, kdf(d, mixed, "tessamir/phase2-ratchet/step/" + channel));
      EXPECT_EQ(sent.messageKey, RatchetEngine::_deriveMessageKey(d, state->chainKey, 1, channel));
    }
  }
}

struct Scenario {
  const char* name;
  CCCData ccc;
  qint64 sent;
  std::vector<qint64> delivered;
  bool synced;  // the receiver holds the sender's public keys before the first message
};

std::vector<qint64> join(std::vector<qint64> a, const std::vector<qint64>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RatchetEngine, SenderAndReceiverAgreeOnEveryKey) {
  const Scenario scenarios[] = {
      {"in order over three boundaries", ccc(), 160, range(1, 160), false},
      {"every message a boundary", ccc(1), 20, range(1, 20), false},
      {"no asymmetric steps", ccc(0), 30, join(range(1, 30), {5, 1, 30}), false},
      {"chain held between boundaries", ccc(5, false), 23, join(range(1, 23), {7, 5, 10}), false},
      {"gaps inside ratchet periods",
       ccc(),
       160,
       {7, 49, 50, 51, 99, 100, 101, 149, 150, 160},
       false},
      {"a large gap over boundaries after a sync", ccc(), 2600, {1, 2590, 2600, 2599}, true},
      {"reordering within and across a boundary",
       ccc(),
       60,
       {1, 2, 5, 3, 4, 48, 50, 49, 53, 51, 52, 60, 55},
       false},
      {"old messages again, boundaries adding checkpoints", ccc(), 120,
       join(range(1, 120), {120, 100, 50, 1, 75, 99, 100, 101}), false},
      {"a boundary message after later ones, after a sync",
       ccc(50, true, 500, 4),
       60,
       {53, 50, 51, 49, 60, 52},
       true},
      {"sha512, checkpoints every 7", ccc(10, true, 7, 3), 40,
       join(range(1, 40), {3, 15, 20, 33, 40}), false},
      {"sha384, no per-message step, gaps after a sync",
       ccc(4, false, 3, 2),
       30,
       {2, 9, 8, 12, 30, 13},
       true},
      {"checkpoint interval 0 means 500",
       ccc(50, true, 0),
       1100,
       {1, 1099, 1100, 501, 999, 1001},
       true},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    SimSender sender(s.ccc);
    sender.sendUpTo(s.sent);
    auto receiver = freshState(s.ccc);
    if (s.synced) takeSync(sender, *receiver);
    for (qint64 counter : s.delivered) {
      EXPECT_EQ(receive(s.ccc, receiver, sender.message(counter)).toHex().toStdString(),
                sender.message(counter).key.toHex().toStdString())
          << "counter " << counter;
    }
    // Every key differs from every other.
    QSet<QByteArray> keys;
    for (const Sent& m : sender.sent) keys.insert(m.key);
    EXPECT_EQ(keys.size(), static_cast<qsizetype>(sender.sent.size()));
  }
}

TEST(RatchetEngine, ANewMemberAtZeroFollowsASenderAtOneHundredThousand) {
  const CCCData d = ccc();
  SimSender sender(d);
  sender.sendUpTo(100'001);
  auto newcomer = freshState(d);
  takeSync(sender, *newcomer);
  EXPECT_EQ(newcomer->asymmetricRatchetPublicKeys.size(), 2000);
  for (qint64 counter : {100'000, 99'990, 100'001, 50, 99'950, 99'501}) {
    EXPECT_EQ(receive(d, newcomer, sender.message(counter)).toHex().toStdString(),
              sender.message(counter).key.toHex().toStdString())
        << counter;
  }
  EXPECT_EQ(newcomer->lastReceivedCounter, 100'001);
  EXPECT_EQ(newcomer->lastAsymmetricRatchetCounter, 100'000);
  EXPECT_EQ(newcomer->remoteDhPublicKey, *sender.message(100'000).publicKey);
  // Checkpoints every 500 on the way, and the boundaries whose old keys were derived.
  const auto cps = counters(newcomer->checkpoints);
  EXPECT_EQ(cps.size(), 201u + 2u);
  EXPECT_TRUE(std::binary_search(cps.begin(), cps.end(), 99'950));
  EXPECT_TRUE(std::binary_search(cps.begin(), cps.end(), 50));
}

TEST(RatchetEngine, AMissedBoundaryKeyBreaksTheChainUntilASyncAndARebuild) {
  const CCCData d = ccc();
  SimSender sender(d);
  sender.sendUpTo(52);
  auto receiver = freshState(d);
  EXPECT_EQ(receive(d, receiver, sender.message(49)), sender.message(49).key);
  // 50 never arrived: the chain lacks its public key from there on.
  auto stepped = run(RatchetEngine::advanceReceiving(d, 51, receiver));
  EXPECT_NE(stepped.messageKey, sender.message(51).key);
  // A resync rebuilds from the root with the keys a sync brought.
  auto rebuilt = freshState(d);
  takeSync(sender, *rebuilt);
  EXPECT_EQ(receive(d, rebuilt, sender.message(51)), sender.message(51).key);
  EXPECT_EQ(receive(d, rebuilt, sender.message(52)), sender.message(52).key);
}

TEST(RatchetEngine, SendingBoundariesMakeKeysAndCheckpoints) {
  const CCCData d = ccc();
  SimSender sender(d);
  sender.sendUpTo(49);
  EXPECT_FALSE(sender.message(49).publicKey);
  const QByteArray chainAt49 = sender.state->chainKey;
  sender.sendUpTo(50);
  const Sent& boundary = sender.message(50);
  ASSERT_TRUE(boundary.publicKey);
  EXPECT_EQ(boundary.publicKey->size(), 32);
  EXPECT_EQ(counters(sender.state->checkpoints), (std::vector<qint64>{0, 50}));
  // The checkpoint holds the chain of 50 before the mixing; the chain moved on after it.
  const QByteArray checkpoint50 = *sender.state->checkpoints.find(50);
  EXPECT_NE(checkpoint50, chainAt49);
  EXPECT_NE(sender.state->chainKey, checkpoint50);
  EXPECT_EQ(boundary.key, RatchetEngine::_deriveMessageKey(d, checkpoint50, 50, channelA));
  EXPECT_EQ(sender.state->dhPublicKey, *boundary.publicKey);
  ASSERT_TRUE(sender.state->dhPrivateKey);
  EXPECT_EQ(sender.state->dhPrivateKey->size(), 32);
  EXPECT_EQ(sender.state->lastAsymmetricRatchetCounter, 50);
  EXPECT_EQ(*sender.state->asymmetricRatchetPublicKeys.find(50), *boundary.publicKey);
  sender.sendUpTo(51);
  EXPECT_FALSE(sender.message(51).publicKey);
  EXPECT_EQ(sender.state->lastSentCounter, 51);
  EXPECT_EQ(sender.state->lastReceivedCounter, 0);

  SimSender never(ccc(0));
  never.sendUpTo(120);
  for (const Sent& m : never.sent) EXPECT_FALSE(m.publicKey);
  EXPECT_EQ(counters(never.state->checkpoints), std::vector<qint64>{0});
  EXPECT_TRUE(never.state->asymmetricRatchetPublicKeys.isEmpty());

  // Without the per-message step the chain stays put between boundaries; only the counter in
  // the message label tells the keys apart.
  SimSender held(ccc(0, false));
  const QByteArray chain0 = held.state->chainKey;
  held.sendUpTo(3);
  EXPECT_EQ(held.state->chainKey, chain0);
  EXPECT_NE(held.message(1).key, held.message(2).key);
}

TEST(RatchetEngine, ReceivingCheckpointsAndOldKeys) {
  const CCCData d = ccc(50, true, 0);
  SimSender sender(d);
  sender.sendUpTo(1200);
  auto receiver = freshState(d);
  for (qint64 counter : range(1, 100)) receive(d, receiver, sender.message(counter));
  EXPECT_EQ(counters(receiver->asymmetricRatchetPublicKeys), (std::vector<qint64>{50, 100}));

  const QByteArray chain = receiver->chainKey;
  const RatchetAdvanceResult k60 = run(RatchetEngine::deriveKeyForOldMessage(d, receiver, 60));
  EXPECT_EQ(k60.messageKey, sender.message(60).key);
  EXPECT_EQ(k60.counter, 60);
  EXPECT_EQ(counters(receiver->checkpoints), std::vector<qint64>{0});
  const RatchetAdvanceResult k50 = run(RatchetEngine::deriveKeyForOldMessage(d, receiver, 50));
  EXPECT_EQ(k50.messageKey, sender.message(50).key);
  EXPECT_EQ(counters(receiver->checkpoints), (std::vector<qint64>{0, 50}));
  // Old keys move nothing else.
  EXPECT_EQ(receiver->chainKey, chain);
  EXPECT_EQ(receiver->lastReceivedCounter, 100);
  EXPECT_EQ(receiver->lastAsymmetricRatchetCounter, 100);

  // Interval 0 stands for 500.
  takeSync(sender, *receiver);
  receive(d, receiver, sender.message(1200));
  EXPECT_EQ(counters(receiver->checkpoints), (std::vector<qint64>{0, 50, 500, 1000}));
  EXPECT_EQ(receiver->remoteDhPublicKey, *sender.message(1200).publicKey);
}

TEST(RatchetEngine, AWalkBeyondTheLimitIsRefusedBeforeAnyHashing) {
  const CCCData d = ccc();
  auto state = freshState(d);
  run(RatchetEngine::advanceReceiving(d, 10, state));
  const auto before = state->snapshot();
  const qint64 limit = RatchetEngine::maxWalkSteps;
  for (qint64 counter : {10 + limit + 1, qint64{1} << 32, std::numeric_limits<qint64>::max()}) {
    const auto e =
        failureAs<RatchetWalkLimitError>(RatchetEngine::advanceReceiving(d, counter, state));
    ASSERT_TRUE(e) << counter;
    EXPECT_EQ(e->counter(), counter);
    EXPECT_EQ(e->from(), 10);
    const QString text = QString::fromUtf8(e->what());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ratchet counter %1 lies %2 steps beyond counter 10")
                                    .arg(counter)
                                    .arg(counter - 10)))
        << e->what();
    EXPECT_TRUE(text.endsWith(QStringLiteral("at most %1 steps are walked").arg(limit)));
    EXPECT_TRUE(state->equals(*before));
  }
  // Old keys too: measured from the nearest checkpoint at or below the counter.
  EXPECT_TRUE(
      failureAs<RatchetWalkLimitError>(RatchetEngine::deriveKeyForOldMessage(d, state, limit + 1)));
  EXPECT_TRUE(state->equals(*before));

  EXPECT_TRUE(failureAs<std::invalid_argument>(RatchetEngine::advanceReceiving(d, 10, state)));
  EXPECT_TRUE(failureAs<std::invalid_argument>(RatchetEngine::advanceReceiving(d, 3, state)));
  EXPECT_TRUE(state->equals(*before));
}

TEST(RatchetEngine, AWalkOfExactlyTheLimitIsTaken) {
  // Without the per-message step the walk costs no hashing, so the limit itself is cheap here.
  const CCCData d = ccc(0, false);
  auto state = freshState(d);
  const qint64 limit = RatchetEngine::maxWalkSteps;
  EXPECT_EQ(run(RatchetEngine::deriveKeyForOldMessage(d, state, limit)).counter, limit);
  EXPECT_EQ(run(RatchetEngine::advanceReceiving(d, limit, state)).counter, limit);
  EXPECT_EQ(state->lastReceivedCounter, limit);
  // 2,098 checkpoints on the way, thinned to the cap; the lowest and the newest stay.
  const auto cps = counters(state->checkpoints);
  EXPECT_LE(cps.size(), static_cast<std::size_t>(RatchetEngine::maxCheckpoints));
  EXPECT_EQ(cps.front(), 0);
  EXPECT_EQ(cps.back(), limit / 500 * 500);
  EXPECT_EQ(run(RatchetEngine::advanceReceiving(d, 2 * limit, state)).counter, 2 * limit);
}

TEST(RatchetEngine, CheckpointsAreSpacedAtLeastTheFloorAndThinnedToTheCap) {
  // A channel asking for a checkpoint every message gets one every 100.
  for (const qint64 interval : {qint64{1}, qint64{7}, qint64{99}}) {
    SCOPED_TRACE(interval);
    const CCCData d = ccc(0, true, interval);
    EXPECT_EQ(RatchetEngine::checkpointInterval(d), RatchetEngine::minCheckpointInterval);
    auto state = freshState(d);
    run(RatchetEngine::advanceReceiving(d, 1000, state));
    EXPECT_EQ(counters(state->checkpoints),
              (std::vector<qint64>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  }
  EXPECT_EQ(RatchetEngine::checkpointInterval(ccc(0, true, 0)), 500);
  EXPECT_EQ(RatchetEngine::checkpointInterval(ccc(0, true, 250)), 250);

  // Over the cap: evenly thinned, and every old key still comes out as the sender made it.
  const CCCData d = ccc(50, true, 100);
  SimSender sender(d);
  sender.sendUpTo(150'000);
  auto receiver = freshState(d);
  takeSync(sender, *receiver);
  for (qint64 at : {50'000, 100'000, 150'000}) {
    EXPECT_EQ(receive(d, receiver, sender.message(at)), sender.message(at).key);
  }
  const auto cps = counters(receiver->checkpoints);
  EXPECT_LE(cps.size(), static_cast<std::size_t>(RatchetEngine::maxCheckpoints));
  EXPECT_GT(cps.size(), static_cast<std::size_t>(RatchetEngine::maxCheckpoints / 2));
  EXPECT_EQ(cps.front(), 0);
  EXPECT_EQ(cps.back(), 150'000);
  for (qint64 old : {1, 99, 101, 74'999, 123'457, 149'999}) {
    EXPECT_EQ(receive(d, receiver, sender.message(old)), sender.message(old).key) << old;
  }
  // The sender's own boundary checkpoints are capped the same way.
  EXPECT_LE(sender.state->checkpoints.size(), RatchetEngine::maxCheckpoints);
  EXPECT_EQ(counters(sender.state->checkpoints).back(), 150'000);
}

TEST(RatchetEngine, WalkStepsCountFromWhereTheWalkWouldStart) {
  const CCCData d = ccc(0, true, 500);
  auto state = freshState(d);
  EXPECT_EQ(RatchetEngine::walkSteps(*state, 7), 7);
  run(RatchetEngine::advanceReceiving(d, 1200, state));
  EXPECT_EQ(RatchetEngine::walkSteps(*state, 1201), 1);
  EXPECT_EQ(RatchetEngine::walkSteps(*state, 5000), 3800);
  // At or below the last received counter: from the nearest checkpoint (0, 500, 1000).
  EXPECT_EQ(RatchetEngine::walkSteps(*state, 1200), 200);
  EXPECT_EQ(RatchetEngine::walkSteps(*state, 999), 499);
  EXPECT_EQ(RatchetEngine::walkSteps(*state, 500), 0);
}

TEST(RatchetEngine, ALongWalkLetsWaitingWorkRunAndChangesTheStateOnlyAtItsEnd) {
  const CCCData d = ccc();
  const qint64 longWalk = 3 * RatchetEngine::stepsBetweenYields;
  struct Seen {
    bool ran = false;
    qint64 lastReceived = -1;
  };
  auto walkWithWaitingWork = [&](qint64 steps, bool old) {
    auto state = freshState(d);
    auto seen = std::make_shared<Seen>();
    QTimer::singleShot(0, [seen, state] {
      seen->ran = true;
      seen->lastReceived = state->lastReceivedCounter;
    });
    bool done = false;
    auto walk = [](CCCData c, std::shared_ptr<RatchetState> walked, qint64 to, bool fromOld,
                   bool* finished, std::shared_ptr<Seen> seenSoFar) -> QCoro::Task<bool> {
      if (fromOld) {
        co_await RatchetEngine::deriveKeyForOldMessage(c, walked, to);
      } else {
        co_await RatchetEngine::advanceReceiving(c, to, walked);
      }
      *finished = true;
      co_return seenSoFar->ran;
    };
    const bool ranBeforeTheEnd = run(walk(d, state, steps, old, &done, seen));
    EXPECT_TRUE(done);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen->ran);
    return std::make_pair(ranBeforeTheEnd, seen->lastReceived);
  };
  const auto [longRan, seenMidway] = walkWithWaitingWork(longWalk, false);
  EXPECT_TRUE(longRan);
  EXPECT_EQ(seenMidway, 0);
  EXPECT_TRUE(walkWithWaitingWork(longWalk, true).first);
  EXPECT_FALSE(walkWithWaitingWork(RatchetEngine::stepsBetweenYields, false).first);
  EXPECT_FALSE(walkWithWaitingWork(RatchetEngine::stepsBetweenYields, true).first);
}

TEST(RatchetTransitionException, SummaryShowsTheChannelOnlyByFingerprint) {
  const RatchetTransitionException full(RatchetTransitionErrorCode::rkcMismatch, channelA, 50, 49,
                                        "rkc does not match incoming sender counter");
  const QString expected = "[rkcMismatch] channel=" + Zlog::fingerprint(channelA) +
                           " incomingCounter=50 payloadCounter=49 detail=rkc does not match "
                           "incoming sender counter";
  EXPECT_EQ(full.summary(), expected);
  EXPECT_EQ(QString::fromUtf8(full.what()), expected);
  EXPECT_FALSE(full.summary().contains(channelA));

  const RatchetTransitionException bare(RatchetTransitionErrorCode::missingRatchetState,
                                        std::nullopt, 0, std::nullopt,
                                        "rk present but ratchet context is unavailable");
  EXPECT_EQ(bare.summary(),
            "[missingRatchetState] channel=unknown incomingCounter=0 payloadCounter=-1 "
            "detail=rk present but ratchet context is unavailable");

  const char* names[] = {"missingRk",         "missingRkc",      "invalidRkType",
                         "invalidRkcType",    "invalidRkcValue", "rkcMismatch",
                         "invalidRkEncoding", "invalidRkLength", "missingRatchetState"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(ratchetTransitionErrorCodeName(static_cast<RatchetTransitionErrorCode>(i)),
              QLatin1String(names[i]));
  }
}

}  // namespace
}  // namespace tzm
