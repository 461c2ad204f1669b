// Real worker processes (the program started with its worker argument) driven through the host:
// start-up order, close and exit, a killed worker and its replacement, probes during a slow
// start, every command type across the port, and what is no frame.
#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include "platform/user_data_protection.h"
#include "stowbin/stowbin_impl.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/stores/my_stowbin.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Sanitized start-ups on a loaded machine take seconds: limits are for hangs, not for speed.
constexpr auto kStartLimit = 120s;
// Long enough for a command's answer from a running worker; waits that include a start-up use
// kStartLimit instead.
constexpr auto kReplyLimit = 30s;

using test::run;

// Gives a test its own folder and its own host. The folder is declared first, so it is destroyed
// after the host and the worker's files are not removed while the host still exists.
class WorkerProcessTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  IsoHost host;

  // Runs after a failed ASSERT as well, so the worker is stopped however the test ended.
  void TearDown() override {
    if (HasFailure()) {
      const QStringList lines = host.stderrLines();
      // Keeps the last 60 lines: of 75 lines mid(15) is printed, and with 10 lines the start is
      // held at 0 instead of -50.
      for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - 60))) {
        std::fprintf(stderr, "worker: %s\n", qPrintable(line));
      }
    }
    run(host.stop());
  }

  QString dataDir() const { return tmp.path() + "/data"; }
  // Lies beside the data directory, not in it. Each start in a test gets the same key folder, so a
  // second worker, or one opening a store the test wrote beforehand, works with the same keys.
  QString keyFolder() const { return tmp.path() + "/keys"; }
  // An empty dir stands for the test's own data directory; the failing start-up test passes a path
  // of its own.
  IsoHost::Options options(bool reCreate = false, QString dir = {}) const {
    return {.program = QStringLiteral(TZM_WORKER_PROGRAM),
            .args = {.dataDir = dir.isEmpty() ? dataDir() : dir,
                     .isReCreate = reCreate,
                     .testKeyFolder = keyFolder()},
            .readyLimit = kStartLimit};
  }

  // The types received, log lines left out.
  QStringList types() const {
    QStringList out;
    for (const IsoEnvelope& r : host.received()) {
      // Log lines come at no fixed place or number between the other records, so a comparison with
      // an exact list would fail on them.
      if (!r.is<BgLogMessage>()) out.append(r.type);
    }
    return out;
  }
  // Empty when no answer came within the limit or no worker is there to ask. The answer is matched
  // by id, so a test picks one that no other open request uses.
  std::optional<IsoEnvelope> knock(qint64 id) {
    KnockKnockCmd cmd;
    cmd.id = id;
    return run(host.request(IsoEnvelope::of(cmd), kReplyLimit));
  }
  bool stderrHas(const QString& text) const { return !host.stderrLines().filter(text).isEmpty(); }
};

// Follows one worker through its whole life: the records of a first start, its environment and log
// file, then CloseCmd, and last the end of its input, which is what ends the process.
TEST_F(WorkerProcessTest, AFirstStartSendsReadyInitAndRelayStateAndAClosedWorkerExitsCleanly) {
  ASSERT_TRUE(run(host.start(options())));
  ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kStartLimit)));
  // Compares the whole list, so a record too many or in another order fails too.
  EXPECT_EQ(types(), (QStringList{"IsoPortReady", "IsoInitResult", "IsoRelayState"}));

  // The worker's heap is backed by huge pages where the system leaves that to the program.
  QFile environment(QStringLiteral("/proc/%1/environ").arg(host.processId()));
  ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
  // Computed from the test's own environment with the function the next test checks row by row,
  // then looked for in what the process really got.
  const QString tunables = IsoHost::workerEnvironment(QProcessEnvironment::systemEnvironment())
                               .value(QStringLiteral("GLIBC_TUNABLES"));
  EXPECT_THAT(tunables.toStdString(), ::testing::HasSubstr("glibc.malloc.hugetlb="));
  // glibc may end each tunable in place as it reads them, so the list can read back split.
  const QByteArray environ = '\0' + environment.readAll();
  // Entries in environ end with a NUL. With the NUL put before the first one, searching for the
  // entry between two NULs matches a whole entry and not part of a longer name or value.
  const QByteArray entry = "GLIBC_TUNABLES=" + tunables.toUtf8();
  // The second form covers the split list: "a=1:b=2" is then looked for as "a=1", NUL, "b=2".
  EXPECT_TRUE(environ.contains('\0' + entry + '\0') ||
              environ.contains('\0' + QByteArray(entry).replace(':', '\0') + '\0'));

  // The relay state awaited above comes after this record, so it is already among the received
  // ones and a limit of 0 ms is enough to find it.
  const IsoInitResult init =
      host.received()[*run(host.waitFor(isType<IsoInitResult>, 0ms))].as<IsoInitResult>();
  // Id 0 marks a record the worker sends by itself, not as the answer to a command's id.
  EXPECT_EQ(init.id, 0);
  EXPECT_TRUE(init.isFirstRun);
  EXPECT_FALSE(init.isDeveloperMode);
  EXPECT_NE(init.myselfData().user, nullptr);
  EXPECT_NO_THROW(init.userSettingsData());

  // The log file is the user's alone, and its lines reach the UI context as well.
  const QFile log(dataDir() + "/tzm_bg.log");
  ASSERT_TRUE(log.exists());
  // The mask leaves the bits of group and others: mode 0600 gives 0 and passes, while 0640 leaves
  // ReadGroup and fails.
  EXPECT_FALSE(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther));
  EXPECT_TRUE(run(host.waitFor(
      [](const IsoEnvelope& r) {
        return r.is<BgLogMessage>() &&
               r.as<BgLogMessage>().line.endsWith("[PBGi] Background isolate initialized.");
      },
      kReplyLimit)));

  CloseCmd close;
  close.id = 3;
  host.send(close);
  // Waited for by type, since the result carries id 0 and not the command's 3; a request matched
  // by id would run into its limit.
  const auto closed = run(host.waitFor(isType<CloseResult>, kReplyLimit));
  ASSERT_TRUE(closed);
  EXPECT_EQ(host.received()[*closed].id, 0);
  const auto probe = knock(9);
  ASSERT_TRUE(probe) << "a closed worker still answers probes";
  EXPECT_TRUE(probe->as<KnockKnockResult>().success);

  // CloseCmd alone leaves the process running, as the probe showed. The end of input makes it
  // leave its loop, here with code 0 and not the one for a bad frame.
  host.closeInput();
  const auto exit = run(host.waitForExit(kReplyLimit));
  ASSERT_TRUE(exit);
  EXPECT_FALSE(exit->crashed);
  EXPECT_EQ(exit->exitCode, 0);
  EXPECT_TRUE(stderrHas("[PBGi] Background isolate shutting down."));
}

// The two tunables are judged separately: one that is already set keeps its value, and a missing
// one is appended after the given list. So "hugetlb=0" stays 0 and only tcache_count is added.
TEST(WorkerEnvironmentTest, HeapTunablesAreAddedUnlessTheGivenOnesAlreadyChoose) {
  const struct {
    const char* given;  // GLIBC_TUNABLES, null when unset
    const char* started;
  } rows[] = {
      {nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.tcache_count=64"},
      {"", "glibc.malloc.hugetlb=1:glibc.malloc.tcache_count=64"},
      {"glibc.malloc.check=3",
       "glibc.malloc.check=3:glibc.malloc.hugetlb=1:glibc.malloc.tcache_count=64"},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.tcache_count=64"},
      {"glibc.malloc.check=3:glibc.malloc.hugetlb=2",
       "glibc.malloc.check=3:glibc.malloc.hugetlb=2:glibc.malloc.tcache_count=64"},
      {"glibc.malloc.tcache_count=0", "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"},
      // A tunable whose name only contains one of ours chooses nothing for it.
      {"glibc.malloc.tcache_count_x=1:xglibc.malloc.hugetlb=0",
       "glibc.malloc.tcache_count_x=1:xglibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1:"
       "glibc.malloc.tcache_count=64"},
  };
  for (const auto& row : rows) {
    QProcessEnvironment given;
    // An unrelated variable, to show that the rest of the environment is passed on unchanged.
    given.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
    // Null leaves the variable unset while "" sets it to nothing; both rows must end in the same
    // value.
    if (row.given) given.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(row.given));
    const QProcessEnvironment started = IsoHost::workerEnvironment(given);
    EXPECT_EQ(started.value(QStringLiteral("GLIBC_TUNABLES")), QString::fromLatin1(row.started))
        << (row.given ? row.given : "(unset)");
    EXPECT_EQ(started.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin"));
  }
}

TEST_F(WorkerProcessTest, AKilledWorkerFailsWhatWaitsAtOnceAndItsReplacementAnswersTheProbe) {
  ASSERT_TRUE(run(host.start(options())));
  ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kStartLimit)));

  // Neither gets an answer: the clean-up has no reply, and nothing sends an unknown type.
  CleanupTempAttachmentsCmd cleanup;
  cleanup.id = 42;
  // Both waits are open before the kill. Their limit of 300 s is ten times the 30 s allowed below,
  // so a result within that time cannot come from a timeout.
  auto request = host.request(IsoEnvelope::of(cleanup), 300s);
  auto wait = host.waitFor([](const IsoEnvelope& r) { return r.type == "Never"; }, 300s);
  QElapsedTimer clock;
  clock.start();
  host.kill();
  EXPECT_FALSE(run(std::move(request)));
  EXPECT_FALSE(run(std::move(wait)));
  EXPECT_LT(clock.elapsed(), 30000) << "failed at the worker's end, not at their limits";
  const auto exit = run(host.waitForExit(kReplyLimit));
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->crashed);
  EXPECT_FALSE(knock(1)) << "nothing to ask once the worker is gone";

  // The replacement on the same data directory takes the box locks the killed one held.
  ASSERT_TRUE(run(host.start(options(/*reCreate=*/true))));
  // Skips the log lines and the port's ready record; the first record after them must be a probe
  // result with id 0, which the worker sends unasked after a re-creation.
  const auto first = run(host.waitFor(
      [](const IsoEnvelope& r) { return !r.is<BgLogMessage>() && !r.is<IsoPortReady>(); },
      kStartLimit));
  ASSERT_TRUE(first);
  const IsoEnvelope& answer = host.received()[*first];
  ASSERT_TRUE(answer.is<KnockKnockResult>()) << answer.toString().toStdString();
  EXPECT_EQ(answer.id, 0);
  ASSERT_TRUE(knock(5));
  // The list holds the second start's records alone: the unasked probe result, then the answer to
  // knock(5). The first worker's IsoInitResult is no longer in it.
  EXPECT_EQ(types(), (QStringList{"IsoPortReady", "KnockKnockResult", "KnockKnockResult"}))
      << "no IsoInitResult after a re-creation";
}

// The lines before a kill are the ones that explain it: a line no further line follows is in the
// file within the logger's interval, not only once another line pushes it out.
TEST_F(WorkerProcessTest, ALineLoggedBeforeSixIdleSecondsAndAKillIsInTheLogFile) {
  ASSERT_TRUE(run(host.start(options())));
  ASSERT_TRUE(run(host.waitFor(
      [](const IsoEnvelope& r) {
        return r.is<BgLogMessage>() &&
               r.as<BgLogMessage>().line.endsWith("[PBGi] Background isolate initialized.");
      },
      kStartLimit)));
  // Idle: six seconds in which the worker logs nothing more.
  QString last;
  // A record of whatever type during the six seconds spoils the try and a new one begins, up to
  // five times. If none stays quiet, last remains empty and the test stops below.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const qsizetype before = host.receivedCount();
    run(QCoro::sleepFor(6s));
    if (host.receivedCount() != before) continue;
    for (const IsoEnvelope& r : host.received()) {
      if (r.is<BgLogMessage>()) last = r.as<BgLogMessage>().line;
    }
    break;
  }
  ASSERT_FALSE(last.isEmpty()) << "the worker never stayed idle for six seconds";

  // A killed process cannot flush on its way out, so what the file holds now was written while the
  // worker was still idle.
  host.kill();
  const auto exit = run(host.waitForExit(kReplyLimit));
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->crashed);
  QFile log(dataDir() + "/tzm_bg.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("[PBGi] Background isolate initialized.\n"));
  // Nothing may follow the line and its line break must be there, so a line written in part fails
  // as well.
  EXPECT_TRUE(text.endsWith(last + "\n")) << "last line sent: " << last.toStdString();
}

// Measures how long the worker's event loop is held during a heavy start-up: probes go out every
// 20 ms, and their answers are timed until IsoInitResult arrives.
TEST_F(WorkerProcessTest, ProbesAreAnsweredWhileAStoreWithManyChannelsOpens) {
  // A data directory with many channels and a large outgoing queue, written beforehand.
  constexpr int kChannels = 1500;
  constexpr int kQueued = 1500;
  {
    stowbin::StowbinImpl db;
    // Uses the key folder the worker is started with, and no keyring, so the worker can open what
    // is written here.
    UserDataProtection protection(
        UserDataProtection::Options{.keyFileFolder = keyFolder(), .useKeyring = false});
    auto store = run(MyStowbin::init1(dataDir(), {.database = &db, .protection = &protection}));
    for (int i = 0; i < kChannels; ++i) {
      auto channel = std::make_shared<ChannelData>(
          ChannelData::blank({.name = QStringLiteral("channel %1").arg(i)}));
      ASSERT_TRUE(run(store->addChannel(channel)));
    }
    const QByteArray cipher(8192, 'c');
    for (int i = 0; i < kQueued; ++i) {
      // The channel numbers run from 1 (i = 0) to 1500 (i = 1499), one message each; 1500 messages
      // of 8192 bytes make about 12 MB of queue.
      run(store->storeMsgOut(1 + i % kChannels, 0, cipher, 1700000000000 + i, i, "me"));
    }
    // The store is released before its database is closed, and both before the worker starts,
    // since an open store would still hold the box locks the worker needs.
    store.reset();
    db.close();
  }

  ASSERT_TRUE(run(host.start(options())));
  QElapsedTimer clock;
  clock.start();
  QHash<qint64, qint64> sentAt;
  QList<qint64> latencies;
  qint64 beforeInit = 0;
  bool initSeen = false;
  // Both connections end with this object when the test body returns. The host outlives the body,
  // and without it a record arriving during TearDown would reach lambdas whose captured locals are
  // gone.
  QObject context;
  // The longest silence of the start-up and the log line before it: where the loop was held.
  qint64 lastAt = 0;
  qint64 maxGap = 0;
  QString beforeGap;
  QString lastLine;
  QObject::connect(&host, &IsoHost::recordReceived, &context, [&](const IsoEnvelope& r) {
    const qint64 now = clock.elapsed();
    // Must run before lastAt and lastLine are updated: with records at 100 and 450 ms the gap is
    // 350 ms, and the line kept is the last one logged before the silence.
    if (!initSeen && now - lastAt > maxGap) {
      maxGap = now - lastAt;
      beforeGap = lastLine;
    }
    lastAt = now;
    if (r.is<BgLogMessage>()) lastLine = r.as<BgLogMessage>().line.left(150);
    if (r.is<IsoInitResult>()) initSeen = true;
    // Counts the prober's own probes only; an id missing from sentAt has no sending time to
    // subtract.
    if (!r.is<KnockKnockResult>() || !sentAt.contains(r.id)) return;
    latencies.append(clock.elapsed() - sentAt.value(r.id));
    if (!initSeen) ++beforeInit;
  });
  QTimer prober;
  qint64 nextId = 1;
  QObject::connect(&prober, &QTimer::timeout, &context, [&] {
    KnockKnockCmd cmd;
    cmd.id = nextId++;
    // Noted before the send, so the answer finds its entry.
    sentAt.insert(cmd.id, clock.elapsed());
    host.send(cmd);
  });
  prober.start(20ms);
  ASSERT_TRUE(run(host.waitFor(isType<IsoInitResult>, kStartLimit)));
  const qint64 startMs = clock.elapsed();
  prober.stop();
  // Sent after the prober's last probe, so that outstanding answers can arrive before the
  // latencies are read. Its id is not in sentAt and it is not measured itself.
  ASSERT_TRUE(knock(1000000));

  std::sort(latencies.begin(), latencies.end());
  std::printf("longest silence %lld ms, after: %s\n", static_cast<long long>(maxGap),
              qPrintable(beforeGap));
  std::printf(
      "start-up %lld ms; %lld probes answered before IsoInitResult; probe latency max %lld ms\n",
      static_cast<long long>(startMs), static_cast<long long>(beforeInit),
      static_cast<long long>(latencies.isEmpty() ? -1 : latencies.last()));
  // A start-up that held the loop from beginning to end would answer its probes after
  // IsoInitResult and leave this at 0.
  EXPECT_GE(beforeInit, 3) << "the start-up lets the loop answer";
  ASSERT_FALSE(latencies.isEmpty());
  EXPECT_LT(latencies.last(), 3000) << "a probe waits less than its 3 s limit";
}

// Every command reaches its handler: its reply, or a MiscError naming its type.
TEST_F(WorkerProcessTest, EveryCommandTypeCrossesThePortToItsHandler) {
  ASSERT_TRUE(run(host.start(options())));
  ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kStartLimit)));
  qint64 id = 500;
  // A return or a failed ASSERT in this lambda ends the current command type only; the remaining
  // types still run.
  IsoCommandTypes::forEach([&]<class R>() {
    const QString type = QString::fromLatin1(R::kTypeName);
    // Would close the worker before the remaining types had their turn.
    if (type == "CloseCmd") return;
    SCOPED_TRACE(R::kTypeName);
    R cmd = isotest::sampleRecord<R>();
    cmd.id = ++id;
    if (type == "CleanupTempAttachmentsCmd") {
      host.send(cmd);  // no reply
      return;
    }
    if (type == "SetSharedChannelConfirmationCmd") {
      // Taken before the send, so an IsoSharePkgResult from an earlier command is not mistaken for
      // this one.
      const qsizetype from = host.received().size();
      host.send(cmd);
      const auto at = run(host.waitFor(isType<IsoSharePkgResult>, kReplyLimit, from));
      ASSERT_TRUE(at);
      EXPECT_EQ(host.received()[*at].id, 0);
      return;
    }
    const std::optional<IsoEnvelope> answer = run(host.request(IsoEnvelope::of(cmd), kReplyLimit));
    ASSERT_TRUE(answer);
    const IsoEnvelope& reply = *answer;
    if (type == "KnockKnockCmd") {
      EXPECT_TRUE(reply.is<KnockKnockResult>());
      return;
    }
    // Sample values need not make sense to a handler. An error that begins with the command's type
    // proves just as well that the command arrived there.
    if (reply.is<MiscError>()) {
      // A handler's failure (a sample map is no valid record).
      EXPECT_THAT(reply.as<MiscError>().error.toStdString(),
                  ::testing::StartsWith("[" + type.toStdString() + "] "));
    } else {
      // Drops "Cmd" and adds "Result": "AddRelayOnlyCmd" must be answered by "AddRelayOnlyResult".
      EXPECT_EQ(reply.type, type.chopped(3) + "Result");
    }
  });
  // The text form of a handler's MiscError, as the UI context gets it.
  const IsoEnvelope add{"AddChannelCmd", 9000, {{"channelMap", QStringLiteral("not a map")}}};
  // The last argument notes the record count, sends the command and returns that count, so the
  // send happens before the wait begins and an answer cannot slip in ahead of the searched range.
  const auto failed = run(host.waitFor(
      [](const IsoEnvelope& r) { return r.is<MiscError>() && r.id == 9000; }, kReplyLimit,
      [&] {
        const qsizetype from = host.received().size();
        host.send(add);
        return from;
      }()));
  ASSERT_TRUE(failed);
  EXPECT_EQ(host.received()[*failed].as<MiscError>().error,
            "[AddChannelCmd] Field channelMap: expected map, got QString");
  ASSERT_TRUE(knock(1)) << "the loop lives on";
}

TEST_F(WorkerProcessTest, AStartUpThatFailsIsReportedAndTheWorkerKeepsAnswering) {
  // A plain file where the data directory should be makes the start-up fail whatever rights the
  // user has, which a folder without write permission would not.
  QFile blocker(tmp.path() + "/not-a-folder");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(run(host.start(options(false, blocker.fileName()))));
  const auto at = run(host.waitFor(isType<MiscError>, kStartLimit));
  ASSERT_TRUE(at);
  const IsoEnvelope& error = host.received()[*at];
  // Id -1 ties the error to no command: it comes from the start-up itself, after the port was
  // ready, so start() still succeeded.
  EXPECT_EQ(error.id, -1);
  EXPECT_THAT(error.as<MiscError>().error.toStdString(),
              ::testing::StartsWith("[PBGi] Unhandled isolate error: "));
  EXPECT_TRUE(knock(2));
}

// Puts the body's length in front as four big-endian bytes that do not count themselves: a body of
// 300 bytes starts with 00 00 01 2c.
QByteArray frameAround(const QByteArray& body) {
  QByteArray frame(4, '\0');
  qToBigEndian(static_cast<quint32>(body.size()), frame.data());
  return frame + body;
}

// In each case the worker must give up the port, log why and exit with the bad-frame code. A fresh
// worker on the same data directory serves each case, as the one before has ended.
TEST_F(WorkerProcessTest, WhatIsNoFrameClosesThePortAndTheWorkerEndsWithoutACrash) {
  KnockKnockCmd probe;
  probe.id = 1;
  const QByteArray valid = encodeIsoFrame(IsoEnvelope::of(probe));
  struct Case {
    const char* what;
    QByteArray bytes;
    bool closeInput;
    const char* logged;
  };
  // The first two are refused while the input stays open; the huge length is rejected without
  // waiting for its bytes. A frame lacking its last 3 bytes looks merely unfinished until the
  // input ends, so that case closes it.
  const QList<Case> cases = {
      {"a huge length", QByteArray::fromHex("7fffffff00"), false,
       "[PBGi] Port closed: Frame of 2147483647 bytes exceeds the bound"},
      {"a body that does not decode",
       frameAround(QByteArray::fromHex("00000002005400000000000000010000000100000002006400000010"
                                       "000000000000000000")),
       false, "[PBGi] Port closed: Record holds a value of kind 16"},
      {"a frame cut short by the end of input", valid.left(valid.size() - 3), true,
       "[PBGi] Port closed inside a frame; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(run(host.start(options())));
    ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kStartLimit)));
    ASSERT_TRUE(knock(7)) << "records before the bad one are answered";
    host.writeRaw(c.bytes);
    if (c.closeInput) host.closeInput();
    const auto exit = run(host.waitForExit(kStartLimit));
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->crashed);
    // Sets this end apart from a normal one, which exits with 0.
    EXPECT_EQ(exit->exitCode, static_cast<int>(BgWorkerExit::badFrame));
    EXPECT_TRUE(stderrHas(c.logged)) << c.logged;
  }
}

}  // namespace
}  // namespace tzm
