// Test support: a real worker process on a temporary data directory that the deployment seed
// fills with two loopback relays (one pool) and the three support channels, driven through its
// command port as the UI context would.
//
//   TestWorker worker(tmp.path());
//   ASSERT_TRUE(worker.seed(relay1.start(), relay2.start()));
//   IsoInitResult init = worker.startAndInit();
//   worker.close();   // CloseCmd, CloseResult, then a clean exit
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "tessamir_core/data/store/seed_config.h"
#include "tessamir_core/proc/async/task_test_support.h"
#include "tessamir_core/proc/iso_host.h"
#include "tessamir_core/proc/records/iso_records.h"

namespace tzm::workertest {

using namespace std::chrono_literals;

// Sanitized start-ups on a loaded machine take seconds: limits are for hangs, not for speed.
constexpr auto kStartLimit = 120s;
constexpr auto kReplyLimit = 30s;

// The support channels of the seed, in the seed's order ("lobby", "bug reports", "feedback and
// support").
inline const QStringList kSeedChannelIds{"a00000000000000000000001", "b00000000000000000000002",
                                         "c00000000000000000000003"};

class TestWorker {
 public:
  // The worker's data directory and test key folder live under `root`.
  explicit TestWorker(QString root) : _root(std::move(root)) {}

  IsoHost host;

  QString dataDir() const { return _root + "/data"; }
  IsoHost::Options options() const {
    return {.program = QStringLiteral(TZM_WORKER_PROGRAM),
            .args = {.dataDir = dataDir(), .testKeyFolder = _root + "/keys"},
            .readyLimit = kStartLimit};
  }

  // The seed file of a new installation: relays on these loopback ports, the support channels.
  [[nodiscard]] bool seed(int port1, int port2) const {
    QDir().mkpath(dataDir());
    QFile file(dataDir() + "/" + SeedConfig::kFileName);
    if (port1 <= 0 || port2 <= 0 || !file.open(QIODevice::WriteOnly)) return false;
    const QString json =
        QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"tok-one"},)"
                       R"({"host":"127.0.0.1","port":%2,"token":"tok-two"}],"channels":["%3"]})")
            .arg(port1)
            .arg(port2)
            .arg(kSeedChannelIds.join(QStringLiteral("\",\"")));
    return file.write(json.toUtf8()) > 0;
  }

  // Starts the worker and waits for its IsoInitResult; a blank record (and a test failure) when
  // it does not come.
  IsoInitResult startAndInit() {
    EXPECT_TRUE(test::run(host.start(options())));
    const auto at = test::run(host.waitFor(isType<IsoInitResult>, kStartLimit));
    EXPECT_TRUE(at);
    return at ? host.received()[*at].as<IsoInitResult>() : IsoInitResult();
  }

  // CloseCmd answered, then the worker ends cleanly once its input is closed.
  void close() {
    CloseCmd cmd;
    cmd.id = 7;
    host.send(cmd);
    ASSERT_TRUE(test::run(host.waitFor(isType<CloseResult>, kReplyLimit)));
    host.closeInput();
    const auto exit = test::run(host.waitForExit(kReplyLimit));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
  }

  // Sends the command (its id must be fresh) and waits for the reply of its id: a MiscError
  // fails the test, and so does a reply that does not come.
  template <class R, class Cmd>
  std::optional<R> request(const Cmd& cmd, std::chrono::milliseconds limit = kReplyLimit) {
    const auto reply = test::run(host.request(IsoEnvelope::of(cmd), limit));
    EXPECT_TRUE(reply) << Cmd::kTypeName << " id " << cmd.id << " got no reply";
    if (!reply) return std::nullopt;
    EXPECT_TRUE(reply->template is<R>()) << reply->toString().toStdString();
    if (!reply->template is<R>()) return std::nullopt;
    return reply->template as<R>();
  }

  // Arrival index of the first log line from `from` on that ends with `text`; -1 when none came.
  qsizetype logIndex(const QString& text, qsizetype from = 0) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = from; i < got.size(); ++i) {
      if (got[i].is<BgLogMessage>() && got[i].as<BgLogMessage>().line.endsWith(text)) return i;
    }
    return -1;
  }
  // Arrival index of the first record of the type from `from` on; -1 when none came.
  qsizetype indexOf(const QString& type, qsizetype from = 0) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = from; i < got.size(); ++i) {
      if (got[i].type == type) return i;
    }
    return -1;
  }

  // For a failed test: the tail of what the worker wrote to its standard error.
  void printStderrTail(const char* name, qsizetype count = 60) const {
    const QStringList lines = host.stderrLines();
    for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - count))) {
      std::fprintf(stderr, "%s: %s\n", name, qPrintable(line));
    }
  }

 private:
  QString _root;
};

}  // namespace tzm::workertest
