/*
 * Builds the worker's store, connection registry, message pipeline and reconnect scheduler in a
 * fixed order, then stands between them and the UI. Events from the pipeline and the registry come
 * in through the sender methods and leave through the pushes held in the options; unread counts
 * are raised and stored on the way. The snapshot methods read the registry's live lists and turn
 * them into maps. Shutdown and reset both stop the scheduler before closing the relays, and touch
 * the store's boxes only after that.
 */
#include "tessamir_core/proc/actions/proc_bg_actions.h"

#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "tessamir_core/asyncz/loop_yield.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"
#include "tessamir_core/proc/actions/ui_msg_frame.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// The hook is static and outlives this object, so it captures nothing and looks the instance up at
// each draw. It can therefore be called only while an instance is registered. A bound of 3 draws
// 0, 1 or 2.
AppActionsBG::AppActionsBG(Options options) : _options(std::move(options)) {
  RelayPoolState::workerRandomIndex = [](qint64 bound) {
    return AppActionsBG::instance().random.bounded(bound);
  };
}

// procConn is still null when the start-up failed before the scheduler was made, and the
// destructor runs in that case too.
AppActionsBG::~AppActionsBG() {
  _releaseInstance(this);
  // The scheduler and the registry refer to each other through plain pointers: stop the
  // scheduler's loop from reaching a registry that is going.
  if (procConn) procConn->cancellAll();
}

// The cast is unchecked: it relies on the registered object being an AppActionsBG, which is what
// create and _initialize register.
AppActionsBG& AppActionsBG::instance() {
  return static_cast<AppActionsBG&>(ProcBgActionsAbstract::instance());
}

QCoro::Task<std::shared_ptr<AppActionsBG>> AppActionsBG::create(QString dataDir, Options options) {
  if (dataDir.isEmpty())
    throw std::runtime_error("The worker was started without a data directory");
  // Plain new, because make_shared cannot reach the private constructor. The coroutine frame holds
  // the pointer across the await, so an exception from _initialize also destroys the half-built
  // object.
  std::shared_ptr<AppActionsBG> actions(new AppActionsBG(std::move(options)));
  co_await actions->_initialize(std::move(dataDir));
  _setInstance(actions.get());
  co_return actions;
}

// Refuses to replace a part, since the other parts were built with pointers or references to the
// first one. The value is an argument, so it is already built when the check throws.
template <class T>
void AppActionsBG::_setOnce(std::shared_ptr<T>& field, std::shared_ptr<T> value, const char* name) {
  if (field) throw TzmWtfException(QStringLiteral("AppActionsBG.") + name + " is set already");
  field = std::move(value);
}

// Each step needs the ones before it: the registry loads from the store, the pipeline takes both,
// the scheduler takes the registry. An exception in any step ends the start-up there and passes
// through create.
QCoro::Task<> AppActionsBG::_initialize(QString dataDir) {
  // The flag is set near the end, so this catches a repeat after a finished start. A repeat after
  // one that broke off with the store already set is stopped by _setOnce.
  if (initialized) {
    Zlog::log()->warning(QStringLiteral("[AABG] _initialize() already initialized"));
    co_return;
  }
  appDataDir = std::move(dataDir);
  // The log comes first so that the lines of all later steps reach the file and the log port; its
  // path needs appDataDir, set just above.
  Zlog::setLog(Zlog::logFileConsoleUI(appDataDir + QStringLiteral("/tzm_bg.log"),
                                      {.sendPort = bgLogForwarder(_options.logPort)}));
  Zlog::log()->debug(QStringLiteral("***** Log Device Mode BG ENABLED *****"));
  Zlog::log()->debug(QStringLiteral("[AABG] _initialize()"));

  if (!_options.testKeyFolder.isEmpty()) {
    // Kept in a member because the store below receives only the raw pointer. Without a test
    // folder the member stays null and null is what the store is given.
    _protection = std::make_unique<UserDataProtection>(
        UserDataProtection::Options{.keyFileFolder = _options.testKeyFolder, .useKeyring = false});
  }
  _setOnce(myStowbin,
           co_await MyStowbin::init1(
               appDataDir, {.database = _options.testDatabase, .protection = _protection.get()}),
           "myStowbin");
  _setOnce(connState, co_await ConnState::initFromStorage(myStowbin, _options.relayTimings),
           "connState");
  // The pipeline receives this object as its way back to the UI and to the actions, before the
  // start-up is finished.
  _setOnce(procMsg, co_await ProcBgMsg::init(myStowbin, *connState, *this), "procMsg");
  _setOnce(procConn, ProcBgConn::create(connState.get()), "procConn");
  co_await myStowbin->init2();
  // Has to follow init2, which is what loads the outgoing queue.
  connState->msgOutQueueLoaded();

  std::shared_ptr<ConnState> registry = connState;
  MyStowbin* store = myStowbin.get();
  // The callbacks look things up at the moment of use: an unknown dbid gives a null channel, and
  // the file manager is whichever the store holds then. The registry is kept alive by its capture,
  // while the store is a plain pointer that myStowbin must outlive.
  _attachmentPreparation = std::make_unique<AttachmentPreparation>(AttachmentPreparation::Options{
      .channelState = [registry](qint64 dbid) -> std::shared_ptr<ChannelState> {
        return registry->channelStateMap.value(dbid);
      },
      .fileManager = [store] { return store->attachmentFileManager.get(); },
      .pushes = _options.pushes,
  });

  // The relays connect last, with no loop turn left before the start is done: a message they
  // replay reaches handlers that read what the store's second stage loads (members, the outgoing
  // queue) and reach this object through instance().
  _setInstance(this);
  // Set before the registry's init2, which is not awaited and starts the connecting.
  initialized = true;
  connState->init2(procConn, procMsg, this);
  Zlog::log()->debug(QStringLiteral("[AABG] _initialize() DONE"));
}

// ---- UI sender role

QCoro::Task<> AppActionsBG::sendUI(qint64 channelDbid, MsgDataUI msg) {
  // Viewed means opened at some time in this run, active means on screen now. A channel opened
  // earlier but off screen gets both the message and a raised count; one never opened gets the
  // count alone, unless the message is a decrypt error.
  const bool viewed = viewedChannels.value(channelDbid, false);
  const bool active = activeViewingChannels.contains(channelDbid);
  if (viewed || active || msg.msgData.type == MsgType::decrypt_error) {
    // Offers the message in two forms, a byte frame and a record. Both builders capture by
    // reference, so they must not be kept beyond this call.
    _options.pushes.sendUIMsg([&](QByteArray& out) { appendUISendMsgFrame(out, channelDbid, msg); },
                              [&] {
                                UISendMsgData data;
                                data.channelDbid = channelDbid;
                                data.msgMap = msg.toMap();
                                return data;
                              });
    Zlog::log()->trace(
        QStringLiteral("[AABG] sendUI forward: ch=") + QString::number(channelDbid) +
        QStringLiteral(" viewed=") + (viewed ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral(" active=") + (active ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral(" type=") + msgTypeName(msg.msgData.type) + QStringLiteral(" ts=") +
        QString::number(msg.timestampMs()));
  }
  // The push waits for the store attempt. An unknown channel has no count to raise and pushes 0.
  if (!active) {
    const qint64 count = co_await _incNewMsgCount(channelDbid);
    _options.pushes.sendUINewMsgCount(channelDbid, count);
  }
}

QCoro::Task<qint64> AppActionsBG::_incNewMsgCount(qint64 channelDbid) {
  const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
  if (!channel) {
    Zlog::log()->error(QStringLiteral("[AABG] incNewMsgCount() channel not found: ") +
                       QString::number(channelDbid));
    co_return 0;
  }
  // The held pointer keeps the record alive through the store's await, even if the channel leaves
  // the registry meanwhile.
  const std::shared_ptr<ChannelData> data = channel->channelData;
  ++data->newMsgCount;
  // Memory is raised first and not rolled back, so a failed store still shows the right count for
  // this run.
  if (!co_await myStowbin->storeChannel(data)) {
    Zlog::log()->warning(QStringLiteral("[AABG] incNewMsgCount() count held in memory only: ") +
                         QString::number(channelDbid));
  }
  // Read after the await, so it includes raises made meanwhile: from 4, two overlapping calls can
  // both answer 6.
  co_return data->newMsgCount;
}

void AppActionsBG::sendUISentStatus(qint64 channelDbid, qint64 timestampMs, bool success) {
  _options.pushes.sendUISentStatus(channelDbid, timestampMs, success);
}

void AppActionsBG::relayConnectionStateUI(qint64 relayDbid, RelayConnectionStatus status,
                                          std::optional<QDateTime> lastConnected) {
  // Every pool's state goes along with the one relay's change, so the UI need not work out which
  // pools it affected.
  QMap<qint64, bool> pools;
  for (const std::shared_ptr<RelayPoolState>& pool : connState->relayPools) {
    pools.insert(pool->relayPoolData->dbid, pool->isConnected);
  }
  _options.pushes.sendRelayConnectionState(relayDbid, status, pools, lastConnected);
}

void AppActionsBG::sendUIRelaySyncStart(qint64 relayDbid, qint64 count) {
  _options.pushes.sendUIRelaySyncStart(relayDbid, count);
}

void AppActionsBG::sendUITotalMsgCount(qint64 relayDbid, qint64 count) {
  _options.pushes.sendUITotalMsgCount(relayDbid, count);
}

void AppActionsBG::sendUIRelaySyncDone(qint64 relayDbid) {
  _options.pushes.sendUIRelaySyncDone(relayDbid);
  // Not awaited: the pipeline calls this from its own pass and must not wait on the registry.
  [](std::shared_ptr<ConnState> registry, qint64 relay) -> QCoro::Task<> {
    // The outer lambda takes the registry and the relay as parameters because those are copied
    // into the coroutine frame; captures would be gone with the temporary lambda after the first
    // suspension. Nobody awaits the task, so errors have to end in the log here.
    co_await tryLogged({QStringLiteral("[AABG] relay sync done hand-over error: ")},
                       [&]() -> QCoro::Task<> { co_await registry->procRelaySyncDone(relay); });
  }(connState, relayDbid);
}

// ---- snapshots for the UI

std::shared_ptr<ChannelStateUI> AppActionsBG::_channelState2UI(const ChannelData& channel) const {
  return tryLogged(
      {QStringLiteral("[AABG] ERR: _channelState2UI() issue converting ChannelData to "
                      "ChannelStateUI\n")},
      nullptr, [&]() -> std::shared_ptr<ChannelStateUI> {
        auto ui = std::make_shared<ChannelStateUI>(ChannelStateUI::fromChannelData(channel));
        const std::shared_ptr<MsgBoxManagerData> catalogue =
            myStowbin->msgBoxManagerDataMap().value(channel.dbid);
        ui->totalMsgCount = catalogue ? catalogue->totalMsgs : 0;
        // A channel whose pool is not registered is still converted, only without live pool state.
        if (const std::shared_ptr<RelayPoolState> pool =
                connState->relayPoolStateMap.value(channel.relayPoolDbid)) {
          ui->relayPoolUI = std::make_shared<RelayPoolUI>(pool->relayPoolData, pool->isConnected);
        }
        return ui;
      });
}

QCoro::Task<QList<QVariantMap>> AppActionsBG::getAllChannels() {
  // One channel that cannot be converted is left out (and logged by the conversion); the others
  // still reach the UI.
  // Thousands of channels take long enough to starve the worker's loop (its health probes):
  // the conversion yields every few milliseconds, so it walks a copy of the list.
  QList<QVariantMap> out;
  LoopSlice slice(std::chrono::milliseconds(20));
  // The copy holds shared pointers, so a channel removed during a yield stays valid here, and one
  // added during a yield is not in this answer.
  const QList<std::shared_ptr<ChannelState>> channels = connState->channels;
  for (const std::shared_ptr<ChannelState>& channel : channels) {
    co_await slice.yieldIfDue();
    try {
      const std::shared_ptr<ChannelStateUI> ui =
          channel && channel->channelData ? _channelState2UI(*channel->channelData) : nullptr;
      if (!ui) {
        Zlog::log()->error(QStringLiteral("[AABG] getAllChannels() error: channel ") +
                           (channel && channel->channelData
                                ? QString::number(channel->channelData->dbid)
                                : QStringLiteral("null")) +
                           QStringLiteral(" skipped"));
        continue;
      }
      out.append(ui->toMap());
    } catch (const std::exception& e) {
      // Conversion errors have already become null above; this catches what toMap throws, so one
      // channel does not end the loop.
      Zlog::log()->error(QStringLiteral("[AABG] getAllChannels() error: ") + errorText(e));
    }
  }
  co_return out;
}

// Runs without suspending, so relays, pools and channels all describe the same moment.
void AppActionsBG::sendRelayDataToUI() {
  QList<QVariantMap> relays;
  for (const RelayStateUI& relay : RelayStateUI::fromRelayStateList(connState->relays)) {
    relays.append(relay.toMap());
  }
  QList<QVariantMap> pools;
  for (const std::shared_ptr<RelayPoolState>& pool : connState->relayPools) {
    pools.append(RelayPoolUI(pool->relayPoolData, pool->isConnected).toMap());
  }
  QMap<qint64, bool> channelPools;
  for (const std::shared_ptr<ChannelState>& channel : connState->channels) {
    const std::shared_ptr<RelayPoolState> pool = channel->relayPoolState();
    // A channel without a pool is reported as not connected.
    channelPools.insert(channel->channelData->dbid, pool && pool->isConnected);
  }
  _options.pushes.sendRelayStateResult(
      IsoRelayState::fromObjects(std::move(relays), std::move(pools), std::move(channelPools)));
}

// ---- lifecycle

QCoro::Task<> AppActionsBG::isolateSuspend() {
  Zlog::log()->info(QStringLiteral("[AABG] isolateSuspend() starting graceful shutdown"));
  // The drain comes first, while the store is open to take the queues. The scheduler stops before
  // the relays close, so that it does not reconnect them, and the boxes close last.
  co_await procMsg->drainMessageQueuesToStowbin(std::chrono::seconds(2));
  procConn->cancellAll();
  co_await connState->closeAllRelays();
  co_await _awaitRelaysSettled(std::chrono::seconds(5));
  co_await myStowbin->closeAllBoxes();
  Zlog::log()->info(QStringLiteral("[AABG] isolateSuspend() complete"));
}

// Only the relay part of isolateSuspend: the queues are not drained and the boxes stay open.
QCoro::Task<> AppActionsBG::settleRelaysForExit(std::chrono::milliseconds limit) {
  procConn->cancellAll();
  co_await connState->closeAllRelays();
  co_await _awaitRelaysSettled(limit);
}

QCoro::Task<> AppActionsBG::_awaitRelaysSettled(std::chrono::milliseconds limit) {
  // The relays' disconnects run on their own; a relay client still busy when the worker's loop
  // ends would never finish its close.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // One deadline covers all relays: with 5 s, a first relay that takes 4 s leaves 1 s for the
  // rest. After it has passed, each remaining relay is still closed but no longer waited for.
  for (const std::shared_ptr<RelayState>& relay : connState->relays) {
    if (!relay->hasRpc()) continue;
    co_await relay->rpc().close();
    while (!relay->rpc().settled() && std::chrono::steady_clock::now() < deadline) {
      // A connect still under way when the close came ends connected: close that one too.
      if (relay->rpc().connectedFlag()) {
        co_await relay->rpc().close();
      } else {
        // Sleeping hands control back to the loop, which the pending calls need in order to
        // finish.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
      }
    }
  }
}

// The first step that throws skips those after it: if deleteAll fails, the log files stay and the
// answer is false.
QCoro::Task<bool> AppActionsBG::resetApp() {
  co_return co_await tryLogged({QStringLiteral("[AABG] resetApp() error:\n")}, false,
                               [&]() -> QCoro::Task<bool> {
                                 procConn->cancellAll();
                                 co_await connState->closeAllRelays();
                                 co_await myStowbin->deleteAll();
                                 co_await _deleteResetArtifacts();
                                 co_return true;
                               });
}

QCoro::Task<> AppActionsBG::_deleteResetArtifacts() {
  // The worker's own log file is open: close it before deleting it, so no line is written into
  // a file that is gone (or recreates it).
  co_await Zlog::closeFileLogger();
  for (const QString& name : {QStringLiteral("tzm_bg.log"), QStringLiteral("tzm_ui.log")}) {
    QFile file(appDataDir + QLatin1Char('/') + name);
    // A missing file is fine, and a failed removal is only logged, so it does not turn resetApp's
    // answer to false.
    if (file.exists() && !file.remove()) {
      Zlog::log()->warning(QStringLiteral("[AABG] reset artifact cleanup skipped for ") + name +
                           QStringLiteral(": ") + file.errorString());
    }
  }
}

QCoro::Task<PrepareAttachmentsAnswer> AppActionsBG::prepareAttachmentsForPackage(
    PrepareAttachmentsCmd cmd) {
  // Hands on the inner task without being a coroutine itself, as do the two methods below; the
  // arguments move straight into the callee. _attachmentPreparation exists only once _initialize
  // has made it.
  return _attachmentPreparation->prepareAttachmentsForPackage(std::move(cmd));
}

QCoro::Task<std::optional<QString>> AppActionsBG::removePreparedAttachment(qint64 channelDbid,
                                                                           QString packageId,
                                                                           QString sourcePath) {
  return _attachmentPreparation->removePreparedAttachment(channelDbid, std::move(packageId),
                                                          std::move(sourcePath));
}

QCoro::Task<std::optional<QString>> AppActionsBG::disposePreparedPackage(qint64 channelDbid,
                                                                         QString packageId) {
  return _attachmentPreparation->disposePreparedPackage(channelDbid, std::move(packageId));
}

}  // namespace tzm
