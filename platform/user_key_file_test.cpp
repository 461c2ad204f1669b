// The key file that stands in for a keyring, and the fallback to it.
#include "platform/user_key_file.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/user_data_protection.h"

namespace tzm {
namespace {

// Runs UserKeyFile against real files in a temporary home, then drives UserDataProtection to see
// where a secret lands when the keyring is switched off or fails. Its save, load and remove are
// coroutines, so QCoro::waitFor blocks until each one is done before the next step starts. The
// fixture is built anew for each test, so no key file carries over. Permissions masked with
// kOthers must come out empty: no group or other bit may be left.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

struct UserKeyFileTest : ::testing::Test {
  QTemporaryDir home;
  // Two levels above "keys" do not exist at first, so a write has to create the whole chain.
  QString folder() const { return home.path() + QStringLiteral("/config/tessamir/keys"); }
};

TEST_F(UserKeyFileTest, WritesAFileOnlyTheUserCanReadInAFolderOnlyTheUserCanEnter) {
  UserKeyFile keys(folder());
  // The length is given because the secret starts with a zero byte, where a plain C string would
  // end. The 12 bytes are 4 escapes, 7 for " secret" and the literal's closing zero, so a zero
  // byte at either end must survive.
  const QByteArray secret("\x00\x01\xfe\xff secret", 12);
  keys.write(QStringLiteral("data-key-0123"), secret);

  const QString path = folder() + QStringLiteral("/data-key-0123.key");
  EXPECT_EQ(keys.path(QStringLiteral("data-key-0123")), path);
  EXPECT_EQ(QFile::permissions(path) & kOthers, QFileDevice::Permissions());
  EXPECT_EQ(QFile::permissions(folder()) & kOthers, QFileDevice::Permissions());
  EXPECT_EQ(keys.read(QStringLiteral("data-key-0123")), secret);

  // Six bytes over twelve: any tail of the old secret would show in the comparison.
  keys.write(QStringLiteral("data-key-0123"), QByteArray("second"));
  EXPECT_EQ(keys.read(QStringLiteral("data-key-0123")), QByteArray("second"));
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"data-key-0123.key"})
      << "no temporary file left behind";

  EXPECT_TRUE(keys.remove(QStringLiteral("data-key-0123")));
  EXPECT_FALSE(keys.read(QStringLiteral("data-key-0123")));
  EXPECT_TRUE(keys.remove(QStringLiteral("data-key-0123"))) << "nothing left to remove";
}

TEST_F(UserKeyFileTest, AFileOthersMayReadIsNarrowedWhenRead) {
  UserKeyFile keys(folder());
  keys.write(QStringLiteral("k"), QByteArray("x"));
  const QString path = keys.path(QStringLiteral("k"));
  // Widened only after the write, which leaves the file narrow itself, so the bits checked below
  // can only have been cleared by the read.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
  EXPECT_EQ(keys.read(QStringLiteral("k")), QByteArray("x"));
  EXPECT_EQ(QFile::permissions(path) & kOthers, QFileDevice::Permissions());
}

TEST_F(UserKeyFileTest, EntryNamesArePlainFileNames) {
  UserKeyFile keys(folder());
  // The last name is "é" in UTF-8: letters outside ASCII are refused too.
  for (const char* bad : {"", "../x", "a/b", ".hidden", "a\\b", "x y", "\xc3\xa9"}) {
    EXPECT_THROW(keys.path(QString::fromUtf8(bad)), UserKeyFileError) << bad;
    EXPECT_THROW(keys.write(QString::fromUtf8(bad), "s"), UserKeyFileError) << bad;
  }
  // Looks at the parent of the key folder, so a refused name must be caught before any folder is
  // made.
  EXPECT_FALSE(QDir(home.path() + QStringLiteral("/config")).exists()) << "nothing written";
}

TEST_F(UserKeyFileTest, AnUnwritableFolderIsAnError) {
  // Takes the name of the first folder to be created, which stops even a root user, whom
  // permission bits would not.
  QFile blocker(home.path() + QStringLiteral("/config"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  EXPECT_THROW(UserKeyFile(folder()).write(QStringLiteral("k"), "s"), UserKeyFileError);
}

TEST_F(UserKeyFileTest, WithoutAKeyringTheKeyFileHoldsTheSecret) {
  UserDataProtection protection({.keyFileFolder = folder(), .useKeyring = false});
  auto saved = QCoro::waitFor(protection.save(QStringLiteral("entry"), "secret"));
  EXPECT_EQ(saved.home, SecretHome::keyFile);
  auto found = QCoro::waitFor(protection.load(QStringLiteral("entry")));
  EXPECT_FALSE(found.keyring);
  // Also false when the keyring is asked and fails, as in the next test, so this flag alone does
  // not tell the two cases apart.
  EXPECT_FALSE(found.keyringAnswered);
  EXPECT_EQ(found.keyFile, QByteArray("secret"));
  auto removed = QCoro::waitFor(protection.remove(QStringLiteral("entry")));
  EXPECT_TRUE(removed.keyFile);
  EXPECT_FALSE(QCoro::waitFor(protection.load(QStringLiteral("entry"))).keyFile);
}

TEST_F(UserKeyFileTest, AKeyringThatDoesNotAnswerFallsBackToTheKeyFile) {
  // A session bus that is not there: the keyring fails at once instead of answering.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tzm-test-bus");
  qunsetenv("DISPLAY");
  UserDataProtection protection(
      {.keyFileFolder = folder(), .keyringTimeout = std::chrono::seconds(20), .useKeyring = true});
  auto saved = QCoro::waitFor(protection.save(QStringLiteral("entry"), "secret"));
  EXPECT_EQ(saved.home, SecretHome::keyFile);
  // The save succeeded through the key file, yet the keyring's failure is still reported beside
  // it.
  EXPECT_FALSE(saved.keyringError.isEmpty());
  auto found = QCoro::waitFor(protection.load(QStringLiteral("entry")));
  EXPECT_FALSE(found.keyringAnswered);
  EXPECT_FALSE(found.keyring);
  EXPECT_EQ(found.keyFile, QByteArray("secret"));
}

}  // namespace
}  // namespace tzm
