// The ratchet state store over a real box: saving, loading, rolling back and deleting states,
// a channel's states listed and deleted together under derived keys, states and their sealed keys
// across a closed box and a restart, states of an older layout moved at open, and a box that does
// not open.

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
  QByteArray fileBytes() const {
    QFile f(dir.filePath(QString::fromLatin1(boxName) + ".stowbin"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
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
