// A real worker process (the program started with its worker argument, TZM_WORKER_PROGRAM) on a
// data directory seeded with two loopback relays and three channels, driven through the host:
// the fixture the worker-process tests share.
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
#include <functional>

#include "tessamir_core/data/store/seed_config.h"
#include "tessamir_core/proc/async/task_test_support.h"
#include "tessamir_core/proc/iso_host.h"
#include "tessamir_core/proc/records/iso_record_test_support.h"
#include "testing/relay/test_relay.h"

namespace tzm::test {

using namespace std::chrono_literals;

// Sanitized start-ups on a loaded machine take seconds: limits are for hangs, not for speed.
inline constexpr auto kStartLimit = 120s;
inline constexpr auto kReplyLimit = 30s;

class SeededWorkerTest : public ::testing::Test {
 protected:
  // The seeded relays' access tokens: no log line may show them.
  static constexpr const char* kToken1 = "tok-one";
  static constexpr const char* kToken2 = "tok-two";

  QTemporaryDir tmp;
  IsoHost host;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;

  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    QDir().mkpath(dataDir());
    QFile seed(dataDir() + "/" + SeedConfig::kFileName);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(
        QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"%3"},)"
                       R"({"host":"127.0.0.1","port":%2,"token":"%4"}],)"
                       R"("channels":["a00000000000000000000001","b00000000000000000000002",)"
                       R"("c00000000000000000000003"]})")
            .arg(port1)
            .arg(port2)
            .arg(QLatin1String(kToken1), QLatin1String(kToken2))
            .toUtf8());
  }

  void TearDown() override {
    if (HasFailure()) {
      const QStringList lines = host.stderrLines();
      for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - 60))) {
        std::fprintf(stderr, "worker: %s\n", qPrintable(line));
      }
    }
    run(host.stop());
  }

  QString dataDir() const { return tmp.path() + "/data"; }
  QString keyFolder() const { return tmp.path() + "/keys"; }
  IsoHost::Options options() const {
    return {.program = QStringLiteral(TZM_WORKER_PROGRAM),
            .args = {.dataDir = dataDir(), .testKeyFolder = keyFolder()},
            .readyLimit = kStartLimit};
  }

  // Arrival index of the first log line that ends with `text`; -1 when none came.
  qsizetype logIndex(const QString& text) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = 0; i < got.size(); ++i) {
      if (got[i].is<BgLogMessage>() && got[i].as<BgLogMessage>().line.endsWith(text)) return i;
    }
    return -1;
  }
  qsizetype indexOf(const QString& type) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = 0; i < got.size(); ++i) {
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

  // The reply to `cmd` read as R; a blank R (and a test failure) when another record or none
  // came.
  template <class R, class Cmd>
  R request(const Cmd& cmd) {
    const std::optional<IsoEnvelope> reply = run(host.request(IsoEnvelope::of(cmd), kReplyLimit));
    if (!reply || !reply->is<R>()) {
      ADD_FAILURE() << Cmd::kTypeName << " was answered by "
                    << (reply ? reply->toString().toStdString() : std::string("nothing"));
      return R();
    }
    return reply->as<R>();
  }

  // Polls `condition` on the loop (records keep arriving meanwhile) until it holds or `limit`
  // has passed.
  bool eventually(const std::function<bool()>& condition,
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
};

}  // namespace tzm::test
