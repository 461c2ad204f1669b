// The bridge against the scripted fake worker (testing/fake_worker): start-up and its failures,
// the health check and the replacement of a silent worker, pause and resume, close, requests
// and their ids, failures of waiting requests, the attachment-metadata loader and every
// dispatcher row. The bridge's timers run in virtual time; the children in real time.
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include "testing/ui/proc_main_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// A parse error is reported together with its text, and the returned object is then empty. It uses
// EXPECT because the ASSERT macros of GoogleTest return without a value and so cannot stand in a
// function that returns one.
QJsonObject json(const char* text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return doc.object();
}

// A worker that starts like the real one and answers what `on` says.
QJsonObject answering(const char* on = "{}") {
  // The first list is what a first start sends, the second what a start with --recreate sends. A
  // re-created worker therefore announces itself with KnockKnockResult under id 0 and never
  // repeats IsoInitResult.
  QJsonObject script = json(R"({"start": [{"send": "IsoInitResult"}, {"send": "IsoRelayState"}],
                                "startReCreate": [{"send": "KnockKnockResult", "id": 0}]})");
  // The `on` object maps a command to the list of records sent in reply. A command mapped to an
  // empty list is taken and left unanswered, which keeps its request waiting.
  script.insert(QStringLiteral("on"), json(on));
  return script;
}

// The empty list must be spelled out to make a worker silent. With a plain answering() script the
// fake worker replies to KnockKnockCmd by itself, as the tests that expect a healthy worker rely
// on.
const char* const kSilentKnock = R"({"KnockKnockCmd": []})";

// Fixture that owns one bridge at a time and records facts at the moment of each worker launch,
// since they can no longer be observed afterwards. Tests set `scripts`, call createAndInit(), then
// alternate between waitReal() for what the child process does and time.advance() for the bridge's
// timers.
class ProcMainTest : public ProcMainTestBase {
 protected:
  // The script of each start; the last one serves every later start.
  QList<QJsonObject> scripts{answering()};
  // One row of the start-up test points this at a missing file and puts it back right after
  // create(). restart() does not reset it.
  QString program = QStringLiteral(TZM_FAKE_WORKER);
  // Grows by one with each start, so its size is both the number of starts so far and the index of
  // the next script.
  QList<BgWorkerArgs> launches;
  // Entry n tells whether the process in lastPid had ended when start n was prepared. The first
  // entry is true because lastPid is still 0 then.
  QList<bool> previousGoneAtLaunch;
  // The first entry is false, because `proc` is assigned only after create() has ended. Entry 1
  // shows the state of the timer during a re-creation.
  QList<bool> healthTimerAtLaunch;
  // Set by create() alone, so after a re-creation it still holds the pid of the first worker. That
  // is what entry 1 of previousGoneAtLaunch needs; a third launch would be compared with the first
  // worker too.
  qint64 lastPid = 0;

  // Reads `program` and `ui` at the time of the call, so a test must change them before create().
  // `scripts`, in contrast, is read again at each launch.
  ProcMainOptions options() {
    ProcMainOptions o;
    o.program = program;
    o.ui = ui;
    o.onRecord = recorder();
    // Runs once per worker start, before the process exists, because its result is the command
    // line. It captures the fixture, which therefore has to outlive the bridge.
    o.arguments = [this](const BgWorkerArgs& args) {
      // Taken before the append below, so the first start gets number 0 and script0.json. After
      // restart() the numbering begins again and the old files are overwritten.
      const auto n = launches.size();
      const QString path = tmp.filePath(QStringLiteral("script%1.json").arg(n));
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      // The index is clamped to the last script: with two scripts, starts 0, 1 and 2 get scripts
      // 0, 1 and 1. The list must not be empty, or the index would be -1. The file is flushed when
      // `file` is destroyed on return, before the child can be started with its path.
      file.write(QJsonDocument(scripts.at(std::min(n, scripts.size() - 1))).toJson());
      launches.append(args);
      previousGoneAtLaunch.append(lastPid == 0 || processGone(lastPid));
      // The null check matters on the first launch, which happens inside ProcMain::create() while
      // `proc` is still unset.
      healthTimerAtLaunch.append(proc && proc->healthCheckRunning());
      QStringList arguments{QStringLiteral("--script=") + path};
      // The flag makes the fake worker play the startReCreate list instead of the start list.
      if (args.isReCreate) arguments.append(QStringLiteral("--recreate"));
      return arguments;
    };
    return o;
  }

  // Waits in real time only, so it suits workers that get ready or fail by themselves. A case that
  // needs the bridge's own timer to end create() has to start it directly, as the 15 s test does.
  Ended<std::shared_ptr<ProcMain>> create() {
    auto created = start(ProcMain::create(tmp.filePath(QStringLiteral("data")), options()));
    waitReal([&] { return created->done; });
    // On failure `proc` and lastPid keep their former values, which are empty after restart().
    if (created->value) {
      proc = *created->value;
      lastPid = proc->workerProcessId();
    }
    return *created;
  }
  // A started bridge whose start-up wait has ended well.
  void createAndInit() {
    // A failed ASSERT leaves only this helper, not the calling test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they do not go on with a null `proc`.
    ASSERT_TRUE(create().value);
    const Ended<IsoInitResult> init = run(proc->getIsoInitResult());
    ASSERT_TRUE(init.value) << init.error.toStdString();
  }
  // Ends the bridge whether or not its worker answers CloseCmd. Each round first gives the child a
  // short real wait to reply or exit, then moves virtual time on, and 20 rounds bound the whole.
  // With no bridge it does nothing.
  void closeProc() {
    if (!proc) return;
    auto closed = start(proc->close());
    for (int i = 0; i < 20 && !closed->done; ++i) {
      waitReal([&] { return closed->done; }, 300);
      // 16 s is just beyond the 15 s after which close() gives up on a silent worker, so one step
      // is enough to pass that limit.
      if (!closed->done) time.advance(16s);
    }
    proc.reset();
  }
  // Gives the next row of a table test a fresh start within one test body. The old bridge is
  // closed first, since its launch callback writes to the very lists that are cleared here.
  void restart(QList<QJsonObject> newScripts) {
    closeProc();
    scripts = std::move(newScripts);
    // Emptying this list also makes the next start use the first of the new scripts again.
    launches.clear();
    previousGoneAtLaunch.clear();
    healthTimerAtLaunch.clear();
    // Zero marks the coming launch as one without a predecessor, so it is recorded as true.
    lastPid = 0;
    seen.clear();
    // The new object reaches the bridge through options() in the next create(). Its empty alerts
    // and calls let each row compare whole lists.
    ui = std::make_shared<RecordingUi>();
    // Without this, a log line of an earlier row could satisfy logged() in a later one.
    Zlog::clearLogList();
  }
};

// A start-up can fail at two points. If the worker ends before its ready record, create() itself
// fails; if it ends after it, create() succeeds and getIsoInitResult() carries the error. Each row
// fills in the text of the stage where it expects the failure.
TEST_F(ProcMainTest, StartUpOrderAndEachFailureText) {
  const QString exited = QStringLiteral("Background isolate exited unexpectedly during startup");
  const struct {
    const char* name;
    const char* script;
    QString createError;  // empty: create succeeds
    QString initError;    // empty: the start-up wait gives IsoInitResult
    // Rows that leave this out get false through the default member initializer; only the last row
    // sets it.
    bool withoutProgram = false;
  } rows[] = {
      {"answers",
       R"({"start": [{"log": "[PBGi] stores open"}, {"send": "IsoInitResult",
           "payload": {"isFirstRun": true}}, {"log": "[PBGi] relays"}, {"send": "IsoRelayState"}]})",
       {},
       {}},
      {"exits", R"({"start": [{"exit": 0}]})", {}, exited},
      {"exits with a code",
       R"({"start": [{"exit": 3}]})",
       {},
       "Background isolate crashed: the worker process exited with code 3"},
      {"dies by a signal",
       R"({"start": [{"signal": 9}]})",
       {},
       "Background isolate crashed: the worker process was killed by signal 9"},
      {"answers with a MiscError",
       R"({"start": [{"send": "MiscError", "id": -1,
           "payload": {"error": "[PBGi] Unhandled isolate error: stores locked"}}]})",
       {},
       "[PBGi] Unhandled isolate error: stores locked"},
      {"writes garbage", R"({"start": [{"garbage": true}]})", {}, exited},
      {"exits before its ready record", R"({"noReady": true, "start": [{"exit": 0}]})", exited, {}},
      {"cannot be started",
       "{}",
       "Background isolate crashed: the worker process could not be started",
       {},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    restart({json(row.script)});
    if (row.withoutProgram) program = tmp.filePath(QStringLiteral("no-such-program"));
    const Ended<std::shared_ptr<ProcMain>> created = create();
    // Restored before the `continue` below, so that no later row inherits the missing program.
    program = QStringLiteral(TZM_FAKE_WORKER);
    if (!row.createError.isEmpty()) {
      EXPECT_EQ(created.error, row.createError);
      EXPECT_FALSE(created.value);
      continue;
    }
    ASSERT_TRUE(created.value) << created.error.toStdString();
    const Ended<IsoInitResult> init = run(proc->getIsoInitResult());
    if (row.initError.isEmpty()) {
      ASSERT_TRUE(init.value) << init.error.toStdString();
      EXPECT_TRUE(init.value->isFirstRun);
      ASSERT_TRUE(waitReal([&] { return ui->calls.contains("procIsoRelayState"); }));
      // Compares the complete list, so it fixes the order and shows that nothing else arrived. The
      // part after # is the record's id, which is 0 for these start-up records.
      EXPECT_EQ(seen, QStringList({"IsoPortReady#0", "BgLogMessage#0", "IsoInitResult#0",
                                   "BgLogMessage#0", "IsoRelayState#0"}));
      EXPECT_TRUE(Zlog::logList().contains(QStringLiteral("[PBGi] relays")));
      EXPECT_TRUE(logged(QStringLiteral("[MAIN] Background service connected.")));
      EXPECT_TRUE(logged(QStringLiteral("[MAIN] Background service initialized")));
    } else {
      // A worker that writes garbage here is reported with the same text as one that exits with
      // code 0.
      EXPECT_EQ(init.error, row.initError);
      // The exit line is required only where the process ended. The row with the MiscError gets
      // its text from the worker itself, which starts with [PBGi], so it is let through without
      // that line.
      EXPECT_TRUE(logged(QStringLiteral("[MAIN] Background isolate EXITED (onExit received)")) ||
                  row.initError.startsWith(QStringLiteral("[PBGi]")));
    }
  }
  // The last row leaves the loop body by `continue` before any log check, so its exit line is
  // checked here. restart() emptied the log at the start of that row, hence the line can only come
  // from it.
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Background isolate EXITED"))) << "last row";
}

TEST_F(ProcMainTest, AChildWithoutAReadyRecordIsEndedAfter15s) {
  // The child ignores both gentle ways of being ended, SIGTERM and the closing of its input, so
  // create() can end only once it is killed.
  scripts = {json(R"({"noReady": true, "ignoreSigterm": true, "ignoreInputClose": true})")};
  auto created = start(ProcMain::create(tmp.filePath(QStringLiteral("data")), options()));
  // The launch is recorded while the command line is being built, slightly before the process
  // runs. The real wait after it gives the child time to come up.
  ASSERT_TRUE(waitReal([&] { return launches.size() == 1; }));
  QTest::qWait(300);
  // 14.9 s and then 0.1 s bracket the limit: at 14900 ms create() must still be waiting, and at
  // 15000 ms the ending of the child begins.
  time.advance(14900ms);
  EXPECT_FALSE(created->done);
  time.advance(100ms);  // 15 s: ended as exited, killed after the grace
  // The grace between SIGTERM and the kill is virtual as well, so it must be advanced separately.
  // The exit of the killed process then arrives in real time.
  time.advance(3s);
  ASSERT_TRUE(waitReal([&] { return created->done; }));
  EXPECT_EQ(created->error,
            QStringLiteral("Background isolate exited unexpectedly during startup"));
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Background isolate sent no ready record within 15s")));
}

// The central rule here is that two workers never run side by side: the alert comes at once, but
// the second launch waits until the first process has ended, however long that takes.
TEST_F(ProcMainTest, SilenceAfterStartUpReplacesTheWorkerOnlyOnceTheOldOneIsGone) {
  for (const bool ignoresSigterm : {false, true}) {
    SCOPED_TRACE(ignoresSigterm ? "ignoring SIGTERM" : "ending on SIGTERM");
    QJsonObject silent = answering(kSilentKnock);
    // In the second pass the old worker survives SIGTERM and closed input, which stretches the
    // replacement so that its middle can be observed.
    silent.insert(QStringLiteral("ignoreSigterm"), ignoresSigterm);
    silent.insert(QStringLiteral("ignoreInputClose"), ignoresSigterm);
    restart({silent, answering()});
    ASSERT_NO_FATAL_FAILURE(createAndInit());
    const qint64 firstPid = proc->workerProcessId();
    const qint64 startedAt = time.elapsedMs();

    // The periodic check ticks every 15 s and only sends the probe. No alert may appear yet,
    // because the worker still has its time to answer.
    time.advance(15s);  // the tick's probe
    EXPECT_TRUE(ui->alerts.isEmpty());
    time.advance(3s);  // the probe's limit
    // 15 s until the tick plus 3 s for the probe give 18000 ms. No virtual time may have been
    // needed beyond these two steps.
    EXPECT_EQ(time.elapsedMs() - startedAt, 18000);
    EXPECT_EQ(ui->alerts, QStringList({"Background service unresponsive, restarting..."}));
    EXPECT_EQ(ui->resets, 1);
    EXPECT_TRUE(
        logged(QStringLiteral("[MAIN] Isolate health check FAILED - isolate is unresponsive")));
    if (ignoresSigterm) {
      // Real time passes but virtual time stands still, so the kill is not due and the old process
      // lives on. A second launch now would mean two workers at once.
      QTest::qWait(500);
      EXPECT_EQ(launches.size(), 1) << "a new worker beside the old one";
      // A second re-creation asked meanwhile joins the running one.
      auto resumed = start(proc->appResumeDesktop());
      // The call must return at once and add no second alert, which shows that it started neither
      // a probe nor another replacement.
      EXPECT_TRUE(resumed->done);
      EXPECT_EQ(ui->alerts.size(), 1);
      time.advance(3s);  // the grace: killed
    }
    // Being connected is not enough: the KnockKnockResult with id 0 is the record from
    // startReCreate, so its arrival shows that the re-created worker has run its start list.
    ASSERT_TRUE(waitReal([&] {
      return proc->isConnected() && seenCount(QStringLiteral("KnockKnockResult"), 0) == 1;
    }));
    ASSERT_EQ(launches.size(), 2);
    EXPECT_TRUE(launches[1].isReCreate);
    // Recorded inside the launch callback, so it proves the order. Looking at the old pid only now
    // would also pass if it had ended after the new launch.
    EXPECT_TRUE(previousGoneAtLaunch[1]);
    EXPECT_TRUE(processGone(firstPid));
    // The timer is stopped during the replacement and runs again after it. Otherwise a tick could
    // judge the new worker before it is able to answer.
    EXPECT_FALSE(healthTimerAtLaunch[1]);
    EXPECT_TRUE(proc->healthCheckRunning());
    // The new worker answers the next probe: nothing more happens.
    time.advance(15s);
    // The first of the two results came from startReCreate, the second is the answer to this
    // probe.
    ASSERT_TRUE(waitReal([&] { return seenCount(QStringLiteral("KnockKnockResult")) == 2; }));
    // Passes the probe's 3 s limit to show that an answered probe does not trip it later.
    time.advance(3s);
    EXPECT_EQ(launches.size(), 2);
    EXPECT_EQ(ui->alerts.size(), 1);
  }
}

TEST_F(ProcMainTest, AFailingTickBeforeStartUpEndedOnlyStopsTheCheck) {
  scripts = {answering(kSilentKnock)};
  // With this flag false a failed probe must not lead to an alert or a new worker; the check
  // merely stops itself.
  ui->initialized = false;
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  // A single step covers both the tick at 15 s and the probe's limit 3 s later.
  time.advance(18s);
  EXPECT_FALSE(proc->healthCheckRunning());
  EXPECT_EQ(launches.size(), 1);
  EXPECT_TRUE(ui->alerts.isEmpty());
  // A check that stopped itself can be started again by the same call that ends a pause.
  proc->resumeHealthCheck();
  EXPECT_TRUE(proc->healthCheckRunning());
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Health check timer RESUMED")));
}

TEST_F(ProcMainTest, PauseAndResume) {
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  proc->pauseHealthCheck();
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Health check timer PAUSED")));
  // 45 s would hold three ticks of 15 s. The short real wait that follows leaves time for a reply
  // to come in, had a probe gone out.
  time.advance(45s);
  QTest::qWait(200);
  EXPECT_EQ(seenCount(QStringLiteral("KnockKnockResult")), 0) << "probed while paused";
  proc->resumeHealthCheck();
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Health check timer RESUMED")));
  // The answer must come from the child, so run() is used; the healthy worker is left in place and
  // only a log line is written.
  ASSERT_TRUE(run(proc->appResumeDesktop()).value);
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Desktop has focus also, isolate is healthy")));

  // A worker silent on resume is replaced after the 2 s probe.
  restart({answering(kSilentKnock), answering()});
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  proc->pauseHealthCheck();
  proc->resumeHealthCheck();
  auto resumed = start(proc->appResumeDesktop());
  // Leaves real time in which a worker that does answer would have been heard, so that the timeout
  // below is down to silence.
  QTest::qWait(200);
  // The probe on resume has a limit of 2 s, shorter than the 3 s of the periodic one. The resume
  // call ends as soon as the alert is raised, while the new worker appears later in real time.
  time.advance(2s);
  EXPECT_TRUE(resumed->done);
  EXPECT_EQ(ui->alerts, QStringList({"Background service unresponsive, restarting..."}));
  ASSERT_TRUE(waitReal([&] { return launches.size() == 2 && proc->isConnected(); }));
}

// Covers both ways close() can end: by the worker's CloseResult, or by its own 15 s limit. In
// both, the process must be gone when the call completes.
TEST_F(ProcMainTest, CloseWithAnAnsweringAndASilentWorker) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answering" : "silent");
    restart({answering(answers ? R"({"CloseCmd": [{"send": "CloseResult", "id": 0}]})" : "{}")});
    ASSERT_NO_FATAL_FAILURE(createAndInit());
    const qint64 pid = proc->workerProcessId();
    const qint64 startedAt = time.elapsedMs();
    auto first = start(proc->close());
    // Both calls must complete, yet the closing line may appear in the log just once, as counted
    // below.
    auto second = start(proc->close());  // joins the first
    if (!answers) {
      QTest::qWait(300);
      EXPECT_FALSE(first->done);
      time.advance(15s);
    }
    ASSERT_TRUE(waitReal([&] { return first->done && second->done; }));
    // An answering worker costs no virtual time at all, so 0 shows that the close did not rest on
    // a timer.
    EXPECT_EQ(time.elapsedMs() - startedAt, answers ? 0 : 15000);
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(Zlog::logList().filter(QStringLiteral("[MAIN] ProcBG closed")).size(), 1);
    // logged() is compared with the flag, so each pass also checks that the line of the other
    // outcome is absent.
    EXPECT_EQ(logged(QStringLiteral("[MAIN] Background service closed successfully")), answers);
    EXPECT_EQ(logged(QStringLiteral("[MAIN] close() timed out after 15s")), !answers);
    // Nothing is sent any more, and nothing is left waiting.
    EXPECT_EQ(run(proc->connectRelay(1)).error, QStringLiteral("Background service closed"));
    EXPECT_EQ(proc->pendingRequests(), 0);
    // Dropped here so that restart() finds no bridge and does not close it a second time.
    proc.reset();
  }
}

// Replies are matched by id, not by kind or order of arrival. The worker holds back two
// AddChannelCmd and answers the later one first, so handing replies out in turn would swap the
// results.
TEST_F(ProcMainTest, SameKindRequestsGetTheirOwnRepliesInReverse) {
  scripts = {answering(R"({"AddChannelCmd": [{"send": "AddChannelResult",
                                              "payload": {"dbid": "$id"}}]})")};
  // Makes the worker wait for two of these commands before it replies. The "$id" in the payload
  // becomes the id of the request being answered, so each result names its owner.
  scripts[0].insert(QStringLiteral("collect"), json(R"({"AddChannelCmd": 2})"));
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  auto first = start(proc->addChannel(ChannelData()));
  auto second = start(proc->addChannel(ChannelData()));
  ASSERT_TRUE(waitReal([&] { return first->done && second->done; }));
  // The first request has id 0 and must get 0, the second has id 1 and must get 1.
  EXPECT_EQ(first->value, 0);
  EXPECT_EQ(second->value, 1);
  // Makes sure that the replies really came in reverse; in the sending order the checks above
  // would prove little.
  EXPECT_LT(seen.indexOf(QStringLiteral("AddChannelResult#1")),
            seen.indexOf(QStringLiteral("AddChannelResult#0")));
}

TEST_F(ProcMainTest, AMiscErrorFailsTheRequestOfItsIdOnly) {
  // A reply without an "id" carries the id of the command it answers, so the first MiscError hits
  // its own request. The second one names -1, which no request has, and is followed by the regular
  // reply.
  scripts = {answering(R"({
      "RemoveChannelCmd": [{"send": "MiscError", "payload": {"error": "[RemoveChannelCmd] gone"}}],
      "SetDeveloperModeCmd": [{"send": "MiscError", "id": -1, "payload": {"error": "stray"}},
                              {"send": "SetDeveloperModeResult", "payload": {"success": true}}]})")};
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  const Ended<bool> removed = run(proc->deleteChannel(4, false, false));
  EXPECT_EQ(removed.error, QStringLiteral("[RemoveChannelCmd] gone"));
  EXPECT_EQ(proc->pendingRequests(), 0);
  // A MiscError of no waiting request is only logged.
  EXPECT_EQ(run(proc->setDeveloperMode(true)).value, true);
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Error from isolate: stray")));
  EXPECT_TRUE(proc->isConnected());
}

// Each row lets two requests wait, then takes the worker away in a different way. Both must fail
// with the text of that cause, no waiter may remain, and after every cause but a close a
// replacement must serve requests again.
TEST_F(ProcMainTest, WaitingRequestsFailAtOnceWhenTheWorkerGoes) {
  // The two empty lists keep connectRelay() and loadAttachments() waiting. The placeholder
  // receives the row's action, so that DisconnectRelayCmd can make the worker exit or write
  // garbage on demand.
  const char* trigger = R"({"DisconnectRelayCmd": [%1],
      "ConnectRelayCmd": [], "LoadAttachmentsMetaCmd": []})";
  const struct {
    const char* cause;
    QString action;  // what the worker does on DisconnectRelayCmd; empty: no trigger sent
    QString error;
  } rows[] = {
      {"re-creation", {}, "Background service restarting"},
      {"exit", R"({"exit": 0})", "Background isolate exited"},
      {"garbage", R"({"garbage": true})", "Background isolate port failed"},
      {"close", {}, "Background service closed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cause);
    // An empty action turns the placeholder into an empty list, which is still valid JSON.
    const QByteArray on = QString::fromLatin1(trigger).arg(row.action).toUtf8();
    QJsonObject first = answering(on.constData());
    // This row needs a worker that misses its probe, so the whole `on` object is replaced by one
    // that silences KnockKnockCmd too.
    if (QLatin1String(row.cause) == QLatin1String("re-creation")) {
      first.insert(QStringLiteral("on"), json(R"({"KnockKnockCmd": [], "ConnectRelayCmd": [],
                                                 "LoadAttachmentsMetaCmd": []})"));
    }
    // The second script answers ConnectRelayCmd, so the same request that failed with the old
    // worker can be seen to succeed with the new one. The close row never gets to it.
    restart({first, answering(R"({"ConnectRelayCmd": [{"send": "ConnectRelayResult",
                                                      "payload": {"success": true}}]})")});
    ASSERT_NO_FATAL_FAILURE(createAndInit());
    auto waiting = start(proc->connectRelay(1));
    auto meta = start(proc->loadAttachments(2, 1000));
    // Lets the commands reach the child before it is taken away; both requests must still be open
    // afterwards.
    QTest::qWait(200);
    EXPECT_FALSE(waiting->done);
    const QString cause = QString::fromLatin1(row.cause);
    std::shared_ptr<Ended<bool>> closing;
    if (cause == QLatin1String("re-creation")) {
      // 15 s to the tick and 3 s for the unanswered probe start the replacement, which fails the
      // waiting requests.
      time.advance(18s);
    } else if (cause == QLatin1String("close")) {
      closing = start(proc->close());
    } else {
      // Sent only as a trigger, so its result is dropped. It fails along with the others, which
      // the count of pending requests below confirms.
      start(proc->disconnectRelay(1));
    }
    // No virtual time is advanced here. In the close row this shows that the requests fail at once
    // and do not wait for the 15 s limit of close().
    ASSERT_TRUE(waitReal([&] { return waiting->done && meta->done; }));
    EXPECT_EQ(waiting->error, row.error);
    EXPECT_EQ(meta->error, row.error);
    // Losing the worker is not a failed load: no back-off is noted, so the same key may be asked
    // for again straight away. Only a reply that reports failure starts the back-off.
    EXPECT_FALSE(proc->attachmentMetaBackoffMs(2, 1000)) << "a failed load backs off";
    EXPECT_EQ(proc->pendingRequests(), 0);
    if (cause == QLatin1String("re-creation")) {
      ASSERT_TRUE(waitReal([&] { return proc->isConnected(); }));
      EXPECT_EQ(run(proc->connectRelay(1)).value, true);
    } else if (cause == QLatin1String("close")) {
      // The script has no reply to CloseCmd, so the close itself lasts until its limit.
      time.advance(15s);
      ASSERT_TRUE(waitReal([&] { return closing->done; }));
    } else {
      // No port until the next tick replaces the worker: fails at once, leaves no waiter.
      ASSERT_TRUE(waitReal([&] { return !proc->isConnected(); }));
      EXPECT_EQ(run(proc->connectRelay(1)).error,
                QStringLiteral("Background service not connected"));
      EXPECT_EQ(proc->pendingRequests(), 0);
      // Without a port the tick replaces the worker directly. No further 3 s are needed, since
      // there is nobody to probe.
      time.advance(15s);
      ASSERT_TRUE(waitReal([&] { return proc->isConnected(); }));
      EXPECT_EQ(run(proc->connectRelay(1)).value, true);
    }
  }
}

// A load is identified by its two arguments. Calls for the same pair share one request while it
// runs, and after each failure the pair is blocked for a time that doubles from 200 ms up to 3000
// ms.
TEST_F(ProcMainTest, MetadataLoadsAreSharedAndBackOffFrom200To3000) {
  scripts = {answering(R"({"LoadAttachmentsMetaCmd": [{"send": "LoadAttachmentsMetaResult",
                                                      "payload": {"success": false}}]})")};
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  auto a = start(proc->loadAttachments(2, 77));
  auto b = start(proc->loadAttachments(2, 77));
  ASSERT_TRUE(waitReal([&] { return a->done && b->done; }));
  // Two callers but a single reply: the second call joined the first and sent nothing.
  EXPECT_EQ(seenCount(QStringLiteral("LoadAttachmentsMetaResult")), 1);
  // The outer value says that the request completed, the inner one that there is no metadata. A
  // reply with success false therefore gives none and is not an error.
  EXPECT_TRUE(a->value && !*a->value);
  EXPECT_TRUE(b->value && !*b->value);
  EXPECT_EQ(proc->attachmentMetaBackoffMs(2, 77), 200);

  // Each pass waits out the current back-off, fails again and checks the next one. The first pass
  // waits 200 ms and ends at 400; after 1600 doubling would give 3200, which is capped at 3000 and
  // stays there.
  for (const qint64 expected : {400, 800, 1600, 3000, 3000}) {
    // Within the back-off: none at once, nothing sent.
    const int sent = seenCount(QStringLiteral("LoadAttachmentsMetaResult"));
    auto throttled = start(proc->loadAttachments(2, 77));
    // Done without any waiting, so the call is turned away on the spot; the unchanged count of
    // replies fits that.
    EXPECT_TRUE(throttled->done);
    EXPECT_EQ(seenCount(QStringLiteral("LoadAttachmentsMetaResult")), sent);
    // Advancing by exactly the back-off is enough, so a load is allowed again at the very end of
    // the interval.
    time.advance(std::chrono::milliseconds(*proc->attachmentMetaBackoffMs(2, 77)));
    ASSERT_TRUE(run(proc->loadAttachments(2, 77)).done);
    EXPECT_EQ(proc->attachmentMetaBackoffMs(2, 77), expected);
  }
  proc->resetAttachmentMetaLoadBackoff(2, 77);
  // After a reset the pair has no entry at all, which is different from a back-off of 0.
  EXPECT_FALSE(proc->attachmentMetaBackoffMs(2, 77));
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] loadAttachments throttled key=2:77 waitMs=200")));
}

// The ids come from one sequence shared by all commands, not one per kind: three thumbnail loads
// take 0, 1 and 2, and the settings command after them takes 3.
TEST_F(ProcMainTest, EveryCommandTakesTheNextIdOfOneCounter) {
  scripts = {answering(R"({
      "LoadAttachmentThumbnailCmd": [{"send": "LoadAttachmentThumbnailResult"}],
      "StoreUserSettingsCmd": [{"send": "StoreUserSettingsResult", "payload": {"success": true}}],
      "SetDisplayAliasCmd": [{"send": "SetDisplayAliasResult", "payload": {"success": true}}]})")};
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(run(proc->loadAttachmentThumbnail(1, "t")).value);
  EXPECT_EQ(run(proc->storeUserSettings({{"alertAnimation", 2}})).value, true);
  // The filter removes the start-up records, which also carry id 0 and would blur the sequence.
  EXPECT_EQ(seen.filter(QRegularExpression("^(LoadAttachmentThumbnail|StoreUserSettings)Result")),
            QStringList({"LoadAttachmentThumbnailResult#0", "LoadAttachmentThumbnailResult#1",
                         "LoadAttachmentThumbnailResult#2", "StoreUserSettingsResult#3"}));
  // The counter holds the next id to be given out, so after ids 0 to 3 it is 4.
  EXPECT_EQ(proc->requestCounter(), 4);
  // Without alias2 and alias the member's uuid goes out.
  EXPECT_EQ(run(proc->setDisplayAlias(3, " u-1 ", std::nullopt, std::nullopt)).value, true);
}

TEST_F(ProcMainTest, WithoutAPortRequestsFailAndLeaveNoWaiter) {
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  // The worker does not answer CloseCmd, so the close is driven over its 15 s limit. The bridge
  // object stays alive on purpose, to be called without a port.
  auto closed = start(proc->close());
  QTest::qWait(100);
  time.advance(15s);
  ASSERT_TRUE(waitReal([&] { return closed->done; }));
  EXPECT_EQ(run(proc->getRecentMessages(1)).error, QStringLiteral("Background service closed"));
  EXPECT_EQ(run(proc->loadAttachmentFile(1, "f")).error,
            QStringLiteral("Background service closed"));
  EXPECT_EQ(run(proc->setSharedChannelAccepted(true)).error,
            QStringLiteral("Background service closed"));
  EXPECT_EQ(proc->pendingRequests(), 0);
  // The calls refuse in different ways: those that wait for a reply fail with the closing text,
  // these two return false and log that they skipped, and storeAppSettings() throws directly from
  // the call.
  EXPECT_FALSE(proc->setActiveViewingChannels({1, 2}));
  EXPECT_TRUE(logged("[MAIN] setActiveViewingChannels() skipped - background isolate not ready"));
  EXPECT_FALSE(proc->viewChannel(-1));
  EXPECT_TRUE(logged("[MAIN] viewChannel() skipped - background isolate not ready"));
  EXPECT_THROW(proc->storeAppSettings({}), WorkerBridgeError);
  proc->cleanupTempAttachments();  // sends nothing, fails nothing
  // Shows that the start-up result is served from memory: it is still available after the close,
  // and the counter does not move because no command is sent.
  const qint64 counter = proc->requestCounter();
  EXPECT_EQ(run(proc->getIsoInitResult()).value.has_value(), true);  // the start-up's, kept
  EXPECT_EQ(proc->requestCounter(), counter);
  proc.reset();
}

// One table drives every row through a single worker: the command and reply names build the
// script, and the check calls the matching method and looks at what it made of the payload.
TEST_F(ProcMainTest, EveryRequestGetsWhatItsReplyCarries) {
  using Check = std::function<bool(ProcMain&)>;
  // Comparing the optional with true makes a failed request count as false, just like a reply that
  // reports no success.
  const auto ok = [this](QCoro::Task<bool> task) {
    const Ended<bool> e = run(std::move(task));
    return e.value == true;
  };
  const struct {
    const char* command;
    // A row whose payload is "{}" because its content is too large for the table gets its reply
    // further down, built from real objects.
    const char* reply;
    const char* payload;
    // Compared without its leading "[MAIN] " and, apart from the DebugCmd row, without "Background
    // service ", which the loop at the end puts in front.
    const char* logLine;  // none for the rows that log nothing
    Check check;
  } rows[] = {
      {"AddChannelCmd", "AddChannelResult", R"({"dbid": 9})", "addChannel: 9",
       [&](ProcMain& p) { return run(p.addChannel(ChannelData())).value == 9; }},
      {"UpdateChannelCmd", "UpdateChannelResult", R"({"success": true})", "updateChannel: true",
       [&](ProcMain& p) { return ok(p.updateChannel(1, {})); }},
      {"RemoveChannelCmd", "RemoveChannelResult", R"({"success": true})", "deleteChannel: true",
       [&](ProcMain& p) { return ok(p.deleteChannel(1, true, true)); }},
      {"SendMsgCmd", "SendMsgResult", R"({"success": true, "queued": true})",
       "sendMessage: true, localSerial=null, queued=true",
       [&](ProcMain& p) {
         // The reply carries no localSerial, which is why the expected line shows null for it.
         const auto ack = run(p.sendMessageWithAck(SendMsgData()));
         return ack.value && ack.value->success && ack.value->queued;
       }},
      {"SendReactionCmd", "SendReactionResult", R"({"success": true})", "sendReactionCmd: true",
       [&](ProcMain& p) { return ok(p.sendReactionCmd(SendReactionCmd())); }},
      {"AddRelayOnlyCmd", "AddRelayOnlyResult", R"({"dbid": 4})", "addRelayOnly: 4",
       [&](ProcMain& p) { return run(p.addRelayOnly(RelayData())).value == 4; }},
      {"AddRelayAddPoolsCmd", "AddRelayAddPoolsResult", R"({"dbid": 5})", "addRelayAddToPools: 5",
       [&](ProcMain& p) { return run(p.addRelayAddToPools(RelayData(), {1})).value == 5; }},
      {"SetRelayActiveCmd", "SetRelayActiveResult", R"({"success": true})", "setRelayActive: true",
       [&](ProcMain& p) { return ok(p.setRelayActive(1, true)); }},
      {"ConnectRelayCmd", "ConnectRelayResult", R"({"success": true})", "connectRelay: true",
       [&](ProcMain& p) { return ok(p.connectRelay(1)); }},
      {"DisconnectRelayCmd", "DisconnectRelayResult", R"({"success": true})",
       "disconnectRelay: true", [&](ProcMain& p) { return ok(p.disconnectRelay(1)); }},
      {"AddRelayPoolCmd", "AddRelayPoolResult", "{}", "addRelayPool: true",
       [&](ProcMain& p) {
         const auto pool = run(p.addRelayPool(RelayPoolData()));
         // The outer value says the request completed, the inner one that a pool came back. Number
         // 4 and the name "pool" are those of the stored pool built below.
         return pool.value && *pool.value && !(*pool.value)->isConnected &&
                (*pool.value)->relayPoolData->dbid == 4 &&
                (*pool.value)->relayPoolData->name == "pool";
       }},
      {"UpdateRelayPoolCmd", "UpdateRelayPoolResult", R"({"success": true})",
       "updateRelayPool: true",
       [&](ProcMain& p) { return ok(p.updateRelayPool(RelayPoolData())); }},
      {"SetDeveloperModeCmd", "SetDeveloperModeResult", R"({"success": true})",
       "setDeveloperMode: true", [&](ProcMain& p) { return ok(p.setDeveloperMode(true)); }},
      {"ResetAppCmd", "ResetAppResult", R"({"success": true})",
       "ResetAppResult: ", [&](ProcMain& p) { return ok(p.resetApp()); }},
      {"DebugCmd", "DebugResult", R"({"success": true, "text": "ok"})", "DebugCmd result: ok",
       [&](ProcMain& p) { return ok(p.debugCommands({})); }},
      {"SaveChatProfileCmd", "SaveChatProfileResult", R"({"success": true})",
       "saveChatProfile: true",
       [&](ProcMain& p) { return ok(p.saveChatProfile(ChatProfileData())); }},
      {"GetChatProfilesCmd", "GetChatProfilesResult", R"({"profiles": []})", "getChatProfiles: 0",
       [&](ProcMain& p) { return run(p.getUserChatProfiles()).value.has_value(); }},
      {"DeleteChatProfileCmd", "DeleteChatProfileResult", R"({"success": true})",
       "deleteChatProfile: true", [&](ProcMain& p) { return ok(p.deleteChatProfile("x")); }},
      {"ClearChannelMessagesCmd", "ClearChannelMessagesResult",
       R"({"success": true, "deletedMessages": 3})", "clearChannelMessages: success=true",
       [&](ProcMain& p) {
         const auto r = run(p.clearChannelMessages(1, false));
         return r.value && r.value->deletedMessages == 3;
       }},
      {"ReloadChannelMessagesCmd", "ReloadChannelMessagesResult", R"({"success": true})",
       "reloadChannelMessages: true", [&](ProcMain& p) { return ok(p.reloadChannelMessages(1)); }},
      {"UpdateChannelLifecycleCmd", "UpdateChannelLifecycleResult",
       R"({"success": true, "deletedCount": 2})", "updateChannelLifecycle: true, deleted: 2",
       [&](ProcMain& p) {
         const auto r = run(p.updateChannelLifecycle(1, 7));
         return r.value && r.value->deletedCount == 2;
       }},
      {"GetRecentMessagesCmd", "GetRecentMessagesResult", R"({"msgMaps": [{}]})", nullptr,
       [&](ProcMain& p) {
         const auto r = run(p.getRecentMessages(1));
         return r.value && r.value->msgMaps.size() == 1;
       }},
      {"GetPrevMessagesCmd", "GetPrevMessagesResult", "{}", nullptr,
       [&](ProcMain& p) {
         const auto r = run(p.getPrevMsgs(1, 20));
         // The page keeps the order in which the worker wrote it, newer message first. The checks
         // on the second entry cover its type and its time in milliseconds.
         return r.value && r.value->size() == 2 && (*r.value)[0]->me &&
                (*r.value)[0]->msgData.content == "newer" && !(*r.value)[1]->me &&
                (*r.value)[1]->msgData.type == MsgType::reaction &&
                (*r.value)[1]->timestampMs() == 1'700'000'000'000;
       }},
      {"SetDisplayAliasCmd", "SetDisplayAliasResult", R"({"success": true})", nullptr,
       [&](ProcMain& p) { return ok(p.setDisplayAlias(1, "u", "a", std::nullopt)); }},
      {"ShareChannelCmd", "ShareChannelResult", R"({"success": true})",
       "shareChannel: success=true, error=",
       [&](ProcMain& p) {
         const auto r = run(p.shareChannel(1, "code", 0, 60));
         return r.value && std::get<0>(*r.value);
       }},
      {"GetChannelDetailsCmd", "GetChannelDetailsResult", R"({"success": true})", nullptr,
       [&](ProcMain& p) {
         const auto r = run(p.getChannelDetails(1));
         return r.value && r.value->success;
       }},
      {"GetSharedChannelCmd", "GetSharedChannelResult", "{}", "getSharedChannel: result=",
       [&](ProcMain& p) {
         const auto r = run(p.getSharedChannel("code"));
         // The number 3 in the reply is turned into someDuplicates, and the channel must come back
         // with its one member found by uuid.
         return r.value && r.value->result == SharePkgResult::someDuplicates &&
                r.value->channel && r.value->channel->name() == "offered" &&
                r.value->channel->othersMap.contains("peer-uuid");
       }},
      {"SendAttachmentsCmd", "SendAttachmentsResult", R"({"success": true, "attachmentKey": 12})",
       "sendAttachments: success=true, key=12",
       [&](ProcMain& p) {
         const auto r = run(p.sendAttachments(1, {}, 0, 0, 0, {}, {}, {}, false, {}));
         return r.value && std::get<1>(*r.value) == 12;
       }},
      {"LoadAttachmentFileCmd", "LoadAttachmentFileResult", R"({"success": false})",
       "loadAttachmentFile: id=",
       [&](ProcMain& p) {
         const auto r = run(p.loadAttachmentFile(1, "f"));
         // A reply without success still completes the request; it only holds no file.
         return r.value && !*r.value;
       }},
      {"PrepareAttachmentsCmd", "PrepareAttachmentsResult",
       R"({"success": true, "packageId": "p", "items": [{}]})",
       "prepareAttachments: success=true, package=p, items=1",
       [&](ProcMain& p) {
         const auto r = run(p.prepareAttachments(1, "p", {}, 0, 0, {}, true));
         return r.value && std::get<2>(*r.value).size() == 1;
       }},
      {"RemovePreparedAttachmentCmd", "RemovePreparedAttachmentResult", R"({"success": true})",
       "removePreparedAttachment: success=true",
       [&](ProcMain& p) {
         const auto r = run(p.removePreparedAttachment(1, "p", "s"));
         // This method gives back an error text, so an empty inner value stands for success.
         return r.value && !*r.value;
       }},
      {"ExportAttachmentToTempCmd", "ExportAttachmentToTempResult",
       R"({"success": true, "path": "/tmp/x"})", "exportAttachmentToTemp: id=",
       [&](ProcMain& p) { return run(p.exportAttachmentToTemp(1, "f", "n", {})).value == "/tmp/x"; }},
      {"DeleteAttachmentMessageCmd", "DeleteAttachmentMessageResult", R"({"success": true})",
       "deleteAttachmentMessage: success=true",
       [&](ProcMain& p) {
         const auto r = run(p.deleteAttachmentMessage(1, 2, 3, std::nullopt));
         return r.value && std::get<0>(*r.value);
       }},
      {"RetryAttachmentTransferCmd", "RetryAttachmentTransferResult",
       R"({"success": false, "error": "offline"})", "retryAttachmentTransfer: success=false",
       [&](ProcMain& p) {
         const auto r = run(p.retryAttachmentTransfer(1, 2, std::nullopt));
         return r.value && std::get<1>(*r.value) == "offline";
       }},
  };
  QJsonObject on;
  for (const auto& row : rows) {
    // Turns each row into a single reply that takes over the id of its command.
    on.insert(QString::fromLatin1(row.command),
              QJsonArray{QJsonObject{{"send", QString::fromLatin1(row.reply)},
                                     {"payload", json(row.payload)}}});
  }
  // The maps the worker writes: a channel, a stored pool and a page of two messages.
  ChannelData offered;
  // The larger replies are written with the toMap() of the same classes that read them, so these
  // rows check the way there and back without fixing key names here.
  offered.name = QStringLiteral("offered");
  offered.others = {std::make_shared<SomebodyData>()};
  offered.others[0]->uuid = QStringLiteral("peer-uuid");
  auto stored = std::make_shared<RelayPoolData>(RelayPoolData::blank(QStringLiteral("pool")));
  stored->dbid = 4;
  // insert() replaces the entry the loop made for the same command. It must therefore come after
  // the loop, or the row's empty payload would win.
  on.insert(QStringLiteral("AddRelayPoolCmd"),
            QJsonArray{QJsonObject{
                {"send", "AddRelayPoolResult"},
                {"payload", QJsonObject{{"success", true},
                                        {"relayPoolUI", QJsonObject::fromVariantMap(
                                                            RelayPoolUI(stored).toMap())}}}}});
  // One millisecond later than the other message, so that a loss of precision in the timestamp
  // would show.
  MsgDataUI newer(MsgData(QStringLiteral("newer"), MsgType::text, QStringLiteral("me-uuid"),
                          QDateTime::fromMSecsSinceEpoch(1'700'000'000'001)));
  newer.me = true;
  // Its `me` flag is left alone, and the row expects it to read as false.
  const MsgDataUI older(MsgData(QStringLiteral("+1"), MsgType::reaction,
                                QStringLiteral("peer-uuid"),
                                QDateTime::fromMSecsSinceEpoch(1'700'000'000'000)));
  on.insert(
      QStringLiteral("GetPrevMessagesCmd"),
      QJsonArray{QJsonObject{
          {"send", "GetPrevMessagesResult"},
          {"payload",
           QJsonObject{{"msgMaps", QJsonArray{QJsonObject::fromVariantMap(newer.toMap()),
                                              QJsonObject::fromVariantMap(older.toMap())}}}}}});
  on.insert(
      QStringLiteral("GetSharedChannelCmd"),
      QJsonArray{QJsonObject{
          {"send", "GetSharedChannelResult"},
          {"payload", QJsonObject{{"result", 3},
                                  {"channel", QJsonObject::fromVariantMap(offered.toMap())}}}}});
  scripts = {answering()};
  // Replaces the `on` object of answering() as a whole while keeping its start lists.
  scripts[0].insert(QStringLiteral("on"), on);
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_TRUE(row.check(*proc));
    if (row.logLine) {
      // The debug line has no service prefix: the loop looks for "[MAIN] DebugCmd result: ok"
      // there, but for "[MAIN] Background service addChannel: 9" in the first row.
      EXPECT_TRUE(logged(QStringLiteral("[MAIN] ") +
                         (QString::fromLatin1(row.logLine).startsWith("DebugCmd")
                              ? QString()
                              : QStringLiteral("Background service ")) +
                         QString::fromLatin1(row.logLine)))
          << row.logLine;
    }
  }
  EXPECT_EQ(proc->pendingRequests(), 0);
  // Each reply found its waiting request, so the line about a reply without one must not appear in
  // the whole run.
  EXPECT_FALSE(logged(QStringLiteral("[MAIN] No request waits")));
}

// The start list sends records nobody asked for, to reach the dispatcher directly, and the `on`
// list covers replies that are incomplete or report failure. The first half checks calls and log
// lines, the second what the requests give.
TEST_F(ProcMainTest, EveryDispatcherRow) {
  // Ids from 990 belong to no request, so these replies can be logged but not delivered. Of the
  // two UISendMsgCmd records, the first has no msgData and must be dropped, while the second can
  // be read.
  scripts = {json(R"({"start": [
      {"send": "IsoInitResult"},
      {"send": "UISendMsgCmd", "payload": {"data": {"channelDbid": 3, "msgMap": {"me": true}}}},
      {"send": "UISendMsgCmd", "payload": {"data": {"channelDbid": 3, "msgMap": {"msgData":
       {"userUuid": "u1", "content": "hi", "type": "text", "timestamp": 1700000000000}}}}},
      {"send": "UINewMsgCountCmd"}, {"send": "UISentStatusCmd"},
      {"send": "UITotalMsgCountCmd"}, {"send": "UIRelaySyncStartCmd"},
      {"send": "UIRelaySyncDoneCmd"}, {"send": "UISomebodyAliasUpdateCmd"},
      {"send": "UIChannelReactionCmd"}, {"send": "UIAttachmentProgressCmd"},
      {"send": "UIAttachmentReceivedCmd"}, {"send": "UIClearChannelMessagesCmd"},
      {"send": "UIChannelReadOnlyCmd"}, {"send": "RelayConnectionStateResult"},
      {"send": "IsoRelayState"}, {"send": "UIForceRefreshFCMTokenCmd", "payload": {"relayDbid": 5}},
      {"send": "NoSuchRecord", "payload": {"inviteCode": "secret-invite-code"}},
      {"send": "SendMsgResult", "id": 990, "payload": {"success": true, "localSerial": 7}},
      {"send": "ClearChannelMessagesResult", "id": 991, "payload": {"success": true,
       "deletedMessages": 1, "deletedReactions": 2, "deletedAttachmentMeta": 3,
       "deletedAttachmentFiles": 4, "deletedRatchetStates": 5, "deletedQueuedOutgoing": 6,
       "deletedPendingIncoming": 7, "resetUnreadCount": true}},
      {"send": "UpdateChannelLifecycleResult", "id": 992, "payload": {"success": true,
       "deletedCount": 4}},
      {"send": "ResetAppResult", "id": 993},
      {"send": "DebugResult", "id": 994, "payload": {"text": "ratchets listed"}},
      {"send": "GetChatProfilesResult", "id": 995, "payload": {"profiles": [{}, {}]}},
      {"send": "ShareChannelResult", "id": 996, "payload": {"error": "expired"}},
      {"send": "PrepareAttachmentsResult", "id": 997, "payload": {"success": true,
       "packageId": "p1"}},
      {"send": "AddRelayPoolResult", "id": 998},
      {"send": "StoreSettingsResult"}, {"send": "ViewChannelResult", "payload": {"success": true}},
      {"send": "SetActiveViewingChannelsResult", "payload": {"success": true}}],
    "on": {
      "KnockKnockCmd": [{"send": "KnockKnockResult", "payload": {"success": false}}],
      "SetSharedChannelConfirmationCmd": [{"send": "IsoSharePkgResult", "id": 0}],
      "GetSharedChannelCmd": [{"send": "GetSharedChannelResult",
                               "payload": {"result": 0, "channel": {"dbid": "three"}}}],
      "AddRelayPoolCmd": [{"send": "AddRelayPoolResult", "payload": {"success": false}}],
      "GetPrevMessagesCmd": [{"send": "GetPrevMessagesResult",
                              "payload": {"msgMaps": [{"me": true}]}}],
      "RemovePreparedAttachmentCmd": [{"send": "RemovePreparedAttachmentResult"}],
      "DisposePreparedPackageCmd": [{"send": "DisposePreparedPackageResult",
                                     "payload": {"error": "gone"}}],
      "CancelAttachmentTransferCmd": [{"send": "CancelAttachmentTransferResult"}],
      "LoadAttachmentsMetaCmd": [{"send": "LoadAttachmentsMetaResult",
                                  "payload": {"success": true}}]}})")};
  // Fills the log up to its cap beforehand, so that every later line has to push an old one out.
  for (int i = 0; i < Zlog::kLogListCap; ++i) Zlog::appendToLogList(QStringLiteral("old"));
  ASSERT_NO_FATAL_FAILURE(createAndInit());
  // The last record of the start list marks that all before it have been read. The token refresh
  // is awaited separately by its own counter.
  ASSERT_TRUE(waitReal([&] {
    return ui->fcmRefreshes == 1 &&
           seen.contains(QStringLiteral("SetActiveViewingChannelsResult#0"));
  }));

  // The calls follow the order of the script. inMessageProc appears once for two records because
  // the unreadable one never reaches it, and the token refresh is counted in fcmRefreshes instead.
  EXPECT_EQ(ui->calls, QStringList({"inMessageProc", "procNewMsgCount", "procSentStatus",
                                    "procTotalMsgCount", "procRelaySyncStart", "procRelaySyncDone",
                                    "procSomebodyAliasUpdate", "procUIChannelReaction",
                                    "procUIAttachmentProgress", "procUIAttachmentReceived",
                                    "procClearChannelMessagesCmd", "procChannelReadOnlyCmd",
                                    "procRelayConnectionState", "procIsoRelayState"}));
  const char* const lines[] = {
      "[MAIN] FCM_ERROR received from relay dbid: 5 - checking if refresh needed",
      "[MAIN] FCM token force refresh triggered by relay dbid: 5",
      "[MAIN] FCM token refresh failed or not supported on this platform",
      "[MAIN] Unknown message: NoSuchRecord (type: IsoEnvelope, ",
      "[MAIN] Background service sendMessage: true, localSerial=7, queued=false",
      "[MAIN] Background service clearChannelMessages: success=true, messages=1, reactions=2, "
      "attachmentMeta=3, attachmentFiles=4, ratchet=5, queuedOut=6, pendingIn=7, "
      "resetUnread=true",
      "[MAIN] Background service updateChannelLifecycle: true, deleted: 4",
      "[MAIN] Background service ResetAppResult: 993",
      "[MAIN] DebugCmd result: ratchets listed",
      "[MAIN] Background service getChatProfiles: 2",
      "[MAIN] Background service shareChannel: success=false, error=expired",
      "[MAIN] Background service prepareAttachments: success=true, package=p1, items=0",
      "[MAIN] Background service addRelayPool: false",
      "[MAIN] No request waits for AddRelayPoolResult",
      "[MAIN] Background service storeSettings: success (default)",
      "[MAIN] Background service viewChannel: true",
      "[MAIN] Background service setActiveViewingChannels: true",
      "[MAIN] UISendMsgCmd: unreadable message dropped, channelDbid: 3: ",
  };
  // Each line is looked up on its own, so the order of this array has no meaning.
  for (const char* line : lines) EXPECT_TRUE(logged(QString::fromUtf8(line))) << line;
  // The payload of an unknown record must stay out of the log, as it may hold an invite code; only
  // its name and type are written.
  EXPECT_FALSE(logged(QStringLiteral("secret-invite-code")));
  // Still exactly at the cap after all the new lines, so old entries were dropped and the new ones
  // found above were kept.
  EXPECT_EQ(Zlog::logList().size(), Zlog::kLogListCap);

  // Replies turned into what their requests give.
  const auto pool = run(proc->addRelayPool(RelayPoolData()));
  ASSERT_TRUE(pool.value);
  EXPECT_FALSE(*pool.value) << "a reply that is not ok gives none";
  // The reply has neither a success flag nor an error, so the method supplies its own text. The
  // next call shows the other case, where the worker's text "gone" is passed on unchanged.
  EXPECT_EQ(run(proc->removePreparedAttachment(1, "p", "s")).value,
            std::optional<QString>("Remove prepared attachment failed"));
  EXPECT_EQ(run(proc->disposePreparedPackage(1, "p")).value, std::optional<QString>("gone"));
  EXPECT_EQ(run(proc->cancelAttachmentTransfer(1, "t")).value,
            std::optional<QString>("Cancel failed"));
  const auto meta = run(proc->loadAttachments(1, 5));
  ASSERT_TRUE(meta.value);
  EXPECT_FALSE(*meta.value) << "success without a map gives none";
  const auto page = run(proc->getPrevMsgs(1, 20));
  // The only entry has `me` but no msgData. The request fails with an error instead of returning a
  // page from which a message is missing.
  EXPECT_FALSE(page.value) << "a message that cannot be read fails the page";
  EXPECT_FALSE(page.error.isEmpty());
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] ERR processing GetPrevMessagesResult")));
  const auto shared = run(proc->getSharedChannel("code"));
  // The channel's dbid is a string where a number is needed, so reading it fails and the error
  // reaches the caller as well as the log.
  EXPECT_FALSE(shared.error.isEmpty());
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] ERR processing GetSharedChannelResult: ")));
  // A declined share: the store gets the empty record, the request completes.
  const auto declined = run(proc->setSharedChannelAccepted(false));
  // The scripted reply names id 0, which the first request of this run had already used. The call
  // completes all the same, so this record is not matched by the id of its request.
  ASSERT_TRUE(declined.value);
  EXPECT_FALSE(*declined.value) << "an empty result holds no chat space";
  ASSERT_EQ(ui->sharePackages.size(), 1);
  EXPECT_FALSE(ui->sharePackages[0].relayPoolUI);
  // A KnockKnockResult whose flag is false still says the worker lives.
  proc->pauseHealthCheck();
  proc->resumeHealthCheck();
  ASSERT_TRUE(run(proc->appResumeDesktop()).value);
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Desktop has focus also, isolate is healthy")));
}

}  // namespace
}  // namespace tzm
