// The host's end of the port against child processes: log lines that crossed several to a frame
// arrive one by one in order among the other records, records larger than the pipe cross whole
// and in order before a close of the input, and every line the real worker logged reaches the
// host by its end.
#include "tessamir_core/proc/port/iso_host.h"

#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <iterator>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/iso_records/iso_records.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::run;

// Sanitized start-ups on a loaded machine take seconds: limits are for hangs, not for speed.
constexpr auto kLimit = 120s;

class IsoHostTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  IsoHost host;

  void TearDown() override { run(host.stop()); }

  // Starts the scripted worker (see testing/fake_worker) on `script`.
  bool startFake(const QVariantMap& script) {
    QFile file(tmp.path() + "/script.json");
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument::fromVariant(script).toJson());
    file.close();
    return run(host.start({.program = QStringLiteral(TZM_FAKE_WORKER),
                           .arguments = QStringList{"--script=" + file.fileName()},
                           .readyLimit = kLimit}));
  }

  // "Type#id" of each record received after the ready one, log lines as "line:<text>".
  QStringList seen() const {
    QStringList out;
    for (const IsoEnvelope& r : host.received().mid(1)) {
      out.append(r.is<BgLogMessage>() ? "line:" + r.as<BgLogMessage>().line
                                      : r.type + "#" + QString::number(r.id));
    }
    return out;
  }
};

QVariantMap sendAction(const QString& type, const QVariant& id, const QVariantMap& payload = {}) {
  return {{"send", type}, {"id", id}, {"payload", payload}};
}

TEST_F(IsoHostTest, LinesOfOneFrameArriveOneByOneInOrderAmongTheOtherRecords) {
  ASSERT_TRUE(startFake(
      {{"start", QVariantList{QVariantMap{{"log", "zero"}},
                              sendAction("BgLogLines", 0, {{"lines", QStringList{"one", "two"}}}),
                              sendAction("Marker", 0), QVariantMap{{"log", "three"}},
                              sendAction("BgLogLines", 0, {{"lines", QStringList{"four"}}}),
                              sendAction("End", 0)}}}));
  ASSERT_TRUE(run(host.waitFor([](const IsoEnvelope& r) { return r.type == "End"; }, kLimit)));
  EXPECT_EQ(seen(), QStringList({"line:zero", "line:one", "line:two", "Marker#0", "line:three",
                                 "line:four", "End#0"}));
  for (const IsoEnvelope& r : host.received()) EXPECT_EQ(r.id, 0) << r.toString().toStdString();
}

TEST_F(IsoHostTest, ABatchOfWhatIsNoLinesFailsThePortAndNothingBehindItIsHandedOn) {
  for (const QVariant& lines : {QVariant(QVariantList{1, 2}), QVariant("one")}) {
    SCOPED_TRACE(lines.toString().toStdString());
    QString failure;
    const auto connection =
        QObject::connect(&host, &IsoHost::portFailed, [&](const QString& e) { failure = e; });
    ASSERT_TRUE(startFake({{"start", QVariantList{sendAction("Before", 0),
                                                  sendAction("BgLogLines", 0, {{"lines", lines}}),
                                                  sendAction("After", 0)}},
                           {"ignoreSigterm", true}}));
    const auto exit = run(host.waitForExit(kLimit));
    QObject::disconnect(connection);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->crashed);  // killed for it
    EXPECT_THAT(failure.toStdString(), ::testing::HasSubstr("lines"));
    EXPECT_EQ(seen(), QStringList({"Before#0"}));
  }
}

TEST_F(IsoHostTest, AShortLimitEndsItsRequestWhileALongerOneStillWaitsForItsReply) {
  // "Slow" is answered only once a second one comes; "Never" is not answered at all.
  ASSERT_TRUE(startFake({{"on", QVariantMap{{"Slow", QVariantList{QVariantMap{{"send", "Done"}}}}}},
                         {"collect", QVariantMap{{"Slow", 2}}}}));
  QCoro::Task<std::optional<IsoEnvelope>> slow = host.request({"Slow", 1, {}}, kLimit);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(run(host.request({"Never", 2, {}}, 50ms)));
  EXPECT_FALSE(run(host.waitFor(isType<KnockKnockResult>, 50ms)));
  EXPECT_GE(clock.elapsed(), 100);
  EXPECT_LT(clock.elapsed(), 30'000);  // not held until the long limit
  host.send(IsoEnvelope{"Slow", 3, {}});
  const std::optional<IsoEnvelope> reply = run(std::move(slow));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, "Done");
  EXPECT_EQ(reply->id, 1);
  // The ended request's id is free again, and the host still answers.
  KnockKnockCmd knock;
  knock.id = 2;
  EXPECT_TRUE(run(host.request(IsoEnvelope::of(knock), kLimit)));
  // A limit later than one whose request was answered still ends its own request.
  knock.id = 4;
  EXPECT_TRUE(run(host.request(IsoEnvelope::of(knock), 200ms)));
  clock.restart();
  EXPECT_FALSE(run(host.request({"Never", 5, {}}, 300ms)));
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_LT(clock.elapsed(), 30'000);
}

TEST_F(IsoHostTest, RecordsLargerThanThePipeCrossWholeAndInOrderBeforeTheInputCloses) {
  // Without an id of its own, the reply carries the command's.
  ASSERT_TRUE(
      startFake({{"on", QVariantMap{{"Bulk", QVariantList{QVariantMap{{"send", "Got"}}}}}}}));
  constexpr qsizetype kBulkBytes = 5 << 20;
  for (qint64 id = 1; id <= 3; ++id) {
    host.send(IsoEnvelope{"Bulk", id, {{"bytes", QByteArray(kBulkBytes, char('a' + id))}}});
  }
  KnockKnockCmd knock;
  knock.id = 4;
  host.send(knock);
  host.closeInput();  // after what waits for room in the pipe
  const auto exit = run(host.waitForExit(kLimit));
  ASSERT_TRUE(exit);
  EXPECT_FALSE(exit->crashed);
  EXPECT_EQ(exit->exitCode, 0);  // it read to the end of its input
  EXPECT_EQ(seen(), QStringList({"Got#1", "Got#2", "Got#3", "KnockKnockResult#4"}));
  // The worker decoded each bulk record: a cut or reordered byte would have ended it with 2.
}

TEST_F(IsoHostTest, EveryLineTheWorkerLoggedReachesTheHostByItsEnd) {
  const QString dataDir = tmp.path() + "/data";
  ASSERT_TRUE(run(host.start({.program = QStringLiteral(TZM_WORKER_PROGRAM),
                              .args = {.dataDir = dataDir, .testKeyFolder = tmp.path() + "/keys"},
                              .readyLimit = kLimit})));
  ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kLimit)));
  for (qint64 id = 1; id <= 20; ++id) {
    KnockKnockCmd knock;
    knock.id = id;
    ASSERT_TRUE(run(host.request(IsoEnvelope::of(knock), kLimit)));
  }
  host.send(CloseCmd());
  ASSERT_TRUE(run(host.waitFor(isType<CloseResult>, kLimit)));
  host.closeInput();
  const auto exit = run(host.waitForExit(kLimit));
  ASSERT_TRUE(exit);
  ASSERT_FALSE(exit->crashed);

  QStringList received;
  for (const IsoEnvelope& r : host.received()) {
    if (r.is<BgLogMessage>()) received.append(r.as<BgLogMessage>().line);
  }
  QFile log(dataDir + "/tzm_bg.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QStringList written = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_GT(written.size(), 20);
  // Lines of other threads may pass the loop's between the file and the port: the same lines,
  // compared without their order (the order of one thread's lines is the first test's).
  std::sort(received.begin(), received.end());
  std::sort(written.begin(), written.end());
  // The last lines come after the file has closed: they reach the host only.
  QStringList missing;
  std::set_difference(written.begin(), written.end(), received.begin(), received.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(missing.isEmpty()) << "not at the host:\n" << missing.join('\n').toStdString();
  EXPECT_FALSE(received.filter("[PBGi] Background isolate shutting down.").isEmpty());
}

}  // namespace
}  // namespace tzm
