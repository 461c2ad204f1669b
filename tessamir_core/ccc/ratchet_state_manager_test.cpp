// The ratchet state store over a real box: saving, loading, rolling back and deleting states,
// a channel's states listed and deleted together under derived keys, states and their sealed keys
// across a closed box and a restart, a long history stored apart and read back whole, states of
// an older layout moved at open, and a box that does not open.

#include "tessamir_core/ccc/ratchet_state_manager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/data/secrets_test_support.h"

namespace tzm {
namespace {

using test::run;

const QString channel1 = QStringLiteral("5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10");
const QString channel2 = QStringLiteral("9d1c6a0e-3b7f-4e52-8a14-6f0b2c9e7d31");
const QString senderA = QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87");
const QString senderB = QStringLiteral("7a4e1b90-2c6d-4f38-b5e7-0d9c8a3f1e26");
const char boxName[] = "rs4k2m9q";

// Each key one distinctive byte repeated.
std::shared_ptr<RatchetState> stateOf(const QString& channel, const QString& sender, char fill) {
  auto s = std::make_shared<RatchetState>(ByteValues(32, fill), ByteValues(32, char(fill + 1)),
                                          channel, sender);
  s->checkpoints.insert(0, ByteValues(32, char(fill + 2)));
  s->dhPrivateKey = ByteValues(32, char(fill + 3));
  return s;
}

class RatchetStateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    restart();
  }
  void TearDown() override {
    manager.reset();
    db.reset();
  }

  // A new database instance on the same folder, as after a restart of the worker.
  void restart() {
    manager.reset();
    db.reset();
    db = makeDatabase();
    manager = std::make_unique<RatchetStateManager>(boxName, sealing, *db);
  }
  std::unique_ptr<stowbin::StowbinImpl> makeDatabase() {
    auto d = std::make_unique<stowbin::StowbinImpl>();
    registerRecordAdapters(*d, sealing);
    d->init(dir.path().toStdString());
    return d;
  }
  // A database that writes as before channels were sealed and keys derived.
  std::unique_ptr<stowbin::StowbinImpl> makeLegacyDatabase() {
    auto d = std::make_unique<stowbin::StowbinImpl>();
    test::registerLegacyAdapters(*d, test::testSealer());
    d->init(dir.path().toStdString());
    return d;
  }
  QByteArray fileBytes(const QString& name = QString::fromLatin1(boxName)) const {
    QFile f(dir.filePath(name + ".stowbin"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  qsizetype historyRecords() { return manager->_historyBoxForTesting()->keys().size(); }
  std::shared_ptr<RatchetState> load(const QString& channel, const QString& sender) {
    return run(manager->load(channel, sender));
  }
  std::set<QString> boxKeys() {
    std::set<QString> out;
    for (const auto& key : manager->_ensureBox()->keys()) {
      out.insert(QString::fromStdString(std::get<std::string>(key)));
    }
    return out;
  }
  QStringList sendersOf(const QString& channel) {
    QStringList out;
    for (const auto& s : run(manager->listForChannel(channel))) out << s->sender;
    return out;
  }

  QTemporaryDir dir;
  std::shared_ptr<RecordSealing> sealing = std::make_shared<RecordSealing>(test::testSealer());
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::unique_ptr<RatchetStateManager> manager;
};

TEST_F(RatchetStateManagerTest, LoadSaveRollBackAndRemove) {
  EXPECT_EQ(load(channel1, senderA), nullptr);
  auto state = stateOf(channel1, senderA, 'a');
  run(manager->save(state));
  EXPECT_EQ(manager->_buildKey(channel1, senderA), state->boxKey(sealing->sealer()));
  // The box holds the object itself.
  EXPECT_EQ(load(channel1, senderA), state);

  // A failed step is rolled back by saving the snapshot taken before it: the live object takes
  // the snapshot's fields and stays the one every holder has.
  const auto before = state->snapshot();
  state->lastReceivedCounter = 9;
  state->chainKey = ByteValues(32, 'z');
  run(manager->save(state));
  run(manager->save(before));
  const auto back = load(channel1, senderA);
  EXPECT_EQ(back, state);
  EXPECT_EQ(back->lastReceivedCounter, 0);
  EXPECT_EQ(back->chainKey, ByteValues(32, 'b'));
  EXPECT_TRUE(back->equals(*before));
  // A holder that saves its object later saves the rolled-back state, not the stepped one.
  run(manager->save(state));
  restart();
  EXPECT_EQ(load(channel1, senderA)->lastReceivedCounter, 0);

  run(manager->remove(channel1, senderA));
  EXPECT_EQ(load(channel1, senderA), nullptr);
  run(manager->remove(channel1, senderA));
  EXPECT_EQ(load(channel1, senderA), nullptr);
}

TEST_F(RatchetStateManagerTest, AChannelsStatesAreListedInSenderOrderAndDeletedTogether) {
  test::CapturedZlog log;
  run(manager->save(stateOf(channel1, senderB, 'b')));
  run(manager->save(stateOf(channel1, senderA, 'a')));
  run(manager->save(stateOf(channel2, senderA, 'c')));
  EXPECT_EQ(sendersOf(channel1), QStringList({senderA, senderB}));
  EXPECT_EQ(sendersOf(channel2), QStringList({senderA}));
  // Keyed by derived ids only: nothing in a key ties it to a channel.
  EXPECT_EQ(boxKeys(), (std::set<QString>{manager->_buildKey(channel1, senderA),
                                          manager->_buildKey(channel1, senderB),
                                          manager->_buildKey(channel2, senderA)}));
  for (const QString& key : boxKeys()) {
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(key).hasMatch()) << key.toStdString();
  }

  run(manager->deleteChannel(channel1));
  EXPECT_TRUE(sendersOf(channel1).isEmpty());
  EXPECT_EQ(sendersOf(channel2), QStringList({senderA}));
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains("[DEBUG]")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("[RatchetStateManager] Deleted 2 ratchet state(s) for channel " +
                             Zlog::fingerprint(channel1)))
      << lines.toStdString();
  EXPECT_FALSE(lines.contains(channel1));

  // A channel without states: nothing written, nothing logged.
  const QByteArray file = fileBytes();
  const qsizetype lineCount = log.lines().size();
  run(manager->deleteChannel(channel1));
  run(manager->deleteChannel(QStringLiteral("00000000-0000-4000-8000-000000000000")));
  EXPECT_EQ(fileBytes(), file);
  EXPECT_EQ(log.lines().size(), lineCount);
}

TEST_F(RatchetStateManagerTest, StatesSurviveAClosedBoxAndARestartWithTheirKeysSealed) {
  // A receiver follows a sender over two asymmetric boundaries.
  const CCCData ccc;
  const QByteArray root(32, 'R');
  auto sender = run(RatchetEngine::initializeFromRoot(ccc, channel1, root, senderA));
  auto receiver = run(RatchetEngine::initializeFromRoot(ccc, channel1, root, senderA));
  std::vector<RatchetAdvanceResult> sent;
  for (int i = 0; i < 130; ++i) sent.push_back(run(RatchetEngine::advanceSending(ccc, sender)));
  for (int n = 1; n <= 120; ++n) {
    const RatchetAdvanceResult& m = sent[n - 1];
    ASSERT_EQ(run(RatchetEngine::advanceReceiving(ccc, n, receiver)).messageKey, m.messageKey);
    if (m.newPublicKey) {
      run(RatchetEngine::applyRemoteAsymmetricRatchet(ccc, *m.newPublicKey, receiver));
    }
  }
  run(manager->save(receiver));
  const auto saved = receiver->snapshot();

  // Closed by the manager: the next use opens the box again and writes.
  run(manager->close());
  run(manager->close());
  const auto own = stateOf(channel2, senderB, 'o');
  run(manager->save(own));
  // Closed underneath, with the database's other boxes.
  db->close();
  EXPECT_EQ(sendersOf(channel1), QStringList({senderA}));

  restart();
  const auto reloadedOwn = load(channel2, senderB);
  ASSERT_NE(reloadedOwn, nullptr);
  EXPECT_TRUE(reloadedOwn->equals(*own)) << reloadedOwn->toString().toStdString();
  auto reloaded = load(channel1, senderA);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(reloaded->equals(*saved)) << reloaded->toString().toStdString();
  EXPECT_FALSE(reloaded->unsealFailed());
  // The receiver goes on where it was: a later message and an old one.
  EXPECT_EQ(run(RatchetEngine::advanceReceiving(ccc, 125, reloaded)).messageKey,
            sent[124].messageKey);
  EXPECT_EQ(run(RatchetEngine::deriveKeyForOldMessage(ccc, reloaded, 60)).messageKey,
            sent[59].messageKey);

  // No key of either state lies in the file in the clear.
  run(manager->close());
  const QByteArray file = fileBytes();
  ASSERT_FALSE(file.isEmpty());
  QList<QByteArray> secrets{root, saved->chainKey, own->rootKey, own->chainKey, *own->dhPrivateKey};
  for (const auto& [counter, key] : saved->checkpoints) secrets << key;
  for (const auto& [counter, key] : own->checkpoints) secrets << key;
  for (const QByteArray& secret : secrets) {
    EXPECT_FALSE(test::holdsSecret(*db, file, secret)) << secret.toHex().toStdString();
  }
  for (const QString& channel : {channel1, channel2}) {
    EXPECT_FALSE(file.contains(channel.toUtf8())) << "nor a channel uuid";
    EXPECT_FALSE(file.contains(channel.left(8).toUtf8()));
  }
}

// A sender `count` messages on, with each message's key.
struct Sent {
  std::shared_ptr<RatchetState> state;
  std::vector<QByteArray> keys;  // keys[n] is message n's
};
Sent sendMessages(const CCCData& ccc, const QString& channel, qint64 count) {
  Sent out{run(RatchetEngine::initializeFromRoot(ccc, channel, QByteArray(32, 'R'), senderA)),
           {QByteArray()}};
  for (qint64 i = 0; i < count; ++i) {
    out.keys.push_back(run(RatchetEngine::advanceSending(ccc, out.state)).messageKey);
  }
  return out;
}

// A save writes the state's recent span only: what a save adds to the file is about the same at a
// history of 2,148 and of 29,796 messages (the same place in a span), where writing the whole
// history would be ten times as much. The older checkpoints and keys are written once, apart, and
// a restart gives the whole state back: a late message whose key sits far behind still decrypts.
TEST_F(RatchetStateManagerTest, ASaveWritesTheRecentSpanAndTheHistoryComesBackWhole) {
  const CCCData ccc;
  constexpr qint64 span = RatchetStateManager::kHistorySpan;
  std::vector<qsizetype> perSave;
  for (const qint64 history : {2 * span + 100, 29 * span + 100}) {
    const QString channel = history < span * 10 ? channel1 : channel2;
    Sent sent = sendMessages(ccc, channel, history);
    run(manager->save(sent.state));
    const qsizetype records = historyRecords();
    const qsizetype before = fileBytes().size();
    run(RatchetEngine::advanceSending(ccc, sent.state));
    run(manager->save(sent.state));
    perSave.push_back(fileBytes().size() - before);
    EXPECT_EQ(historyRecords(), records) << "a span is written once";
    EXPECT_EQ(sent.state->storedFrom(), (history / span - 1) * span);

    restart();
    const auto back = load(channel, senderA);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(*sent.state)) << back->toString().toStdString();
    // A receiver's state of that sender (on another device, stored here in its place), read
    // back: every key known, and a late message from the first span decrypts.
    auto receiver =
        run(RatchetEngine::initializeFromRoot(ccc, channel, QByteArray(32, 'R'), senderA));
    receiver->asymmetricRatchetPublicKeys = sent.state->asymmetricRatchetPublicKeys;
    run(RatchetEngine::advanceReceiving(ccc, history, receiver));
    run(manager->remove(channel, senderA));
    run(manager->save(receiver));
    restart();
    const auto late = load(channel, senderA);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->asymmetricRatchetPublicKeys, sent.state->asymmetricRatchetPublicKeys);
    EXPECT_EQ(run(RatchetEngine::deriveKeyForOldMessage(ccc, late, 777)).messageKey,
              sent.keys[777]);
  }
  EXPECT_LT(perSave[1], perSave[0] * 6 / 5) << perSave[0] << " bytes, then " << perSave[1];

  // Nothing of the history lies in its file in the clear.
  const auto state = load(channel2, senderA);
  run(manager->close());
  const QByteArray history = fileBytes(manager->historyBoxName);
  ASSERT_FALSE(history.isEmpty());
  for (const auto& [counter, key] : state->checkpoints) {
    EXPECT_FALSE(test::holdsSecret(*db, history, key)) << counter;
  }
  EXPECT_FALSE(history.contains(channel2.toUtf8()));
}

// A state stored whole in its own record, as earlier versions store every state, with no history
// box beside it: it loads whole and decrypts a late message; its first save moves its old spans
// out, and it reads back the same.
TEST_F(RatchetStateManagerTest, AStateStoredWholeLoadsAndMovesItsHistoryOutAtItsFirstSave) {
  const CCCData ccc;
  Sent sent = sendMessages(ccc, channel1, 4 * RatchetStateManager::kHistorySpan);
  const auto whole = sent.state->snapshot();
  manager->_ensureBox()->put(stowbin::Key(manager->_buildKey(channel1, senderA).toStdString()),
                             whole->snapshot());
  run(manager->close());
  QFile::remove(dir.filePath(manager->historyBoxName + ".stowbin"));

  restart();
  auto state = load(channel1, senderA);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->equals(*whole));
  EXPECT_EQ(run(RatchetEngine::deriveKeyForOldMessage(ccc, state, 99)).messageKey, sent.keys[99]);
  EXPECT_EQ(historyRecords(), 0);
  run(manager->save(state));
  EXPECT_EQ(historyRecords(), 3);
  restart();
  EXPECT_TRUE(load(channel1, senderA)->equals(*whole));
}

// The history follows every change of the state it belongs to: a key filled in behind (a sync),
// thinned checkpoints, a roll-back to an earlier state, a state saved over by a new one, and the
// deletion of the state or of its channel.
TEST_F(RatchetStateManagerTest, TheHistoryFollowsChangesRollBacksAndDeletions) {
  CCCData ccc;
  constexpr qint64 span = RatchetStateManager::kHistorySpan;
  Sent sent = sendMessages(ccc, channel1, 5 * span);
  auto state = sent.state;
  run(manager->save(state));
  const auto saved = state->snapshot();

  state->asymmetricRatchetPublicKeys.insert(span + 7, ByteValues(32, 'k'));
  run(manager->save(state));
  restart();
  state = load(channel1, senderA);
  EXPECT_EQ(*state->asymmetricRatchetPublicKeys.find(span + 7), ByteValues(32, 'k'));

  // Thinning drops checkpoints behind: they stay dropped.
  while (state->checkpoints.size() <= RatchetEngine::maxCheckpoints) {
    state->checkpoints.insert(state->checkpoints.entries().back().first + 1, ByteValues(32, 'c'));
  }
  RatchetEngine::_capCheckpoints(*state);
  const ByteValuesMap thinned = state->checkpoints;
  run(manager->save(state));
  restart();
  EXPECT_EQ(load(channel1, senderA)->checkpoints, thinned);

  // A roll-back: the live state takes the earlier one, history included.
  run(manager->save(saved));
  restart();
  EXPECT_TRUE(load(channel1, senderA)->equals(*saved));

  // A new state over the old one: nothing of the old history comes back.
  const auto fresh = stateOf(channel1, senderA, 'n');
  run(manager->save(fresh));
  EXPECT_EQ(historyRecords(), 0);
  restart();
  EXPECT_TRUE(load(channel1, senderA)->equals(*fresh));

  run(manager->save(state));
  run(manager->save(stateOf(channel1, senderB, 'b')));
  Sent other = sendMessages(ccc, channel2, 3 * span);
  run(manager->save(other.state));
  // Spans 0 to 3 of the first state, 0 and 1 of this one.
  EXPECT_EQ(historyRecords(), 4 + 2);
  run(manager->remove(channel2, senderA));
  EXPECT_EQ(historyRecords(), 4);
  run(manager->deleteChannel(channel1));
  EXPECT_EQ(historyRecords(), 0);
  restart();
  EXPECT_EQ(historyRecords(), 0);
}

// A box written as before (channels plain, states under channel + "_" + sender): the first open
// moves every state to its derived key with its channel sealed, compacts the box, and the states
// are then loaded, listed and deleted as any other.
TEST_F(RatchetStateManagerTest, StatesOfTheOlderLayoutAreMovedToDerivedKeysAtOpen) {
  const auto a1 = stateOf(channel1, senderA, 'a');
  const auto b1 = stateOf(channel1, senderB, 'b');
  const auto a2 = stateOf(channel2, senderA, 'c');
  manager.reset();
  db.reset();
  {
    auto legacy = makeLegacyDatabase();
    auto box = legacy->openBox<RatchetState>(boxName);
    for (const auto& s : {a1, b1, a2}) box->put(stowbin::Key(s->stowbinKey().toStdString()), s);
    box->close();
  }
  ASSERT_TRUE(fileBytes().contains(channel1.toUtf8()));
  db = makeDatabase();
  manager = std::make_unique<RatchetStateManager>(boxName, sealing, *db);

  test::CapturedZlog log;
  EXPECT_EQ(boxKeys(), (std::set<QString>{manager->_buildKey(channel1, senderA),
                                          manager->_buildKey(channel1, senderB),
                                          manager->_buildKey(channel2, senderA)}));
  EXPECT_TRUE(log.lines().join('\n').contains(
      "[RatchetStateManager] 3 ratchet state(s) moved to derived keys, 0 sealed again; box "
      "compacted"))
      << log.lines().join('\n').toStdString();
  EXPECT_TRUE(sealing->plainOwners(RatchetState::kTypeId).isEmpty());
  const QByteArray file = fileBytes();
  for (const QString& channel : {channel1, channel2}) {
    EXPECT_FALSE(file.contains(channel.toUtf8())) << "the compaction left no old frame";
  }
  EXPECT_TRUE(load(channel1, senderB)->equals(*b1));
  EXPECT_EQ(sendersOf(channel1), QStringList({senderA, senderB}));

  // Read again after a restart: already where they belong, nothing is written.
  restart();
  const QByteArray settled = fileBytes();
  EXPECT_TRUE(load(channel2, senderA)->equals(*a2));
  EXPECT_EQ(fileBytes(), settled);
  run(manager->deleteChannel(channel1));
  EXPECT_TRUE(sendersOf(channel1).isEmpty());
  restart();
  EXPECT_TRUE(sendersOf(channel1).isEmpty());
  EXPECT_TRUE(load(channel2, senderA)->equals(*a2));
}

// After the data key changed (a key file's key kept as a former key), states written under the
// former key's ids open and move to the new key's ids; a state sealed under a key this
// installation does not hold stays as it is, is logged once, and is listed for no channel.
TEST_F(RatchetStateManagerTest, StatesUnderAFormerKeyMoveAndForeignOnesStayAsTheyAre) {
  run(manager->save(stateOf(channel1, senderA, 'a')));
  manager.reset();
  db.reset();
  {
    auto foreignSealing = std::make_shared<RecordSealing>(test::testSealer('f'));
    auto foreignDb = std::make_unique<stowbin::StowbinImpl>();
    registerRecordAdapters(*foreignDb, foreignSealing);
    foreignDb->init(dir.path().toStdString());
    test::CapturedZlog quiet;
    RatchetStateManager foreign(boxName, foreignSealing, *foreignDb);
    run(foreign.save(stateOf(channel1, senderB, 'f')));
    run(foreign.close());
  }
  sealing = std::make_shared<RecordSealing>(
      std::make_shared<SecretSealer>(QByteArray(32, 'n'), QList<QByteArray>{QByteArray(32, 'k')}));

  test::CapturedZlog log;
  restart();
  EXPECT_EQ(sendersOf(channel1), QStringList({senderA}));
  EXPECT_TRUE(load(channel1, senderA)->equals(*stateOf(channel1, senderA, 'a')));
  EXPECT_EQ(boxKeys().size(), 2u) << "the foreign state is kept";
  EXPECT_TRUE(boxKeys().count(manager->_buildKey(channel1, senderA)));
  const QStringList errors = log.lines().filter("[RatchetStateManager] ERR:");
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(
      errors[0].contains("1 ratchet state(s) do not open with this installation's data "
                         "key; they are kept as they are and not used"));
  run(manager->deleteChannel(channel1));
  EXPECT_EQ(boxKeys().size(), 1u);
}

TEST_F(RatchetStateManagerTest, ABoxThatDoesNotOpenIsLoggedAndPassedOn) {
  test::CapturedZlog log;
  auto holder = makeDatabase();
  auto held = holder->openBox<RatchetState>(boxName);

  const auto failure =
      test::failureAs<std::filesystem::filesystem_error>(manager->load(channel1, senderA));
  ASSERT_TRUE(failure);
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains("[ERROR]")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("[RatchetStateManager] Failed to open box: " +
                             QString::fromUtf8(failure->what())))
      << lines.toStdString();
  EXPECT_TRUE(test::failureAs<std::filesystem::filesystem_error>(manager->open()));

  held->close();
  EXPECT_EQ(load(channel1, senderA), nullptr);
  run(manager->save(stateOf(channel1, senderA, 'a')));
  EXPECT_NE(load(channel1, senderA), nullptr);
}

}  // namespace
}  // namespace tzm
