// The hand-off socket: names, links passing, and clients the server must survive.
#include "platform/ui/app_link_source.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <future>

namespace tzm {
namespace {

const QUrl kLink(QStringLiteral("com.tessamir://tzm/chat?invite-code=5e1f0c3a-1111-4222-8333-944455556666"));

// Gives each test its own runtime and data folders. serverNameFor finds the runtime folder through
// XDG_RUNTIME_DIR, so the sockets made here stay apart from those of a running instance.
class AppLinkSourceTest : public ::testing::Test {
 protected:
  AppLinkSourceTest() {
    _oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  }
  ~AppLinkSourceTest() override { qputenv("XDG_RUNTIME_DIR", _oldRuntime); }

  // Only a path: the folder is not made here, and serverNameFor copes with a missing one.
  QString dataDir() const { return data.filePath(QStringLiteral("tzm0")); }

  // Runs `client` on another thread while this one serves; its result.
  template <class F>
  static auto whileServing(F client) {
    // The client blocks its thread until the server answers, and the server answers only from this
    // thread's event loop. So the client runs elsewhere while qWaitFor keeps events going here.
    auto future = std::async(std::launch::async, client);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        10'000));
    return future.get();
  }

  QTemporaryDir runtime;
  QTemporaryDir data;

 private:
  QByteArray _oldRuntime;
};

TEST(AppLinkSourceArgs, TheInitialLinkIsTheFirstArgumentOfTheAppScheme) {
  // The option is skipped, and the second link of the scheme is ignored.
  EXPECT_EQ(AppLinkSource::initialLinkOf({QStringLiteral("--dataDir=/x"), kLink.toString(),
                                          QStringLiteral("com.tessamir://tzm/relay")}),
            kLink);
  // None qualifies: another scheme, a broken percent escape that strict parsing refuses, a text
  // without a scheme, and an empty argument.
  EXPECT_FALSE(AppLinkSource::initialLinkOf({QStringLiteral("https://tzm/chat?invite-code=1"),
                                             QStringLiteral("com.tessamir://tzm/%zz"),
                                             QStringLiteral("plain"), QString()}));
}

TEST_F(AppLinkSourceTest, TheServerNameFollowsTheCanonicalDataDirectoryInTheUsersFolder) {
  ASSERT_TRUE(QDir().mkpath(dataDir()));
  const QString name = AppLinkSource::serverNameFor(dataDir());
  EXPECT_TRUE(name.startsWith(runtime.path() + QStringLiteral("/tessamir-")));
  EXPECT_EQ(AppLinkSource::serverNameFor(dataDir() + QStringLiteral("/../tzm0/")), name);
  ASSERT_TRUE(QFile::link(dataDir(), data.filePath(QStringLiteral("alias"))));
  EXPECT_EQ(AppLinkSource::serverNameFor(data.filePath(QStringLiteral("alias"))), name);
  // Not made yet: still the same name once it exists.
  const QString later = AppLinkSource::serverNameFor(dataDir() + QStringLiteral("/new"));
  ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/new")));
  // `later` was computed from the existing parent plus "new"; now the whole path exists and is
  // reached through the link, yet the name must not change.
  EXPECT_EQ(AppLinkSource::serverNameFor(data.filePath(QStringLiteral("alias/new"))), later);
  EXPECT_NE(AppLinkSource::serverNameFor(data.filePath(QStringLiteral("tzm1"))), name);
}

TEST_F(AppLinkSourceTest, ASecondClaimHandsItsLinkToTheFirst) {
  AppLinkSource first;
  ASSERT_EQ(first.claim(dataDir()), AppLinkSource::Claim::serving);
  // Masks out the owner's bits: nothing may be left for group or others.
  EXPECT_EQ(QFile::permissions(first.serverName()) &
                (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                 QFileDevice::WriteOther),
            QFileDevice::Permissions());
  QSignalSpy links(&first, &AppLinkSource::linkReceived);
  QSignalSpy rejected(&first, &AppLinkSource::messageRejected);
  // Copied into the client's lambda, so the other thread does not touch the fixture.
  const QString dir = dataDir();
  EXPECT_EQ(whileServing([dir] { return AppLinkSource(kLink).claim(dir); }),
            AppLinkSource::Claim::handedOver);
  // The server acknowledges before it emits, so the client can be finished before the signal is
  // seen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return links.size() == 1; }));
  EXPECT_EQ(links[0][0].toUrl(), kLink);

  // No link: handed over all the same, nothing received. Another scheme: dropped by size.
  const QString name = first.serverName();
  EXPECT_TRUE(whileServing([name] { return AppLinkSource::handOff(name, std::nullopt); }));
  const QUrl other(QStringLiteral("https://example.org/x"));
  // True although the link is dropped, since the acknowledgement only says that the message was
  // read.
  EXPECT_TRUE(whileServing([name, other] { return AppLinkSource::handOff(name, other); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rejected.size() == 1; }));
  // The link is plain ASCII, so its 21 characters are also the 21 bytes reported.
  EXPECT_EQ(rejected[0][0].toLongLong(), other.toString().size());
  EXPECT_EQ(links.size(), 1);
}

TEST_F(AppLinkSourceTest, OversizedAndSilentClientsAreDroppedAndTheServerServesOn) {
  AppLinkSource first;
  ASSERT_EQ(first.claim(dataDir()), AppLinkSource::Claim::serving);
  QSignalSpy links(&first, &AppLinkSource::linkReceived);
  const QString name = first.serverName();
  // Each client: true when the server hung up on it without an answer.
  const auto dropped = [name](qint64 declared, QByteArray body) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(2000)) return false;
    // A negative length means sending nothing at all, not even a header.
    if (declared >= 0) {
      QByteArray header(4, '\0');
      qToBigEndian<quint32>(static_cast<quint32>(declared), header.data());
      socket.write(header + body);
      socket.waitForBytesWritten(2000);
    }
    // Longer than the server's kReadLimitMs of 2000, so a drop by its timer falls within the wait.
    if (socket.state() == QLocalSocket::ConnectedState) socket.waitForDisconnected(4000);
    return socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0;
  };
  EXPECT_TRUE(whileServing([&] { return dropped(1 << 20, QByteArray(1 << 20, 'a')); }));
  // One byte over the limit and no body: the header alone must be enough to be refused.
  EXPECT_TRUE(whileServing([&] { return dropped(AppLinkSource::kMaxMessageBytes + 1, {}); }));
  EXPECT_TRUE(whileServing([&] { return dropped(-1, {}); }));        // says nothing
  // Announces 100 bytes and sends 7, so the server waits for the rest until its time limit.
  EXPECT_TRUE(whileServing([&] { return dropped(100, "partial"); }));  // stops half-way
  // After four dropped clients an ordinary hand-off must still work.
  EXPECT_TRUE(whileServing([name] { return AppLinkSource::handOff(name, kLink); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return links.size() == 1; }));
}

TEST_F(AppLinkSourceTest, ASocketLeftByAKilledInstanceIsReplaced) {
  // What a killed instance leaves: a bound socket file nobody listens on.
  const QString name = AppLinkSource::serverNameFor(dataDir());
  // Made by hand, since a QLocalServer removes its socket file when it closes.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(name);
  // Strictly less, so the zeroed address keeps a terminating null after the copied path.
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.constData(), path.size());
  // Binding creates the file; without a listen call, connecting to it is refused, and closing the
  // descriptor leaves the file in place.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(name));

  AppLinkSource next;
  // Goes through the whole replacement: the hand-off is refused, the first listen finds the
  // address in use, the file is removed and the second listen succeeds.
  ASSERT_EQ(next.claim(dataDir()), AppLinkSource::Claim::serving);
  QSignalSpy links(&next, &AppLinkSource::linkReceived);
  EXPECT_TRUE(whileServing([name] { return AppLinkSource::handOff(name, kLink); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return links.size() == 1; }));
}

}  // namespace
}  // namespace tzm
