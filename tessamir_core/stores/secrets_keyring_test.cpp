// The data key in a real Secret Service keyring. Run through testing/with_session_keyring.sh,
// which gives the process a private session bus and an unlocked gnome-keyring.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QTemporaryDir>

#include "tessamir_core/data/secrets_test_support.h"
#include "tessamir_core/stores/data_key_vault.h"

namespace tzm {
namespace {

// The parent test hands its temporary folder to the restarted process through this variable. Where
// it is unset, ReadsBack skips itself.
constexpr const char* kChildEnv = "TZM_KEYRING_RESTART_DIR";

bool inKeyringSession() {
  return qEnvironmentVariable("TZM_KEYRING_SESSION") == QStringLiteral("1");
}

// Each test gets its own temporary folder, with the key files and the data directories as separate
// subfolders of it. A skip raised in SetUp keeps the test body from running, so no test touches a
// keyring outside the prepared session.
struct KeyringTest : ::testing::Test {
  void SetUp() override {
    if (!inKeyringSession()) GTEST_SKIP() << "needs testing/with_session_keyring.sh";
  }
  QTemporaryDir tmp;
  QString keys() const { return tmp.path() + QStringLiteral("/keys"); }
  QString dataDir(const char* name = "tzm0") const { return tmp.path() + "/docs/" + name; }
  // ReadsBack repeats this service name and folder layout by hand. Keep the two alike, because the
  // restarted process must find the entry written under these options.
  UserDataProtection protection() const {
    return UserDataProtection({.service = QStringLiteral("Tessamir test"),
                               .keyFileFolder = keys(),
                               .keyringTimeout = std::chrono::seconds(20)});
  }
};

TEST_F(KeyringTest, EntriesAreWrittenReadAndRemoved) {
  const KeyringStore keyring(QStringLiteral("Tessamir test"), std::chrono::seconds(20));
  using S = KeyringAnswer::Status;
  EXPECT_EQ(QCoro::waitFor(keyring.read("entry-a")).status, S::notFound);
  // The explicit length (4 escaped bytes + 7 characters = 11) is needed because the secret starts
  // with a zero byte, where a length taken from the C string would stop at once.
  const QByteArray secret("\x00\x01\x80\xff-binary", 11);
  EXPECT_EQ(QCoro::waitFor(keyring.write("entry-a", secret)).status, S::done);
  const KeyringAnswer read = QCoro::waitFor(keyring.read("entry-a"));
  EXPECT_EQ(read.status, S::done);
  EXPECT_EQ(read.secret, secret);
  // A second name under the same service stays unknown, so the lookup goes by entry name and not
  // by service alone.
  EXPECT_EQ(QCoro::waitFor(keyring.read("entry-b")).status, S::notFound);
  EXPECT_EQ(QCoro::waitFor(keyring.remove("entry-a")).status, S::done);
  EXPECT_EQ(QCoro::waitFor(keyring.read("entry-a")).status, S::notFound);
}

TEST_F(KeyringTest, TheDataKeyLivesInTheKeyringWithoutAKeyFileOrWarning) {
  // Declared before the first open, so that warnings logged while the key is created are captured
  // too.
  test::CapturedZlog log;
  const UserDataProtection p = protection();
  DataKeyVault vault(p);
  auto a = QCoro::waitFor(vault.open(dataDir("a")));
  // A new vault object makes this open independent of anything the first vault may hold in memory.
  auto again = QCoro::waitFor(DataKeyVault(p).open(dataDir("a")));
  auto b = QCoro::waitFor(vault.open(dataDir("b")));
  EXPECT_EQ(again->keyIdHex(), a->keyIdHex());
  EXPECT_NE(b->keyIdHex(), a->keyIdHex()) << "one key per data directory";
  EXPECT_FALSE(QDir(keys()).exists());
  EXPECT_TRUE(log.lines().filter("[WARNING]").isEmpty());

  // Reads the entry directly instead of through the vault, then derives the key id from the raw
  // secret to show that it is the very key the sealer uses.
  const KeyringStore keyring(p.options().service, std::chrono::seconds(20));
  const KeyringAnswer stored = QCoro::waitFor(keyring.read(DataKeyVault::entryName(dataDir("a"))));
  ASSERT_EQ(stored.status, KeyringAnswer::Status::done);
  EXPECT_EQ(SecretSealer::keyIdHex(stored.secret), a->keyIdHex());

  EXPECT_TRUE(QCoro::waitFor(vault.remove(dataDir("a"))));
  EXPECT_EQ(QCoro::waitFor(keyring.read(DataKeyVault::entryName(dataDir("a")))).status,
            KeyringAnswer::Status::notFound);
  // The sealer from before the removal is still in hand, so its id can be compared with that of
  // the newly made key.
  EXPECT_NE(QCoro::waitFor(vault.open(dataDir("a")))->keyIdHex(), a->keyIdHex());
  // Keyring entries are not part of the temporary folder and would outlast it, so the test removes
  // them itself.
  QCoro::waitFor(vault.remove(dataDir("a")));
  QCoro::waitFor(vault.remove(dataDir("b")));
}

TEST_F(KeyringTest, AKeyFileFromAnEarlierFallbackStillOpensWhatItSealed) {
  const UserDataProtection fileOnly({.keyFileFolder = keys(), .useKeyring = false});
  auto fallback = QCoro::waitFor(DataKeyVault(fileOnly).open(dataDir()));
  // The same binding goes into seal() here and open() further down.
  const SealBinding where{4, "authToken", "1"};
  const QString sealedThen = fallback->seal("t", where);

  const UserDataProtection p = protection();
  const KeyringStore keyring(p.options().service, std::chrono::seconds(20));
  // A key made separately from the one in the file: the two places now hold different keys for one
  // data directory, which lets the checks below tell them apart.
  const QByteArray keyringKey = SecretSealer::newDataKey();
  ASSERT_EQ(QCoro::waitFor(keyring.write(DataKeyVault::entryName(dataDir()), keyringKey)).status,
            KeyringAnswer::Status::done);
  auto sealer = QCoro::waitFor(DataKeyVault(p).open(dataDir()));
  EXPECT_EQ(sealer->keyIdHex(), SecretSealer::keyIdHex(keyringKey)) << "the keyring's key seals";
  EXPECT_EQ(sealer->open(sealedThen, where), QByteArray("t"));
  QCoro::waitFor(DataKeyVault(p).remove(dataDir()));
  EXPECT_FALSE(UserKeyFile(keys()).read(DataKeyVault::entryName(dataDir()))) << "both removed";
}

TEST_F(KeyringTest, RecordsReadBackEqualAfterARestart) {
  const UserDataProtection p = protection();
  test::SealedRegistry sealed(QCoro::waitFor(DataKeyVault(p).open(dataDir())));
  // Declared outside the block so that the raw bytes can still be searched once both boxes are
  // gone.
  QByteArray files;
  {
    // The inner scope destroys both boxes before the child process opens the same files.
    test::BoxFile relays(dataDir(), "relays", sealed.registry, true);
    test::BoxFile ratchets(dataDir(), "ratchets", sealed.registry, false);
    relays.put(std::int64_t{2}, std::make_shared<RelayData>(test::restartRelay()));
    ratchets.put(std::string("chan_me"), std::make_shared<RatchetState>(test::restartState()));
    files = relays.fileBytes() + ratchets.fileBytes();
  }
  for (const auto& secret : test::restartSecrets()) {
    EXPECT_FALSE(test::holdsSecret(sealed.registry, files, secret));
  }

  QString output;
  // The name must match the test below, which reads its root folder from the variable set here.
  EXPECT_TRUE(test::runInNewProcess("KeyringRestart.ReadsBack", kChildEnv, tmp.path(), &output))
      << output.toStdString();
  // Only after the child has finished, since it needs the key to read the records.
  QCoro::waitFor(DataKeyVault(p).remove(dataDir()));
}

// A plain TEST without the fixture, because it has to work in the parent's folder and not in a
// temporary one of its own.
TEST(KeyringRestart, ReadsBack) {
  const QString root = qEnvironmentVariable(kChildEnv);
  if (root.isEmpty() || !inKeyringSession()) GTEST_SKIP() << "runs as the restarted process";
  // Must equal the fixture's default dataDir(), as the keyring entry's name is derived from this
  // path.
  const QString dataDir = root + "/docs/tzm0";
  const UserDataProtection p({.service = QStringLiteral("Tessamir test"),
                              .keyFileFolder = root + "/keys",
                              .keyringTimeout = std::chrono::seconds(20)});
  test::SealedRegistry sealed(QCoro::waitFor(DataKeyVault(p).open(dataDir)));
  EXPECT_FALSE(QDir(root + "/keys").exists()) << "the key came from the keyring";
  test::BoxFile relays(dataDir, "relays", sealed.registry, true);
  test::BoxFile ratchets(dataDir, "ratchets", sealed.registry, false);
  EXPECT_TRUE(relays.get(std::int64_t{2}).typed<RelayData>()->equals(test::restartRelay()));
  EXPECT_TRUE(
      ratchets.get(std::string("chan_me")).typed<RatchetState>()->equals(test::restartState()));
}

}  // namespace
}  // namespace tzm
