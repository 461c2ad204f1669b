#include "tessamir_core/proc/worker/proc_bg_iso.h"

#include <QCoreApplication>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {

// The start-up and the handlers still running when the UI context closes the port get this long
// to end...
constexpr auto kExitDrain = 5s;
// ... and then the relay clients this long to close (the host ends a worker 3 s after closing
// its port).
constexpr auto kExitRelaySettle = 2s;

}  // namespace

ProcBgIso::ProcBgIso(CreateIsoParamsCmd params, BgWorkerOptions options)
    : _params(std::move(params)),
      _options(std::move(options)),
      _handlers([this](std::exception_ptr e) { onUnhandledError(std::move(e)); }) {
  _buildRoutes();
}

ProcBgIso::~ProcBgIso() = default;

void ProcBgIso::_setMainSendPort(IsoSendPort port) {
  if (_mainSendPort) throw TzmWtfException(QStringLiteral("_mainSendPort is set already"));
  _mainSendPort = std::move(port);
  _pushes = ProcBgPushes(_mainSendPort);
}

void ProcBgIso::_setAppActions(std::shared_ptr<AppActionsBG> actions) {
  if (_appActions) throw TzmWtfException(QStringLiteral("appActions is set already"));
  _appActions = std::move(actions);
}

AppActionsBG& ProcBgIso::appActions() const {
  if (!_appActions) throw TzmWtfException(QStringLiteral("appActions is not set yet"));
  return *_appActions;
}

QCoro::Task<> ProcBgIso::_init() {
  _setMainSendPort(_params.sendPort);
  _send(IsoPortReady());

  _setAppActions(co_await AppActionsBG::create(
      _params.dataDir,
      {.logPort = _mainSendPort, .pushes = _pushes, .testKeyFolder = _options.testKeyFolder}));
  AppActionsBG& actions = *_appActions;
  // The image converter of the UI context converts nothing: the worker keeps its own no-op one.

  if (_params.isReCreate) {
    KnockKnockResult knock;
    knock.id = 0;
    _send(knock);
  } else {
    QList<QVariantMap> channels = co_await actions.getAllChannels();
    const MyStowbin& store = actions.store();
    const AppSettingsData& settings = *store.appSettings;
    _send(IsoInitResult::fromObjects(
        std::move(channels), settings.isDeveloperMode, settings.isFirstRun,
        settings.myself ? *settings.myself : MyselfData::blank(),
        store.userSettings ? *store.userSettings : UserSettingsData::blank()));
    actions.sendRelayDataToUI();
  }
  Zlog::log()->info(QStringLiteral("[PBGi] Background isolate initialized."));

  try {
    co_await actions.purgeAllExpiredMessages();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PBGi] Startup lifecycle purge error: ") +
                       QString::fromUtf8(e.what()));
  }
}

void ProcBgIso::dispatch(const IsoEnvelope& record) {
  try {
    if (record.is<KnockKnockCmd>()) {
      Zlog::log()->trace(QStringLiteral("[PBGi] ISO -> knockKnockCmd() - Who's there?"));
      KnockKnockResult reply;
      reply.id = record.id;
      _send(reply);
      return;
    }
    if (record.is<CleanupTempAttachmentsCmd>()) {
      // The UI context sends it after the start-up only; one that comes earlier is dropped.
      if (_appActions) {
        _handlers.start(_appActions->cleanupTempAttachments());
      } else {
        Zlog::log()->warning(
            QStringLiteral("[PBGi] CleanupTempAttachmentsCmd before start-up ended: dropped"));
      }
      return;
    }
    if (record.is<CloseCmd>()) {
      _handlers.start(_procCloseCmd());
      return;
    }
    if (const auto route = _routes.constFind(record.type); route != _routes.cend()) {
      _handlers.start((*route)(record));
      return;
    }
    // A bare map (a record without type) that has the key "action" is ignored without a word.
    if (record.type.isEmpty() && record.payload.contains(QStringLiteral("action"))) return;
    Zlog::log()->fatal(QStringLiteral("[PBGi] Unknown cmd: ") + record.toString());
  } catch (...) {
    onUnhandledError(std::current_exception());
  }
}

void ProcBgIso::onUnhandledError(std::exception_ptr error) {
  const QString text = errorText(std::move(error));
  // The transport's text for a relay connection the other side ended.
  if (text.contains(QStringLiteral("errorCode: 10"))) {
    Zlog::log()->info(QStringLiteral("[PBGi] Ignoring gRPC termination error (expected): ") + text);
    return;
  }
  const MiscError reply = MiscError::unhandled(text);
  Zlog::log()->error(reply.error);
  try {
    _send(reply);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PBGi] Failed to report error to main isolate: ") +
                       QString::fromUtf8(e.what()));
  }
}

void ProcBgIso::_failureReply(FailurePattern pattern, const char* handlerName,
                              const char* commandType, qint64 id,
                              const std::optional<IsoEnvelope>& failedReply,
                              const QString& errorText) {
  const auto log = [&](bool shortForm) {
    Zlog::log()->error(QStringLiteral("[PBGi] ") + QString::fromLatin1(handlerName) +
                       (shortForm ? QStringLiteral("() error: ") : QStringLiteral(" error: ")) +
                       errorText);
  };
  const auto reply = [&] {
    if (failedReply) _send(*failedReply);
  };
  const auto misc = [&] {
    _send(MiscError::forCommand(id, QString::fromLatin1(commandType), errorText));
  };
  switch (pattern) {
    case FailurePattern::logReplyMisc:
      log(false);
      reply();
      misc();
      break;
    case FailurePattern::miscReply:
      misc();
      reply();
      break;
    case FailurePattern::misc:
      misc();
      break;
    case FailurePattern::logReply:
      log(false);
      reply();
      break;
    case FailurePattern::shortLogReply:
      log(true);
      reply();
      break;
    case FailurePattern::reply:
      reply();
      break;
  }
}

QCoro::Task<> ProcBgIso::_procCloseCmd() {
  try {
    co_await appActions().isolateSuspend();
    _suspended = true;
    // Decrypted exports do not outlive the run (the clean-up logs its own failures).
    co_await appActions().cleanupTempAttachments();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PBGi] Error during isolateSuspend on close: ") +
                       QString::fromUtf8(e.what()));
  }
  try {
    co_await Zlog::closeFileLogger();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PBGi] Error closing file logger: ") +
                       QString::fromUtf8(e.what()));
  }
  _send(CloseResult());
  Zlog::log()->info(QStringLiteral("[PBGi] Background isolate closed."));
}

void ProcBgIso::startTask(QCoro::Task<> task) {
  _handlers.start(std::move(task));
}

QCoro::Task<bool> ProcBgIso::drainHandlers(std::chrono::milliseconds deadline) {
  return _handlers.drain(deadline);
}

QCoro::Task<> ProcBgIso::settleRelays(std::chrono::milliseconds limit) {
  if (!_appActions || _suspended) co_return;
  co_await _appActions->settleRelaysForExit(limit);
}

namespace {

// After the port closed: the handlers still running get a moment to end, the relay clients close
// while the loop runs (their calls end on it), then the loop stops.
QCoro::Task<> _shutDown(ProcBgIso* worker) {
  Zlog::log()->info(QStringLiteral("[PBGi] Background isolate shutting down."));
  co_await worker->drainHandlers(kExitDrain);
  try {
    co_await worker->settleRelays(kExitRelaySettle);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PBGi] Error closing the relays at exit: ") +
                       QString::fromUtf8(e.what()));
  }
  QCoreApplication::exit(0);
}

}  // namespace

int ipcMessageHandler(CreateIsoParamsCmd params, StdioPort& receivePort, BgWorkerOptions options) {
  BgWorkerExit exit = BgWorkerExit::inputClosed;
  {
    ProcBgIso worker(std::move(params), std::move(options));
    const auto onError = [&worker](std::exception_ptr e) { worker.onUnhandledError(std::move(e)); };
    // The start-up runs up to its first wait and goes on from the loop; the loop takes commands
    // from the first moment.
    worker.startTask(worker._init());

    receivePort.startReading(
        [&worker](const IsoEnvelope& record) { worker.dispatch(record); },
        [&](const StdioPort::Closed& why) {
          if (!why.error.isEmpty()) {
            Zlog::log()->error(QStringLiteral("[PBGi] Port closed: ") + why.error);
            exit = BgWorkerExit::badFrame;
          } else if (why.pendingBytes > 0) {
            Zlog::log()->error(QStringLiteral("[PBGi] Port closed inside a frame; %1 bytes dropped")
                                   .arg(why.pendingBytes));
            exit = BgWorkerExit::badFrame;
          }
          startGuarded(_shutDown(&worker), onError);
        });
    QCoreApplication::exec();
  }
  // What the worker's end logged is in the file before the process goes.
  Zlog::flushFileLogger();
  return static_cast<int>(exit);
}

}  // namespace tzm
