// A second start of the program on a data directory in use: it hands its link to the instance
// serving there and ends, with no window, no worker and no file of its own in the directory.
#include "tessamir/app_instance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace tzm {
namespace {

const QString kLink =
    QStringLiteral("com.tessamir://tzm/chat?invite-code=5e1f0c3a-1111-4222-8333-944455556666");

class AppInstanceTest : public ::testing::Test {
 protected:
  AppInstanceTest() {
    _oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_TRUE(QDir().mkpath(dataDir()));
  }
  ~AppInstanceTest() override { qputenv("XDG_RUNTIME_DIR", _oldRuntime); }

  QString dataDir() const { return home.filePath(QStringLiteral("data")); }

  // The program started with `arguments`; its exit code once it ended (-1: still running after
  // 60 s, then killed), serving events meanwhile.
  int runProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TZM_WORKER_PROGRAM), arguments);
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60'000)) {
      program.kill();
      program.waitForFinished();
      return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
  }

  QTemporaryDir runtime;
  QTemporaryDir home;

 private:
  QByteArray _oldRuntime;
};

TEST_F(AppInstanceTest, ASecondStartHandsItsLinkOverAndEndsWithoutTouchingTheData) {
  AppInstance first = claimAppInstance({QStringLiteral("--dataDir=") + dataDir()});
  ASSERT_TRUE(first.links);
  QSignalSpy links(first.links.get(), &AppLinkSource::linkReceived);

  EXPECT_EQ(runProgram({QStringLiteral("--dataDir=") + dataDir(), kLink}), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return links.size() == 1; }));
  EXPECT_EQ(links[0][0].toUrl(), QUrl(kLink));

  // Without a link, or through another spelling of the directory: handed over all the same.
  EXPECT_EQ(runProgram({QStringLiteral("--dataDir=") + dataDir() + QStringLiteral("/../data")}),
            0);
  EXPECT_EQ(links.size(), 1);
  EXPECT_TRUE(QDir(dataDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

}  // namespace
}  // namespace tzm
