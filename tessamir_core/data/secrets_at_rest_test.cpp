// The data key kept in the user-only key file (no keyring), and records sealed under it across a
// process restart.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tessamir_core/data/data_key_vault.h"
#include "tessamir_core/data/secrets_test_support.h"

namespace tzm {
namespace {

// Checks the life of a data key that is kept in a file because the keyring is turned off: made on
// the first open, found again, separate per data directory, removed, or replaced when unusable.
// The restart test seals records with the vault's sealer, writes them to a frame file and starts
// this same binary again with this variable set to the temporary folder; ReadsBack then finds key
// and records there and compares them. The last test needs no vault and mixes records of two
// sealers in one file.
constexpr const char* kChildEnv = "TZM_SECRETS_RESTART_DIR";

UserDataProtection keyFileOnly(const QString& folder) {
  return UserDataProtection({.keyFileFolder = folder, .useKeyring = false});
}

struct DataKeyVaultTest : ::testing::Test {
  QTemporaryDir tmp;
  // Key folder and data directories are siblings under a folder that is fresh for each test.
  // ReadsBack spells both paths out again from the root, so they must change together.
  QString keys() const { return tmp.path() + QStringLiteral("/config/keys"); }
  QString dataDir(const char* name = "tzm0") const { return tmp.path() + "/docs/" + name; }
};

TEST_F(DataKeyVaultTest, TheFirstOpenMakesAKeyFileOutsideTheDataDirectoryAndWarnsOnce) {
  test::CapturedZlog log;
  const UserDataProtection protection = keyFileOnly(keys());
  DataKeyVault vault(protection);
  auto sealer = QCoro::waitFor(vault.open(dataDir()));
  ASSERT_TRUE(sealer);

  const QString entry = DataKeyVault::entryName(dataDir());
  EXPECT_TRUE(QRegularExpression("^data-key-[0-9a-f]{16}$").match(entry).hasMatch())
      << entry.toStdString();
  const QString keyFile = keys() + "/" + entry + ".key";
  ASSERT_TRUE(QFile::exists(keyFile));
  EXPECT_EQ(QFileInfo(keyFile).size(), 32);
  // entryList gives an empty list for an absent directory as well, so this asks only that nothing
  // was put there.
  EXPECT_TRUE(QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
      << "nothing of the key in the data directory";

  auto again = QCoro::waitFor(vault.open(dataDir()));
  const SealBinding where{4, "authToken", "1"};
  EXPECT_EQ(again->open(sealer->seal("t", where), where), QByteArray("t"));
  EXPECT_EQ(again->keyIdHex(), sealer->keyIdHex());

  const QStringList warnings = log.lines().filter(QStringLiteral("[WARNING] "));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(
      warnings[0].contains("[SEAL] No keyring holds the data key (the keyring is not "
                           "used); it is kept in the key file " +
                           keyFile + ", readable only by this user"));
  QFile f(keyFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The real key is read from the file so that every captured line, whatever its level, can be
  // searched for its hex form.
  const QByteArray key = f.readAll();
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
  EXPECT_THROW(b->open(a->seal("t", where), where), SealError);

  // One directory named three ways is one entry.
  QFile::link(dataDir("a"), tmp.path() + "/alias");
  // A name that varied with the spelling of the path would lead to a second key, and records
  // sealed under the first would no longer open.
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
  EXPECT_TRUE(QDir(keys()).entryList(QDir::Files).isEmpty());
  // The same vault object is used again, so a key it still remembered after remove would show up
  // here as an equal id.
  auto after = QCoro::waitFor(vault.open(dataDir()));
  EXPECT_NE(after->keyIdHex(), before->keyIdHex());
  EXPECT_TRUE(QCoro::waitFor(vault.remove(dataDir("never-opened")))) << "nothing to remove";
}

TEST_F(DataKeyVaultTest, AKeyFileThatHoldsNoKeyIsReplacedWithAnErrorLogged) {
  test::CapturedZlog log;
  const UserDataProtection protection = keyFileOnly(keys());
  UserKeyFile(keys()).write(DataKeyVault::entryName(dataDir()), "short");
  auto sealer = QCoro::waitFor(DataKeyVault(protection).open(dataDir()));
  EXPECT_EQ(UserKeyFile(keys()).read(DataKeyVault::entryName(dataDir()))->size(), 32);
  EXPECT_EQ(log.lines()
                .filter("[SEAL] ERR: the key file holds 5 bytes where a data key of 32 was "
                        "expected; it is not used")
                .size(),
            1);
}

// Relay and ratchet state written through the adapters into a frame file; a new process opens
// the data key again and reads them back equal.
TEST_F(DataKeyVaultTest, RecordsWrittenReadBackEqualAfterARestartWithNoSecretInTheFile) {
  const UserDataProtection protection = keyFileOnly(keys());
  test::SealedRegistry box(QCoro::waitFor(DataKeyVault(protection).open(dataDir())));
  // The state's key is its channel, an underscore and its sender, chan and me in restartState; the
  // relay's is its dbid, 2.
  const QByteArray file = test::framesOf(
      box.registry, {{stowbin::Key(std::int64_t{2}),
                      stowbin::Value(std::make_shared<RelayData>(test::restartRelay()))},
                     {stowbin::Key(std::string("chan_me")),
                      stowbin::Value(std::make_shared<RatchetState>(test::restartState()))}});
  for (const auto& secret : test::restartSecrets()) {
    EXPECT_FALSE(test::holdsSecret(box.registry, file, secret))
        << secret.toHex().left(8).toStdString();
  }
  QFile out(dataDir() + "/frames.stowbin");
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file);
  // Closed before the child starts, so that buffered bytes are in the file when it reads.
  out.close();

  QString output;
  // The name must match the test below exactly. A passed line for 1 test is required as well as
  // exit code 0, since a skipped test or a filter that matches nothing also exits with 0.
  EXPECT_TRUE(
      test::runInNewProcess("DataKeyVaultRestart.ReadsBack", kChildEnv, tmp.path(), &output))
      << output.toStdString();
}

// Not a fixture test: it must use the parent's folder, not a temporary one of its own.
TEST(DataKeyVaultRestart, ReadsBack) {
  const QString root = qEnvironmentVariable(kChildEnv);
  if (root.isEmpty()) GTEST_SKIP() << "runs as the restarted process of the test above";
  const UserDataProtection protection = keyFileOnly(root + "/config/keys");
  test::SealedRegistry box(QCoro::waitFor(DataKeyVault(protection).open(root + "/docs/tzm0")));
  QFile in(root + "/docs/tzm0/frames.stowbin");
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const auto frames = test::readFrames(box.registry, in.readAll());
  ASSERT_EQ(frames.size(), 2u);
  auto relay = frames[0].value->typed<RelayData>();
  auto state = frames[1].value->typed<RatchetState>();
  ASSERT_TRUE(relay && state);
  EXPECT_TRUE(relay->equals(test::restartRelay()));
  EXPECT_TRUE(state->equals(test::restartState()));
}

TEST(SecretsAtRest, ARecordThatDoesNotOpenLeavesTheOthersOfTheBoxReadable) {
  test::SealedRegistry box;
  test::SealedRegistry other(test::testSealer('o'));
  RelayData one = test::restartRelay(), two = test::restartRelay(), three = test::restartRelay();
  // The dbid serves as the frame key and appears in the logged line, so it must tell the three
  // apart.
  one.dbid = 1;
  two.dbid = 2;
  three.dbid = 3;
  auto entry = [](const RelayData& r) {
    return std::pair{stowbin::Key(std::int64_t{r.dbid}),
                     stowbin::Value(std::make_shared<RelayData>(r))};
  };
  // Frames can be joined end to end, so the middle one, sealed by the other sealer, sits inside an
  // otherwise readable file.
  const QByteArray file = test::framesOf(box.registry, {entry(one)}) +
                          test::framesOf(other.registry, {entry(two)}) +
                          test::framesOf(box.registry, {entry(three)});
  test::CapturedZlog log;
  const auto frames = test::readFrames(box.registry, file);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].value->typed<RelayData>()->equals(one));
  // The failure is a flag on the record, not an exception, which is what lets reading go on to the
  // third frame.
  EXPECT_TRUE(frames[1].value->typed<RelayData>()->unsealFailed());
  EXPECT_TRUE(frames[2].value->typed<RelayData>()->equals(three));
  EXPECT_EQ(
      log.lines().filter("[SEAL] ERR: RelayData 2: the sealed authToken does not open").size(), 1);
}

}  // namespace
}  // namespace tzm
