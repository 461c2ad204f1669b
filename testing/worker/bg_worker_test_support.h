// A real worker process (the program started with its worker argument, TZM_WORKER_PROGRAM) on a
// data directory seeded with two loopback relays and three channels, driven through the host:
// the worker (SeededWorker; a test may run several) and the fixture the worker-process tests
// share.
#pragma once

#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/stores/seed_config.h"
#include "testing/relay/test_relay.h"

namespace tzm::test {

using namespace std::chrono_literals;

// Sanitized start-ups on a loaded machine take seconds: limits are for hangs, not for speed.
inline constexpr auto kStartLimit = 120s;
inline constexpr auto kReplyLimit = 30s;

// The support channels of the seed, in the seed's order ("lobby", "bug reports", "feedback and
// support").
inline const QStringList kSeedChannelIds{"a00000000000000000000001", "b00000000000000000000002",
                                         "c00000000000000000000003"};
// The seeded relays' access tokens: no log line may show them.
inline constexpr const char* kSeedToken1 = "tok-one";
inline constexpr const char* kSeedToken2 = "tok-two";

// Polls `condition` on the loop (records keep arriving meanwhile, so a worker is never held up
// writing to its host) until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kReplyLimit) {
  return run([](std::function<bool()> cond, std::chrono::milliseconds lim) -> QCoro::Task<bool> {
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
      if (clock.elapsed() > lim.count()) co_return false;
      co_await QCoro::sleepFor(20ms);
    }
    co_return true;
  }(condition, limit));
}

// One worker process on its own data directory (and test key folder) under `root`, which the
// seed fills with the relays on two loopback ports and the support channels.
class SeededWorker {
 public:
  explicit SeededWorker(QString root) : _root(std::move(root)) {}

  IsoHost host;
  // The loopback relay the worker parks and fetches share packages on; the seed makes it the
  // first seeded relay unless a test chose one, so no test reaches beyond the loopback.
  int shareRelayPort = 0;

  QString dataDir() const { return _root + "/data"; }
  QString keyFolder() const { return _root + "/keys"; }
  IsoHost::Options options() const {
    return {.program = QStringLiteral(TZM_WORKER_PROGRAM),
            .args = {.dataDir = dataDir(),
                     .testKeyFolder = keyFolder(),
                     .testShareRelayPort = shareRelayPort},
            .readyLimit = kStartLimit};
  }

  [[nodiscard]] bool seed(int port1, int port2,
                          const QStringList& channelIds = kSeedChannelIds) {
    if (shareRelayPort == 0) shareRelayPort = port1;
    QDir().mkpath(dataDir());
    QFile file(dataDir() + "/" + SeedConfig::kFileName);
    if (port1 <= 0 || port2 <= 0 || !file.open(QIODevice::WriteOnly)) return false;
    const QString json =
        QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"%3"},)"
                       R"({"host":"127.0.0.1","port":%2,"token":"%4"}],"channels":["%5"]})")
            .arg(port1)
            .arg(port2)
            .arg(QLatin1String(kSeedToken1), QLatin1String(kSeedToken2),
                 channelIds.join(QStringLiteral("\",\"")));
    return file.write(json.toUtf8()) > 0;
  }

  // Arrival index of the first log line from `from` on that ends with `text`; -1 when none came.
  qsizetype logIndex(const QString& text, qsizetype from = 0) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < got.size(); ++i) {
      if (got[i].is<BgLogMessage>() && got[i].as<BgLogMessage>().line.endsWith(text)) return i;
    }
    return -1;
  }
  // Arrival index of the first record of the type from `from` on; -1 when none came.
  qsizetype indexOf(const QString& type, qsizetype from = 0) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < got.size(); ++i) {
      if (got[i].type == type) return i;
    }
    return -1;
  }
  // Every log line received from the current worker.
  QStringList logLines() const {
    QStringList lines;
    for (const IsoEnvelope& r : host.received()) {
      if (r.is<BgLogMessage>()) lines.append(r.as<BgLogMessage>().line);
    }
    return lines;
  }

  IsoInitResult startAndInit() {
    EXPECT_TRUE(run(host.start(options())));
    const auto at = run(host.waitFor(isType<IsoInitResult>, kStartLimit));
    EXPECT_TRUE(at);
    return at ? host.received()[*at].as<IsoInitResult>() : IsoInitResult();
  }

  // CloseCmd answered, then a clean exit once the input is closed.
  void close() {
    CloseCmd cmd;
    cmd.id = 7;
    host.send(cmd);
    ASSERT_TRUE(run(host.waitFor(isType<CloseResult>, kReplyLimit)));
    host.closeInput();
    const auto exit = run(host.waitForExit(kReplyLimit));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
  }

  // The reply to `cmd` (its id must be fresh) read as R; a blank R (and a test failure) when
  // another record or none came.
  template <class R, class Cmd>
  R request(const Cmd& cmd, std::chrono::milliseconds limit = kReplyLimit) {
    const std::optional<IsoEnvelope> reply = run(host.request(IsoEnvelope::of(cmd), limit));
    if (!reply || !reply->template is<R>()) {
      ADD_FAILURE() << Cmd::kTypeName << " was answered by "
                    << (reply ? reply->toString().toStdString() : std::string("nothing"));
      return R();
    }
    return reply->template as<R>();
  }

  // For a failed test: the tail of the worker's standard error.
  void printStderrTail(const char* name, qsizetype count = 60) const {
    const QStringList lines = host.stderrLines();
    for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - count))) {
      std::fprintf(stderr, "%s: %s\n", name, qPrintable(line));
    }
  }

 private:
  QString _root;
};

class SeededWorkerTest : public ::testing::Test {
 protected:
  static constexpr const char* kToken1 = kSeedToken1;
  static constexpr const char* kToken2 = kSeedToken2;

  QTemporaryDir tmp;
  SeededWorker worker{tmp.path()};
  IsoHost& host = worker.host;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;

  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    ASSERT_TRUE(worker.seed(port1, port2));
  }

  void TearDown() override {
    if (HasFailure()) worker.printStderrTail("worker");
    run(host.stop());
  }

  QString dataDir() const { return worker.dataDir(); }
  QString keyFolder() const { return worker.keyFolder(); }
  IsoHost::Options options() const { return worker.options(); }
  qsizetype logIndex(const QString& text) const { return worker.logIndex(text); }
  qsizetype indexOf(const QString& type) const { return worker.indexOf(type); }
  QStringList logLines() const { return worker.logLines(); }
  IsoInitResult startAndInit() { return worker.startAndInit(); }
  void close() { worker.close(); }
  template <class R, class Cmd>
  R request(const Cmd& cmd) {
    return worker.request<R>(cmd);
  }

  bool eventually(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = kReplyLimit) {
    return test::eventually(condition, limit);
  }
};

}  // namespace tzm::test
