/*
 * Runs the worker process over its whole life: start, probing, replacement and shutdown. create()
 * and _reCreateIsolate() both go through _createIsolate(), which waits for retired workers to end,
 * launches a host and waits for its ready record. A worker that exits, breaks its port, stays
 * silent or is closed is dropped through _detachHost(), which hands the process to _retire() and
 * fails whoever waits. Waiting is done on OneShot slots kept in members, so a coroutine copies a
 * slot before it suspends, as the member may be replaced or emptied meanwhile.
 */
#include "tessamir/proc/proc_main.h"

#include <QCoreApplication>
#include <cstdio>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/exceptionz/error_text.h"

namespace tzm {

namespace {

const QString kExitedDuringStartup =
    QStringLiteral("Background isolate exited unexpectedly during startup");
const QString kCrashedPrefix = QStringLiteral("Background isolate crashed: ");

}  // namespace

LoggerPtr ProcMain::log() {
  return Zlog::log();
}

ProcMain::ProcMain(QString dataDir, ProcMainOptions options)
    : _dataDir(std::move(dataDir)),
      _options(std::move(options)),
      _ui(_options.ui ? _options.ui : std::make_shared<ProcMainUi>()) {
  _buildRoutes();
}

ProcMain::~ProcMain() {
  // Coroutines still waiting here are not resumed: they would find this bridge gone. The host's
  // own destructor kills and reaps a worker that still runs.
  if (_host) QObject::disconnect(_host.get(), nullptr, nullptr, nullptr);
}

QCoro::Task<std::shared_ptr<ProcMain>> ProcMain::create(QString dataDir, ProcMainOptions options) {
  // The object must already be owned by a shared_ptr here, because _createIsolate() calls
  // shared_from_this(). If the start throws, this last reference goes and the bridge with it.
  std::shared_ptr<ProcMain> proc(new ProcMain(std::move(dataDir), std::move(options)));
  co_await proc->_createIsolate(false);
  co_return proc;
}

QCoro::Task<std::shared_ptr<WorkerBridge>> ProcMain::createBridge(QString dataDir,
                                                                  int testShareRelayPort) {
  ProcMainOptions options;
  options.testShareRelayPort = testShareRelayPort;
  co_return co_await create(std::move(dataDir), std::move(options));
}

qint64 ProcMain::workerProcessId() const {
  return _host ? _host->processId() : 0;
}

void ProcMain::_startDetached(QCoro::Task<> task, const char* what) {
  // The text is copied into the handler, which may run long after the caller has returned.
  startGuarded(std::move(task), [what = QString::fromLatin1(what)](std::exception_ptr e) {
    log()->error(QStringLiteral("[MAIN] ERR in ") + what + QStringLiteral(": ") + errorText(e));
  });
}

// ----- starting and ending workers

QCoro::Task<> ProcMain::_createIsolate(bool isReCreate) {
  // Holds the bridge alive across the waits below, even if the caller drops its own reference.
  std::shared_ptr<ProcMain> keep = shared_from_this();
  log()->warning(QStringLiteral("[MAIN] Creating new isolate"));
  _port = nullptr;
  _stopHealthCheckTimer();
  // Does nothing on a first start, when there is no host yet. On a replacement it puts a still
  // running worker into _endingWorkers, which the loop below waits for.
  _detachHost(QStringLiteral("Background service restarting"));
  // Never two workers on one data directory: the old one has to be gone first.
  for (const OneShot<bool>& ending : QList<OneShot<bool>>(_endingWorkers)) co_await ending;
  // close() may have run during the wait above; without this check a new worker would start after
  // the close.
  if (_closed) throw WorkerBridgeError(QStringLiteral("Background service closed"));

  // A replacement keeps the slot of the first start, already settled by then, so
  // getIsoInitResult() goes on giving that first outcome.
  if (!isReCreate) _initSlot = OneShot<std::variant<IsoInitResult, QString>>();
  OneShot<bool> ready;
  // The member and the local copy share one state. _detachHost() empties the member before setting
  // false, so the wait below needs the copy.
  _sendPortSlot = ready;
  _lastEndText = kExitedDuringStartup;
  _launch(isReCreate);
  // False comes from _detachHost(). The handlers that call it for a lost worker set _lastEndText
  // first, so the error names that cause.
  if (!co_await ready) throw WorkerBridgeError(_lastEndText);
  if (_closed) throw WorkerBridgeError(QStringLiteral("Background service closed"));
  _startHealthCheckTimer();
}

IsoHost* ProcMain::_launch(bool isReCreate) {
  // Deleted later: a host may be let go inside one of its own signals.
  _host = std::shared_ptr<IsoHost>(new IsoHost(), [](IsoHost* h) { h->deleteLater(); });
  IsoHost* host = _host.get();
  const BgWorkerArgs args{_dataDir, isReCreate, _options.testKeyFolder,
                          _options.testShareRelayPort};
  IsoHost::Options options{.program = _options.program.isEmpty()
                                          ? QCoreApplication::applicationFilePath()
                                          : _options.program,
                           .args = args,
                           .keepRecords = false};
  if (_options.arguments) options.arguments = _options.arguments(args);

  // The host is also the context object, and each handler passes it on, so a signal from a host
  // that is no longer current can be told apart and ignored.
  QObject::connect(host, &IsoHost::recordReceived, host,
                   [this, host](const IsoEnvelope& record) { _onRecord(host, record); });
  QObject::connect(host, &IsoHost::workerEnded, host,
                   [this, host](IsoHost::Exit exit) { _onWorkerEnded(host, exit); });
  QObject::connect(host, &IsoHost::portFailed, host,
                   [this, host](const QString& error) { _onPortFailed(host, error); });
  // The worker's standard error joins ours.
  QObject::connect(host, &IsoHost::stderrLine, host, [](const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  });
  // The callback's host pointer is only compared with the current one, not dereferenced, so it
  // does no harm if that host is already gone.
  _readyTimer =
      UiRuntime::timers().start(kReadyLimit, UiTimers::once, [this, host] { _onReadyLimit(host); });
  host->launch(options);
  return host;
}

void ProcMain::_onRecord(IsoHost* host, const IsoEnvelope& record) {
  if (host != _host.get()) return;
  if (_options.onRecord) _options.onRecord(record);
  _isoMsgRcv(record);
}

// Picks the failure text, then detaches. Exit code 3 gives "Background isolate crashed: the worker
// process exited with code 3"; code 0 without a crash gives the plain start-up text and no error
// notice. The text must be set before _detachHost(), which wakes a waiting _createIsolate() that
// throws it.
void ProcMain::_onWorkerEnded(IsoHost* host, IsoHost::Exit exit) {
  if (host != _host.get()) return;
  QString error;
  if (exit.failedToStart) {
    error = QStringLiteral("the worker process could not be started");
  } else if (exit.crashed) {
    error = QStringLiteral("the worker process was killed by signal %1").arg(exit.exitCode);
  } else if (exit.exitCode != 0) {
    error = QStringLiteral("the worker process exited with code %1").arg(exit.exitCode);
  }
  if (!error.isEmpty()) {
    _lastEndText = kCrashedPrefix + error;
    _isoErrorNotice({error});
  } else {
    _lastEndText = kExitedDuringStartup;
  }
  _isoExit();
  _detachHost(QStringLiteral("Background isolate exited"));
}

// The process itself may still be running when its port breaks; _detachHost() then has _retire()
// end it.
void ProcMain::_onPortFailed(IsoHost* host, const QString& error) {
  if (host != _host.get()) return;
  _isoError(QStringLiteral("worker port closed: ") + error);
  _lastEndText = kExitedDuringStartup;
  _isoExit();
  _detachHost(QStringLiteral("Background isolate port failed"));
}

void ProcMain::_onReadyLimit(IsoHost* host) {
  // A known port means the ready record came in time, so the limit no longer matters.
  if (host != _host.get() || _port) return;
  log()->error(QStringLiteral("[MAIN] Background isolate sent no ready record within 15s"));
  _lastEndText = kExitedDuringStartup;
  _isoExit();
  _detachHost(QStringLiteral("Background isolate not ready"));
}

// Lets go of the current worker; a second call finds no host and returns. The order matters:
// signals are cut first, _host and _port are cleared and the old process is listed as ending, and
// only then are waiters failed, so that one that resumes finds no stale worker and a new start
// waits for the old one.
void ProcMain::_detachHost(const QString& cause) {
  if (!_host) return;
  QObject::disconnect(_host.get(), nullptr, nullptr, nullptr);
  std::shared_ptr<IsoHost> old = std::exchange(_host, nullptr);
  _port = nullptr;
  _readyTimer.reset();
  _isoDone();
  _retire(old);
  _failAllPending(cause);
  // Emptied before it is set, so a start made by the resumed waiter can store its own slot without
  // losing it here.
  if (_sendPortSlot) std::exchange(_sendPortSlot, std::nullopt)->set(false);
}

void ProcMain::_retire(std::shared_ptr<IsoHost> host) {
  if (!host->isRunning()) return;
  OneShot<bool> ended;
  // From here on _createIsolate() and _closeSteps() wait for this worker too.
  _endingWorkers.append(ended);
  // Forgotten once ended; the weak reference lets the bridge go first.
  ended.then([weak = weak_from_this(), ended](bool) {
    if (std::shared_ptr<ProcMain> self = weak.lock()) {
      self->_endingWorkers.removeIf([&](const OneShot<bool>& e) { return e.isSet(); });
    }
  });
  startGuarded(_endWorker(std::move(host), ended), [ended](std::exception_ptr e) {
    log()->error(QStringLiteral("[MAIN] ERR ending a worker: ") + errorText(e));
    // Set on failure as well, or those waiting for this worker would wait forever. They look only
    // at completion, not at the value.
    ended.set(false);
  });
}

// Static and holding the host by value, so the ending runs on even when the bridge is destroyed.
// The connection below survives because _detachHost() cut the old ones before calling _retire().
QCoro::Task<> ProcMain::_endWorker(std::shared_ptr<IsoHost> host, OneShot<bool> ended) {
  QObject::connect(host.get(), &IsoHost::workerEnded, host.get(),
                   [ended](IsoHost::Exit) { ended.set(true); });
  // Checked after connecting, so an exit just before the connection is not missed.
  if (!host->isRunning()) {
    ended.set(true);
    co_return;
  }
  host->closeInput();
  host->terminate();
  if (!co_await uiWaitFor(ended, kEndGrace)) {
    log()->warning(QStringLiteral("[MAIN] Background isolate did not end within 3s: killing it"));
    host->kill();
    // No limit here: the worker counts as gone only once its end is reported, even after a kill.
    co_await ended;
  }
}

void ProcMain::_failAllPending(const QString& cause) {
  // Both are taken out of the members first, because a resumed waiter may send a new request and
  // change _pending during the loop.
  QHash<qint64, Pending> pending = std::exchange(_pending, {});
  std::optional<OneShot<Outcome>> share = std::exchange(_shareWaiter, std::nullopt);
  for (const Pending& p : pending) p.done.set({std::nullopt, cause, {}});
  if (share) share->set({std::nullopt, cause, {}});
  // A fresh slot takes the old one's place, so later probes do not see this worker's false.
  std::exchange(_knockSlot, OneShot<bool>()).set(false);
  // An outcome already stored is kept; only a start-up still being waited for fails with the
  // cause.
  if (_initSlot && !_initSlot->isSet()) _initSlot->set(cause);
}

// ----- start-up wait, probes, health check

QCoro::Task<IsoInitResult> ProcMain::getIsoInitResult() {
  if (!_initSlot) throw WorkerBridgeError(QStringLiteral("No start-up of the worker to wait for"));
  const OneShot<std::variant<IsoInitResult, QString>> slot = *_initSlot;
  const std::variant<IsoInitResult, QString> outcome = co_await slot;
  // Only logged: a stored result is still handed out when the worker has gone since.
  if (!_port) {
    log()->error(
        QStringLiteral("[MAIN] Background service not initialized (_backgroundSendPort is null)"));
  }
  if (const QString* error = std::get_if<QString>(&outcome)) throw WorkerBridgeError(*error);
  co_return std::get<IsoInitResult>(outcome);
}

// Sends no probe itself; it shares _knockSlot with the probes, so an answer to one of them
// completes it too.
QCoro::Task<> ProcMain::waitIsoReady() {
  const OneShot<bool> slot = _knockSlot;
  if (!co_await slot) {
    throw WorkerBridgeError(QStringLiteral("Background isolate went before it was ready"));
  }
}

QCoro::Task<bool> ProcMain::_isoKnockKnock(std::chrono::milliseconds limit) {
  IsoHost& port = _requirePort();
  const OneShot<bool> slot = _knockSlot;
  KnockKnockCmd cmd;
  cmd.id = _nextId();
  port.send(cmd);
  // Empty means the limit passed; false means the worker went while the probe waited.
  const std::optional<bool> alive = co_await uiWaitFor(slot, limit);
  if (!alive) {
    log()->fatal(QStringLiteral("[MAIN] _isoKnockKnock timed out"));
    co_return false;
  }
  co_return *alive;
}

// Turns a thrown error, such as a missing worker port, into false, so callers treat "no worker"
// and "silent worker" alike and start a replacement.
QCoro::Task<bool> ProcMain::_isIsolateAlive(std::chrono::milliseconds timeout) {
  try {
    co_return co_await _isoKnockKnock(timeout);
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[MAIN] Knock-knock check failed: ") + QString::fromUtf8(e.what()));
  }
  co_return false;
}

void ProcMain::_startHealthCheckTimer() {
  // Marks which timer a tick belongs to. If a tick of timer 1 fails its probe after timer 2 has
  // started, the numbers differ and timer 2 is left running.
  const quint64 generation = ++_healthTimerGeneration;
  _healthCheckTimer = UiRuntime::timers().start(
      kHealthCheckInterval, UiTimers::periodic,
      [this, generation] { _startDetached(_healthTick(generation), "health check"); });
  log()->info(QStringLiteral("[MAIN] Health check timer started (15s interval)"));
}

void ProcMain::_stopHealthCheckTimer() {
  _healthCheckTimer.reset();
}

QCoro::Task<> ProcMain::_healthTick(quint64 timerGeneration) {
  std::shared_ptr<ProcMain> keep = shared_from_this();
  if (co_await _isIsolateAlive(kHealthProbeLimit)) {
    log()->trace(QStringLiteral("[MAIN] Isolate health check passed"));
    co_return;
  }
  log()->error(QStringLiteral("[MAIN] Isolate health check FAILED - isolate is unresponsive"));
  if (_healthCheckTimer && _healthTimerGeneration == timerGeneration) _healthCheckTimer.reset();
  _startDetached(_reCreateIsolate(), "re-creation");
}

// Stops further ticks only; a probe already under way runs to its end and can still lead to a
// re-creation.
void ProcMain::pauseHealthCheck() {
  if (!_healthCheckTimer) return;
  _healthCheckTimer.reset();
  log()->info(QStringLiteral("[MAIN] Health check timer PAUSED"));
}

void ProcMain::resumeHealthCheck() {
  if (_healthCheckTimer || !_host || _closed) return;
  _startHealthCheckTimer();
  log()->info(QStringLiteral("[MAIN] Health check timer RESUMED"));
}

QCoro::Task<> ProcMain::appResumeDesktop() {
  std::shared_ptr<ProcMain> keep = shared_from_this();
  if (co_await _isIsolateAlive(kResumeProbeLimit)) {
    log()->info(QStringLiteral("[MAIN] Desktop has focus also, isolate is healthy"));
  } else {
    _startDetached(_reCreateIsolate(), "re-creation");
  }
}

// ----- re-creation and close

QCoro::Task<> ProcMain::_reCreateIsolate() {
  std::shared_ptr<ProcMain> keep = shared_from_this();
  if (_closed || !_ui->isAppInitialized()) co_return;
  if (_reCreating) {
    // Joins the re-creation under way instead of starting a second one. The caller is not told
    // whether it succeeded.
    const OneShot<bool> running = *_reCreating;
    co_await running;
    co_return;
  }
  const OneShot<bool> done;
  _reCreating = done;
  bool started = false;
  try {
    co_await _reCreateSteps();
    started = true;
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[MAIN] Re-creating the isolate failed: ") +
                 QString::fromUtf8(e.what()));
    // The next tick finds no worker and tries again.
    if (!_closed && !_healthCheckTimer) _startHealthCheckTimer();
  }
  // Cleared before the joined callers wake, so one that asks again starts a new re-creation
  // instead of joining a finished one.
  _reCreating.reset();
  done.set(true);
  if (!started) co_return;
  try {
    co_await waitIsoReady();
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[MAIN] ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> ProcMain::_reCreateSteps() {
  _ui->showError(QStringLiteral("Background service unresponsive, restarting..."));
  _ui->resetUI();
  co_await _createIsolate(true);
}

QCoro::Task<> ProcMain::close() {
  std::shared_ptr<ProcMain> keep = shared_from_this();
  // _closing is never cleared, so a call during the close waits for it and a later one returns at
  // once.
  if (_closing) {
    const OneShot<bool> running = *_closing;
    co_await running;
    co_return;
  }
  const OneShot<bool> done;
  _closing = done;
  try {
    co_await _closeSteps();
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[MAIN] ERR during close: ") + QString::fromUtf8(e.what()));
  }
  _port = nullptr;
  _closed = true;
  log()->error(QStringLiteral("[MAIN] ProcBG closed"));
  done.set(true);
}

QCoro::Task<> ProcMain::_closeSteps() {
  // Set before anything else, so a start suspended in _createIsolate() fails at its next check
  // instead of bringing up a worker.
  _closed = true;
  _stopHealthCheckTimer();
  _failAllPending(QStringLiteral("Background service closed"));
  // The slot is in place before the command goes out, so the answer has somewhere to arrive.
  _closeSlot = OneShot<bool>();
  const OneShot<bool> answered = _closeSlot;
  if (_port) {
    CloseCmd cmd;
    cmd.id = _nextId();
    _port->send(cmd);
  }
  // With no worker process at all nothing could answer: no reason to wait.
  if (_host && !co_await uiWaitFor(answered, kCloseLimit)) {
    log()->error(
        QStringLiteral("[MAIN] close() timed out after 15s waiting for background isolate — "
                       "forcing shutdown"));
  }
  _detachHost(QStringLiteral("Background service closed"));
  // close() completes only after the retired workers have ended, which leaves the data directory
  // free for a new bridge.
  for (const OneShot<bool>& ending : QList<OneShot<bool>>(_endingWorkers)) co_await ending;
}

}  // namespace tzm
