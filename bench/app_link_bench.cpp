// App links handed over: a second start of the program on a data directory this process serves,
// timed from its start to its exit (target: median under 300 ms over 20 starts), and each handed
// link timed from the connection's arrival to the app's pending link (target: under 50 ms).
//
// The started program opens no window; it still makes its QApplication, so it runs on the
// platform this benchmark is given (QT_QPA_PLATFORM, or a display). Run under `xvfb-run -a` to
// time it as on a desktop.
//
//   app_link_bench [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "platform/ui/app_link_source.h"
#include "tessamir/channelz/app_links_state.h"

namespace {

using tzm::AppLinkSource;
using tzm::AppLinksState;

void report(const char* what, std::vector<double> samples, double target) {
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%s: median %.1f ms (min %.1f, max %.1f) over %zu, target %.0f ms: %s\n", what,
              tzm::bench::median(samples), sorted.front(), sorted.back(), samples.size(), target,
              tzm::bench::median(samples) < target ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  QTemporaryDir runtime;
  QTemporaryDir home;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  const QString dataDir = home.filePath(QStringLiteral("data"));
  QDir().mkpath(dataDir);

  AppLinkSource source;
  if (source.claim(dataDir) != AppLinkSource::Claim::serving) {
    std::fputs("could not serve the data directory\n", stderr);
    return 1;
  }
  AppLinksState::instance().init(&source);

  // Connected after the app's own handler, so it runs once the pending link is set.
  QElapsedTimer connectionClock;
  std::vector<double> toPending;
  auto* server = source.findChild<QLocalServer*>();
  QObject::connect(server, &QLocalServer::newConnection, [&] { connectionClock.start(); });
  QObject::connect(&source, &AppLinkSource::linkReceived, [&] {
    if (AppLinksState::instance().hasPendingLink()) {
      toPending.push_back(double(connectionClock.nsecsElapsed()) / 1e6);
    }
  });

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));

  std::vector<double> handOver;
  for (int round = 0; round < rounds; ++round) {
    const QString link = QStringLiteral("com.tessamir://tzm/chat?invite-code=") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(TZM_WORKER_PROGRAM),
                  {QStringLiteral("--dataDir=") + dataDir, link});
    loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
      std::fprintf(stderr, "round %d: the second start ended with %d\n", round, program.exitCode());
      return 1;
    }
    handOver.push_back(ms);
  }
  // The last link may still be on its way when its sender has ended.
  QElapsedTimer settle;
  settle.start();
  while (toPending.size() < handOver.size() && settle.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }

  QFile loadavg(QStringLiteral("/proc/loadavg"));
  if (loadavg.open(QIODevice::ReadOnly)) {
    std::printf("load average: %s", loadavg.readLine().constData());
  }
  std::printf("platform of the started program: %s\n",
              qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                  ? qgetenv("QT_QPA_PLATFORM").constData()
                  : (qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "(default)"));
  report("second start handed over and ended", handOver, 300);
  if (toPending.size() != handOver.size()) {
    std::fprintf(stderr, "%zu of %zu links reached the pending link\n", toPending.size(),
                 handOver.size());
    return 1;
  }
  report("connection to pending link", toPending, 50);
  return 0;
}
