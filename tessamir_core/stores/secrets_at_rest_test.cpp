// The data key kept in the user-only key file (no keyring), and records sealed under it across a
// process restart.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tessamir_core/data/secrets_test_support.h"
#include "tessamir_core/stores/data_key_vault.h"
#include "tessamir_core/stores/my_stowbin_test_support.h"

namespace tzm {
namespace {

// Carries the temporary directory from the parent test to the new process; when it is unset,
// ReadsBack skips itself.
constexpr const char* kChildEnv = "TZM_SECRETS_RESTART_DIR";

// With the keyring off, the key can come only from the given folder, so the tests do not depend on
// the keyring of the machine they run on.
UserDataProtection keyFileOnly(const QString& folder) {
  return UserDataProtection({.keyFileFolder = folder, .useKeyring = false});
}

// The key folder and the data directories are siblings under one temporary root, so a key file
// that strayed into the data directory would show up in its listing.
struct DataKeyVaultTest : ::testing::Test {
  QTemporaryDir tmp;
  QString keys() const { return tmp.path() + QStringLiteral("/config/keys"); }
  QString dataDir(const char* name = "tzm0") const { return tmp.path() + "/docs/" + name; }
};

TEST_F(DataKeyVaultTest, TheFirstOpenMakesAKeyFileOutsideTheDataDirectoryAndWarnsOnce) {
  test::CapturedZlog log;
  const UserDataProtection protection = keyFileOnly(keys());
  DataKeyVault vault(protection);
  auto sealer = QCoro::waitFor(vault.open(dataDir()));
  ASSERT_TRUE(sealer);

  // The entry name is computed from the directory path without opening anything, which lets the
  // test predict the key file's name.
  const QString entry = DataKeyVault::entryName(dataDir());
  EXPECT_TRUE(QRegularExpression("^data-key-[0-9a-f]{16}$").match(entry).hasMatch())
      << entry.toStdString();
  const QString keyFile = keys() + "/" + entry + ".key";
  ASSERT_TRUE(QFile::exists(keyFile));
  // The key is stored as 32 raw bytes; as hex text it would take 64.
  EXPECT_EQ(QFileInfo(keyFile).size(), 32);
  EXPECT_TRUE(QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
      << "nothing of the key in the data directory";

  // What the first sealer sealed, the second must open under the same binding, so the second open
  // has to have read the key file rather than made a new key.
  auto again = QCoro::waitFor(vault.open(dataDir()));
  const SealBinding where{4, "authToken", "1"};
  EXPECT_EQ(again->open(sealer->seal("t", where), where), QByteArray("t"));
  EXPECT_EQ(again->keyIdHex(), sealer->keyIdHex());

  // Every warning since the start of the test is counted, so the second open must add none, and an
  // unrelated warning would fail this too.
  const QStringList warnings = log.lines().filter(QStringLiteral("[WARNING] "));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(
      warnings[0].contains("[SEAL] No keyring holds the data key (the keyring is not "
                           "used); it is kept in the key file " +
                           keyFile + ", readable only by this user"));
  QFile f(keyFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray key = f.readAll();
  // The search is for the lower-case hex form that toHex gives, in every captured line and not
  // just in the warnings.
  for (const auto& line : log.lines()) {
    EXPECT_FALSE(line.contains(QString::fromLatin1(key.toHex()))) << "never the key itself";
  }
}

TEST_F(DataKeyVaultTest, EachDataDirectoryHasItsOwnKey) {
  const UserDataProtection protection = keyFileOnly(keys());
  DataKeyVault vault(protection);
  auto a = QCoro::waitFor(vault.open(dataDir("a")));
  auto b = QCoro::waitFor(vault.open(dataDir("b")));
  EXPECT_NE(DataKeyVault::entryName(dataDir("a")), DataKeyVault::entryName(dataDir("b")));
  EXPECT_NE(a->keyIdHex(), b->keyIdHex());
  const SealBinding where{4, "authToken", "1"};
  // Both calls use the same binding, so the differing keys are what makes this open throw.
  EXPECT_THROW(b->open(a->seal("t", where), where), SealError);

  // One directory named three ways is one entry.
  QFile::link(dataDir("a"), tmp.path() + "/alias");
  // A trailing slash, a ".." step and a symbolic link must all come down to one path before the
  // name is derived; otherwise the same data would be looked up under a second key.
  EXPECT_EQ(DataKeyVault::entryName(dataDir("a") + "/"), DataKeyVault::entryName(dataDir("a")));
  EXPECT_EQ(DataKeyVault::entryName(tmp.path() + "/docs/b/../a"),
            DataKeyVault::entryName(dataDir("a")));
  EXPECT_EQ(DataKeyVault::entryName(tmp.path() + "/alias"), DataKeyVault::entryName(dataDir("a")));
}

TEST_F(DataKeyVaultTest, ResetRemovesTheKeyAndTheNextOpenMakesANewOne) {
  const UserDataProtection protection = keyFileOnly(keys());
  DataKeyVault vault(protection);
  auto before = QCoro::waitFor(vault.open(dataDir()));
  EXPECT_TRUE(QCoro::waitFor(vault.remove(dataDir())));
  // This directory is the only one opened so far, so removing its entry must leave the whole key
  // folder without files.
  EXPECT_TRUE(QDir(keys()).entryList(QDir::Files).isEmpty());
  auto after = QCoro::waitFor(vault.open(dataDir()));
  // The new key is not derived from the path, which has not changed: a reset gives a different key
  // id, and data sealed under the old key stays closed to the new one.
  EXPECT_NE(after->keyIdHex(), before->keyIdHex());
  EXPECT_TRUE(QCoro::waitFor(vault.remove(dataDir("never-opened")))) << "nothing to remove";
}

TEST_F(DataKeyVaultTest, AKeyFileThatHoldsNoKeyIsReplacedWithAnErrorLogged) {
  test::CapturedZlog log;
  const UserDataProtection protection = keyFileOnly(keys());
  // Planted under the very entry name that open will look up. The word is 5 bytes long, the number
  // the log line below must report.
  UserKeyFile(keys()).write(DataKeyVault::entryName(dataDir()), "short");
  auto sealer = QCoro::waitFor(DataKeyVault(protection).open(dataDir()));
  // Read back from disk rather than from the sealer: the short file itself must have been
  // overwritten with a full key.
  EXPECT_EQ(UserKeyFile(keys()).read(DataKeyVault::entryName(dataDir()))->size(), 32);
  EXPECT_EQ(log.lines()
                .filter("[SEAL] ERR: the key file holds 5 bytes where a data key of 32 was "
                        "expected; it is not used")
                .size(),
            1);
}

// A relay (lazy box, as the main store keeps them) and a ratchet state (in-memory box) written
// into their box files; a new process opens the data key again and reads them back equal.
TEST_F(DataKeyVaultTest, RecordsWrittenReadBackEqualAfterARestartWithNoSecretInTheFiles) {
  const UserDataProtection protection = keyFileOnly(keys());
  // The sealer comes from the key file, not from a fixed test key, so the new process can obtain
  // the same key through its own vault.
  test::SealedRegistry sealed(QCoro::waitFor(DataKeyVault(protection).open(dataDir())));
  QByteArray files;
  {
    test::BoxFile relays(dataDir(), "relays", sealed.registry, true);
    test::BoxFile ratchets(dataDir(), "ratchets", sealed.registry, false);
    relays.put(std::int64_t{2}, std::make_shared<RelayData>(test::restartRelay()));
    ratchets.put(std::string("chan_me"), std::make_shared<RatchetState>(test::restartState()));
    // The bytes are collected while the boxes are open; the end of this block then destroys both
    // boxes before the other process opens the same files.
    files = relays.fileBytes() + ratchets.fileBytes();
  }
  // Guards the search below: an empty or truncated read would hold no secret either and would pass
  // for the wrong reason.
  ASSERT_GT(files.size(), 400);
  for (const auto& secret : test::restartSecrets()) {
    // On failure just the first 8 hex digits, 4 bytes, of the secret are printed, enough to tell
    // which one it was.
    EXPECT_FALSE(test::holdsSecret(sealed.registry, files, secret))
        << secret.toHex().left(8).toStdString();
  }

  QString output;
  // The filter string must match the suite and test name of the test below. tmp belongs to the
  // fixture, so the directory still exists while the child runs.
  EXPECT_TRUE(
      test::runInNewProcess("DataKeyVaultRestart.ReadsBack", kChildEnv, tmp.path(), &output))
      << output.toStdString();
}

TEST(DataKeyVaultRestart, ReadsBack) {
  const QString root = qEnvironmentVariable(kChildEnv);
  if (root.isEmpty()) GTEST_SKIP() << "runs as the restarted process of the test above";
  // This path and the key folder below repeat dataDir() and keys() of the fixture above. They must
  // change together, since the key's entry name is derived from the data directory.
  const QString dataDir = root + "/docs/tzm0";
  const UserDataProtection protection = keyFileOnly(root + "/config/keys");
  test::SealedRegistry sealed(QCoro::waitFor(DataKeyVault(protection).open(dataDir)));
  test::BoxFile relays(dataDir, "relays", sealed.registry, true);
  test::BoxFile ratchets(dataDir, "ratchets", sealed.registry, false);
  auto relay = relays.get(std::int64_t{2}).typed<RelayData>();
  auto state = ratchets.get(std::string("chan_me")).typed<RatchetState>();
  ASSERT_TRUE(relay && state);
  EXPECT_TRUE(relay->equals(test::restartRelay()));
  EXPECT_TRUE(state->equals(test::restartState()));
}

// Boxes written before sealing: read as they are, sealed when written again, and gone from the
// file once the box is compacted as the sealing context asks.
TEST(SecretsAtRest, PlainSecretsLeaveTheFileOnceRewrittenAndCompacted) {
  QTemporaryDir home;
  stowbin::TypeRegistryImpl before;  // the plain writers of the same records
  // These adapters use the same type ids as the sealed ones, so the sealed registry can later
  // decode the frames written here.
  before.registerAdapter<RelayData>(std::make_shared<RecordAdapter<RelayData>>(RelayData::kTypeId));
  before.registerAdapter<RatchetState>(
      std::make_shared<RecordAdapter<RatchetState>>(RatchetState::kTypeId));
  {
    test::BoxFile relays(home.path(), "relays", before, true);
    test::BoxFile ratchets(home.path(), "ratchets", before, false);
    relays.put(std::int64_t{2}, std::make_shared<RelayData>(test::restartRelay()));
    ratchets.put(std::string("chan_me"), std::make_shared<RatchetState>(test::restartState()));
    // Proves the starting point: unless the secrets are in the files now, their absence at the end
    // would say nothing.
    ASSERT_TRUE(relays.fileBytes().contains(test::kRestartToken));
    ASSERT_TRUE(test::holdsSecret(before, ratchets.fileBytes(), QByteArray(32, '\xb2')));
  }

  // One sealing context serves both later phases, so the last two checks see the records of plain
  // owners that it gathered and cleared along the way.
  test::SealedRegistry sealed;
  {
    test::BoxFile relays(home.path(), "relays", sealed.registry, true);
    test::BoxFile ratchets(home.path(), "ratchets", sealed.registry, false);
    EXPECT_EQ(sealed.sealing->plainOwners(RatchetState::kTypeId), QStringList{"chan_me"})
        << "an in-memory box reads its values when it opens";
    auto relay = relays.get(std::int64_t{2}).typed<RelayData>();
    auto state = ratchets.get(std::string("chan_me")).typed<RatchetState>();
    EXPECT_TRUE(relay->equals(test::restartRelay()));
    EXPECT_TRUE(state->equals(test::restartState()));
    // The relay box is lazy, so its plain record is noticed when get decodes it and not at
    // opening. The owner is the record's id as text.
    EXPECT_EQ(sealed.sealing->plainOwners(RelayData::kTypeId), QStringList{"2"});

    // What the store does with them: write each again, then compact the box it was due for.
    relays.put(std::int64_t{2}, std::make_shared<RelayData>(*relay));
    ratchets.put(std::string("chan_me"), state->snapshot());
    EXPECT_TRUE(relays.fileBytes().contains(test::kRestartToken)) << "the old frame is still there";
    // Rewriting the last plain record of a type is what makes its box due. The box file is
    // append-only until compact, so a rewrite without it would leave the old plain frame on disk.
    ASSERT_TRUE(sealed.sealing->takeCompactionDue(RelayData::kTypeId));
    ASSERT_TRUE(sealed.sealing->takeCompactionDue(RatchetState::kTypeId));
    relays.compact();
    ratchets.compact();
    for (const auto& secret : test::restartSecrets()) {
      EXPECT_FALSE(
          test::holdsSecret(sealed.registry, relays.fileBytes() + ratchets.fileBytes(), secret))
          << secret.toHex().left(8).toStdString();
    }
  }
  // The boxes of the block above are closed by now, so these values are decoded from the compacted
  // files and not taken from memory.
  test::BoxFile relays(home.path(), "relays", sealed.registry, true);
  test::BoxFile ratchets(home.path(), "ratchets", sealed.registry, false);
  EXPECT_TRUE(relays.get(std::int64_t{2}).typed<RelayData>()->equals(test::restartRelay()));
  EXPECT_TRUE(
      ratchets.get(std::string("chan_me")).typed<RatchetState>()->equals(test::restartState()));
  EXPECT_TRUE(sealed.sealing->plainOwners(RelayData::kTypeId).isEmpty());
  EXPECT_TRUE(sealed.sealing->plainOwners(RatchetState::kTypeId).isEmpty());
}

// An in-memory box decodes every value when it opens: one record that does not open must not
// keep the box from opening.
TEST(SecretsAtRest, ARecordThatDoesNotOpenLeavesTheOthersOfTheBoxReadable) {
  QTemporaryDir home;
  test::SealedRegistry sealed;
  // A sealer with a different key, standing for a writer whose records the first registry cannot
  // open.
  test::SealedRegistry other(test::testSealer('o'));
  // The dbid is set to match the box key, so the error line can be tied to the record that failed.
  auto relay = [](qint64 dbid) {
    auto r = std::make_shared<RelayData>(test::restartRelay());
    r->dbid = dbid;
    return r;
  };
  {
    test::BoxFile mine(home.path(), "relays", sealed.registry, false);
    mine.put(std::int64_t{1}, relay(1));
    mine.put(std::int64_t{3}, relay(3));
  }
  {
    test::CapturedZlog quiet;  // this writer cannot open the two above either
    test::BoxFile foreign(home.path(), "relays", other.registry, false);
    foreign.put(std::int64_t{2}, relay(2));
  }
  // Capturing has to start before the box is opened, because an in-memory box decodes, and so
  // logs, while opening.
  test::CapturedZlog log;
  test::BoxFile relays(home.path(), "relays", sealed.registry, false);
  // The record that fails to open still counts as a key. It is kept as an object flagged
  // unsealFailed instead of being dropped or ending the load.
  ASSERT_EQ(relays.keys().size(), 3u);
  EXPECT_TRUE(relays.get(std::int64_t{1}).typed<RelayData>()->equals(*relay(1)));
  EXPECT_TRUE(relays.get(std::int64_t{2}).typed<RelayData>()->unsealFailed());
  EXPECT_TRUE(relays.get(std::int64_t{3}).typed<RelayData>()->equals(*relay(3)));
  EXPECT_EQ(
      log.lines().filter("[SEAL] ERR: RelayData 2: the sealed authToken does not open").size(), 1);
}

// ---- the main store over a data directory written before channels were sealed

using mainstore_test::MainStoreTest;
using mainstore_test::run;

// The four values differ, so a hit in the file bytes points to the one that was left in plain
// form.
const QString kUuid1 = QStringLiteral("5d0c7e21-9a4b-4f3e-8c16-2b7a9e0d4f58");
const QString kUuid2 = QStringLiteral("c8e1f4a7-3b2d-4a90-b6e5-7f1c0d9a2e43");
const QString kCode = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kSender = QStringLiteral("e27c1d4b-6a8f-4e03-9b5d-1c2f7a8e6b90");

struct MainStoreSecretsTest : MainStoreTest {
  // Two channels (the first with an invite), a relay and three ratchet states, stored.
  void session() {
    ASSERT_NO_FATAL_FAILURE(start());
    auto c1 = newChannel("one");
    c1->uuid = kUuid1;
    // The returned channel carries the dbid the store assigned. The invite needs that id, which is
    // why it is attached afterwards and saved with a second write.
    c1 = run(store->addChannel(c1));
    auto invite = std::make_shared<ChannelShareInviteData>();
    invite->channelDbid = c1->dbid;
    invite->uuid = kCode;
    invite->shareType = ShareType::groupOfPeople;
    invite->expirationMinutes = 60;
    invite->createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000);
    c1->shareInvites = QList<std::shared_ptr<ChannelShareInviteData>>{invite};
    ASSERT_TRUE(run(store->storeChannel(c1)));
    auto c2 = newChannel("two");
    c2->uuid = kUuid2;
    run(store->addChannel(c2));
    run(store->addRelay(std::make_shared<RelayData>(RelayData::blank(
        "relay", "relay.example", 443, QString::fromLatin1(test::kRestartToken)))));
    // Channel one gets two states and channel two gets one. The tests below count on this split of
    // 2 and 1, and on the total of 3.
    for (const auto& [channel, sender] :
         {std::pair{kUuid1, kSender}, std::pair{kUuid1, me()}, std::pair{kUuid2, kSender}}) {
      run(store->ratchetStateManager->save(std::make_shared<RatchetState>(
          ByteValues(32, 'r'), ByteValues(32, 'c'), channel, sender)));
    }
    // Taken while the store still runs and holds the channels in memory; the tests compare it with
    // what later starts load from disk.
    channelsBefore = channelMaps();
  }
  QString me() const { return store->appSettings->myself->user->uuid; }
  // Whole field maps keyed by dbid, so a comparison catches a changed field as well as a lost or
  // renumbered channel.
  QMap<qint64, QVariantMap> channelMaps() const {
    QMap<qint64, QVariantMap> out;
    for (const auto& c : store->channels()) out.insert(c->dbid, c->toMap());
    return out;
  }
  QByteArray allBoxFiles() const {
    QByteArray all;
    // The trailing star also takes in files with a further suffix after .stowbin, so plain text
    // left in a side file is searched too.
    for (const QString& name : QDir(dataDir()).entryList({"*.stowbin*"}, QDir::Files)) {
      QFile f(dataDir() + "/" + name);
      if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
  }
  // Sorted, so that the tests do not depend on the order in which the states are listed.
  QStringList sendersOf(const QString& channel) {
    QStringList out;
    for (const auto& s : run(store->ratchetStateManager->listForChannel(channel))) {
      out << s->sender;
    }
    out.sort();
    return out;
  }

  QMap<qint64, QVariantMap> channelsBefore;
};

// The upgrade: channels with plain uuids and invite codes and ratchet states under uuid keys, as
// the store wrote them before, are read, written again sealed at the next start, and their boxes
// compacted; nothing of them stays in plain form and nothing is lost.
TEST_F(MainStoreSecretsTest, ADataDirectoryOfTheOlderLayoutIsReadAndRewrittenSealed) {
  session();
  // These lists hold shared pointers and the settings are copied by value, because all three are
  // needed after stop() has released the store.
  const QList<std::shared_ptr<ChannelData>> channels = store->channels().values();
  QList<std::shared_ptr<RatchetState>> states =
      run(store->ratchetStateManager->listForChannel(kUuid1));
  states += run(store->ratchetStateManager->listForChannel(kUuid2));
  ASSERT_EQ(states.size(), 3);
  const AppSettingsData settings = *store->appSettings;
  stop();

  // The same records written again the way the store wrote them before.
  {
    stowbin::StowbinImpl legacy;
    // The legacy adapters are handed a sealer opened from the fixture's own key, the same key the
    // later start will use.
    test::registerLegacyAdapters(legacy, QCoro::waitFor(DataKeyVault(*protection).open(dataDir())));
    legacy.init(dataDir().toStdString());
    // Removing the whole box file takes the states stored by session() with it, so the box opened
    // below holds just the entries put there.
    legacy.deleteBoxFromDisk(settings.ratchetStateFilename.toStdString());
    auto channelBox = legacy.openLazyBox<ChannelData>(settings.chanFilename.toStdString());
    // Deleting alone leaves the old frames in the file; compacting drops them, so the file holds
    // only channels in the older form.
    channelBox->deleteAll(channelBox->keys());
    channelBox->compact();
    for (const auto& c : channels) {
      channelBox->put(stowbin::Key(std::int64_t{c->dbid}), std::make_shared<ChannelData>(*c));
    }
    auto ratchetBox = legacy.openBox<RatchetState>(settings.ratchetStateFilename.toStdString());
    for (const auto& s : states)
      ratchetBox->put(stowbin::Key(s->stowbinKey().toStdString()), s->snapshot());
    legacy.close();
  }
  const QByteArray before = allBoxFiles();
  for (const QString& plain : {kUuid1, kUuid2, kCode}) {
    ASSERT_TRUE(before.contains(plain.toUtf8())) << "the fixture holds " << plain.toStdString();
  }

  // Capturing starts before the store does, because the channels are rewritten and the log lines
  // written during the start.
  test::CapturedZlog log;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(channelMaps(), channelsBefore);
  // Awaited before the log and the files are read, so that the move of the ratchet states is over
  // by then.
  run(store->ratchetStateManager->open());
  QStringList senders{kSender, me()};
  senders.sort();
  EXPECT_EQ(sendersOf(kUuid1), senders);
  EXPECT_EQ(sendersOf(kUuid2), QStringList({kSender}));
  const QString lines = log.lines().join('\n');
  // The numbers are dbids: the first two channels of a new store get 0 and 1.
  EXPECT_TRUE(lines.contains("[MyStowbin] sealed the uuid and invite codes of channel 0"));
  EXPECT_TRUE(lines.contains("[MyStowbin] sealed the uuid and invite codes of channel 1"));
  EXPECT_TRUE(lines.contains("3 ratchet state(s) moved to derived keys"));
  // Read while the store is still open, so the old plain frames must be compacted away by now and
  // not at the next stop.
  const QByteArray after = allBoxFiles();
  for (const QString& plain : {kUuid1, kUuid2, kCode}) {
    EXPECT_FALSE(after.contains(plain.toUtf8())) << plain.toStdString();
    EXPECT_FALSE(lines.contains(plain)) << "nor in a log line";
  }

  // Once rewritten, a start writes nothing more.
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(channelMaps(), channelsBefore);
  // No plain owner after a fresh load means that the channels were already sealed on disk and none
  // is waiting to be rewritten.
  EXPECT_TRUE(store->sealing()->plainOwners(ChannelData::kTypeId).isEmpty());
  EXPECT_EQ(sendersOf(kUuid2), QStringList({kSender}));
  // The caller still passes the plain uuid, though the states now lie under derived keys: deletion
  // has to find them through the same derivation.
  run(store->ratchetStateManager->deleteChannel(kUuid1));
  EXPECT_TRUE(sendersOf(kUuid1).isEmpty());
}

// The data directory without its data key (copied to another account): the sealed channels
// fail visibly, each logged, none shown as an empty channel; with the key back they all return.
TEST_F(MainStoreSecretsTest, WithoutItsDataKeyTheSealedChannelsFailVisiblyAndComeBackWithIt) {
  session();
  stop();
  // The new folder holds no key file, so the next start makes a fresh key, while the data
  // directory keeps everything sealed under the old one.
  useKeyFolder("another-account");
  {
    test::CapturedZlog log;
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(store->channels().isEmpty());
    const QStringList skipped =
        log.lines().filter("its uuid does not open with this installation's data key; skipped");
    EXPECT_EQ(skipped.size(), 2);
    EXPECT_EQ(log.lines().filter("[SEAL] ERR: ChannelData ").size(), 2);
    // The single stored relay has a sealed token as well, so loading it fails under the new key
    // too.
    EXPECT_EQ(log.lines().filter("[MyStowbin] ERR: _loadAllRelays()").size(), 1);
    run(store->ratchetStateManager->open());
    EXPECT_TRUE(sendersOf(kUuid1).isEmpty());
    // The three states are reported together in one line, unlike the channels, which get a line
    // each.
    EXPECT_EQ(log.lines()
                  .filter("[RatchetStateManager] ERR: 3 ratchet state(s) do not open with this "
                          "installation's data key")
                  .size(),
              1);
    // A new channel takes an id none of the kept ones holds.
    const auto added = run(store->addChannel(newChannel("new")));
    ASSERT_TRUE(added);
    // channels() is empty, yet ids 0 and 1 are still taken in the box. An id chosen from the
    // loaded channels would be 0 and would overwrite a sealed channel that can still come back.
    EXPECT_EQ(added->dbid, 2);
    stop();
  }
  // The store was stopped at the end of the block, as useKeyFolder requires, and this folder still
  // holds the first key file.
  useKeyFolder("keys");
  ASSERT_NO_FATAL_FAILURE(start());
  QMap<qint64, QVariantMap> back = channelMaps();
  // The box now has three records: 0 and 1 open again, while 2 fails under this key and is
  // skipped, which leaves two.
  EXPECT_EQ(back.size(), 2) << "the new channel is sealed under the other key";
  EXPECT_EQ(back, channelsBefore);
  run(store->ratchetStateManager->open());
  EXPECT_EQ(sendersOf(kUuid2), QStringList({kSender}));
}

}  // namespace
}  // namespace tzm
