// AppActionsUI's relay, pool and attachment operations.
#include <QDateTime>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_actions_ui_text.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {

using namespace aaui;

namespace {

// Two uses: the state given to each placeholder or retried item, and, cast to int, the state of
// the first progress entry of a send.
constexpr qint64 kStatusPending = 0;
// Put on the items when a send or a retry fails. A later retry sets them back to kStatusPending.
constexpr qint64 kStatusError = 3;

// The caller's text already ends in "name: ", so the line starts with the bare name. Name and host
// come from outside and pass through peer(), which escapes them for the log; the port is a number
// and needs none.
QString relayLine(const RelayData& relay) {
  return peer(relay.name) + QStringLiteral(", host: ") + peer(relay.host) +
         QStringLiteral(", port: ") + num(relay.port);
}

}  // namespace

// ---- relays and pools

QCoro::Task<std::shared_ptr<RelayStateUI>> AppActionsUI::addRelayOnly(RelayData relay) {
  log()->info(QStringLiteral("[AAUI] addRelayOnly()  name: ") + relayLine(relay));
  // The worker stores the relay first and answers with its row id. A negative id means nothing was
  // stored: the UI store stays untouched and the caller gets null. There is no catch here, so an
  // exception from the worker reaches whoever awaits the task.
  const qint64 dbid = co_await _proc()->addRelayOnly(relay);
  if (dbid < 0) co_return std::shared_ptr<RelayStateUI>();
  // The caller's relay does not know its id yet, so the copy put into the UI store takes the
  // worker's. An answer of 4 gives a relay with dbid 4.
  co_return ConnectionStateUI::instance().addRelayOnly(relay.copyWith(dbid));
}

QCoro::Task<std::shared_ptr<RelayStateUI>> AppActionsUI::addRelayAddToPools(
    RelayData relay, QList<qint64> poolDbids) {
  log()->info(QStringLiteral("[AAUI] addRelayAddToPools()  name: ") + relayLine(relay));
  // Relay and pool links go to the worker in one request, and the same poolDbids are then applied
  // to the UI store, so both sides list the relay in the same pools.
  const qint64 dbid = co_await _proc()->addRelayAddToPools(relay, poolDbids);
  if (dbid < 0) co_return std::shared_ptr<RelayStateUI>();
  co_return ConnectionStateUI::instance().addRelayToPools(relay.copyWith(dbid), poolDbids);
}

QCoro::Task<std::shared_ptr<RelayPoolUI>> AppActionsUI::addRelayPool(RelayPoolData pool) {
  log()->info(QStringLiteral("[AAUI] addRelayPool()  name: ") + peer(pool.name) +
              QStringLiteral(", relayMode: ") + toString(pool.relayMode) +
              QStringLiteral(", relays: ") + num(pool.relayDbIdList.size()));
  // The answer is the pool as the worker stored it, and the UI store takes that rather than the
  // argument, so the dbid looked up below is the stored one.
  const std::optional<RelayPoolUI> stored = co_await _proc()->addRelayPool(pool);
  if (!stored) co_return std::shared_ptr<RelayPoolUI>();
  ConnectionStateUI& store = ConnectionStateUI::instance();
  store.addRelayPool(*stored);
  log()->info(QStringLiteral("[AAUI] addRelayPool() added to UI: ") +
              peer(stored->relayPoolData->name));
  // Hands out the store's own object, not a second copy, so that later changes in the store are
  // seen by the caller as well.
  const auto* held = store.relayPoolMap.find(stored->relayPoolData->dbid);
  co_return held ? *held : std::shared_ptr<RelayPoolUI>();
}

QCoro::Task<bool> AppActionsUI::updateRelayPool(RelayPoolData pool) {
  log()->info(QStringLiteral("[AAUI] updateRelayPool()  name: ") + peer(pool.name) +
              QStringLiteral(", dbid: ") + num(pool.dbid) + QStringLiteral(", relayMode: ") +
              toString(pool.relayMode) + QStringLiteral(", relays: ") +
              num(pool.relayDbIdList.size()));
  const bool ok = co_await _proc()->updateRelayPool(pool);
  // The worker sends no new relay state for it: the store takes what was stored.
  if (ok) ConnectionStateUI::instance().updateRelayPool(pool);
  // On false the UI store still shows the pool as it was before the call.
  co_return ok;
}

// The task is dropped, not awaited: the caller gets no result, and _relayRequest catches the
// worker's exceptions itself.
void AppActionsUI::connectRelay(qint64 relayDbid) {
  _relayRequest(QStringLiteral("connectRelay"), relayDbid, std::nullopt);
}

void AppActionsUI::disconnectRelay(qint64 relayDbid) {
  _relayRequest(QStringLiteral("disconnectRelay"), relayDbid, std::nullopt);
}

void AppActionsUI::setRelayActive(qint64 relayDbid, bool isActive) {
  _relayRequest(QStringLiteral("setRelayActive"), relayDbid, isActive);
}

// Shared body of the three calls above. A set isActive selects setRelayActive; without it `what`
// decides, and any text but "connectRelay" disconnects, so a new request kind needs its own
// branch. `what` is taken by value because the callers pass a temporary and return while the
// request is still waiting.
QCoro::Task<> AppActionsUI::_relayRequest(QString what, qint64 relayDbid,
                                          std::optional<bool> isActive) {
  bool ok = false;
  QString failure;
  try {
    // Shares ownership of the bridge across the co_await, so it outlives the wait for the answer.
    const std::shared_ptr<WorkerBridge> proc = _proc();
    if (isActive) {
      ok = co_await proc->setRelayActive(relayDbid, *isActive);
    } else if (what == QLatin1String("connectRelay")) {
      ok = co_await proc->connectRelay(relayDbid);
    } else {
      ok = co_await proc->disconnectRelay(relayDbid);
    }
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (!failure.isEmpty()) {
    log()->error(QStringLiteral("[AAUI] ") + what + QStringLiteral("() relay ") + num(relayDbid) +
                 QStringLiteral(": ") + failure);
    co_return;
  }
  // Connecting and disconnecting change nothing in the store here. The activity flag is written
  // after the worker has confirmed it, and the app state is checked at this point because it may
  // have gone during the wait.
  if (isActive && ok && AppState::exists()) {
    ConnectionStateUI::instance().setRelayActive(relayDbid, *isActive);
  }
}

// ---- attachments

std::shared_ptr<MsgDataAttachments> AppActionsUI::pendingAttachments(const QStringList& names) {
  QList<std::shared_ptr<AttachmentMeta>> items;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString& name = names.at(i);
    // The text after the last dot selects the type: "a.tar.gz" asks for "gz". A name without a dot
    // is passed whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    auto meta = std::make_shared<AttachmentMeta>();
    // The index keeps the ids apart even when two files have the same name: "pending_0",
    // "pending_1".
    meta->fileCuid = QStringLiteral("pending_") + num(i);
    meta->originalName = name;
    meta->mimeType = mimeTypeForExtension(dot < 0 ? name : name.mid(dot + 1));
    // The files are not opened here, so the size stays 0 until the stored list replaces the
    // placeholders.
    meta->sizeBytes = 0;
    meta->status = kStatusPending;
    items.append(std::move(meta));
  }
  return std::make_shared<MsgDataAttachments>(std::move(items));
}

// The items are shared pointers, so the new status is seen by everyone who holds the same list,
// even though the message is const. A message without attachments is left alone.
void AppActionsUI::_markAttachments(const MsgDataUI& message, qint64 status) {
  if (!message.attachments) return;
  for (const auto& item : message.attachments->items) item->status = status;
}

QCoro::Task<AppActionsUI::SendAttachmentsOutcome> AppActionsUI::sendAttachmentsOut(
    ChannelPtr channel, QStringList paths, QStringList names, std::optional<QString> caption,
    AttachmentExportOptions options, std::optional<QString> packageId) {
  // One reading of the clock gives the message time, the key sent to the worker and the transfer
  // key. Reading it again could give three that do not match.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs());
  const qint64 key = now.toMSecsSinceEpoch();
  // For a time of 1000 ms this is the channel's uuid followed by "_1000".
  const QString transferKey = channel->uuid + QLatin1Char('_') + num(key);

  MsgData data(caption.value_or(QString()), MsgType::attachment, channel->me->uuid, now);
  // content2 carries the transfer key with the message; deleting and retrying read it from there
  // to clear the progress entry.
  data.content2 = transferKey;
  auto message = std::make_shared<MsgDataUI>(std::move(data));
  message->me = true;
  message->sender = channel->me;
  message->attachments = pendingAttachments(names);

  const qsizetype files = names.size();
  // The progress entry and the placeholder row are in place before the worker is asked, so the
  // user sees the message at once. One file reads "Preparing 1 file...", three read "Preparing 3
  // files...".
  channel->updateAttachmentTransferProgress(
      transferKey, 0, files, static_cast<int>(kStatusPending),
      QStringLiteral("Preparing ") + num(files) + QStringLiteral(" file") +
          (files > 1 ? QStringLiteral("s") : QString()) + QStringLiteral("..."));
  channel->totalMsgCount += 1;
  channel->addMessage(message);
  notifyUI(channel, true);

  QString failure;
  try {
    std::shared_ptr<WorkerBridge> proc = _proc();
    // The outcome is a tuple of success, message key and error text.
    const SendAttachmentsOutcome outcome = co_await proc->sendAttachments(
        channel->dbid, paths, key, static_cast<qint64>(options.exportMode),
        static_cast<qint64>(options.resizeOption), caption.value_or(QString()), names,
        packageId.value_or(QString()), options.stripMetadata, transferKey);
    const bool success = std::get<0>(outcome);
    const std::optional<qint64> messageKey = std::get<1>(outcome);
    // Without a key the stored attachments cannot be looked up, so a success that lacks one is
    // shown as an error too.
    if (!success || !messageKey) {
      log()->error(QStringLiteral("[AAUI] sendAttachments error: ") +
                   std::get<2>(outcome).value_or(QStringLiteral("null")));
      _markAttachments(*message, kStatusError);
    } else {
      log()->info(
          QStringLiteral("[AAUI] sendAttachments succeeded, loading real attachments key=") +
          num(*messageKey));
      const std::shared_ptr<MsgDataAttachments> stored =
          co_await proc->loadAttachments(channel->dbid, *messageKey);
      if (!stored) {
        // No placeholder counts as complete: the bubble loads the stored list itself.
        log()->warning(QStringLiteral("[AAUI] Could not load real attachments, reloading later"));
        message->attachments.reset();
      } else {
        // Replaces the whole placeholder list, with its "pending_" ids and zero sizes.
        message->attachments = stored;
        log()->info(QStringLiteral("[AAUI] Updated message with ") + num(stored->count()) +
                    QStringLiteral(" real attachments"));
      }
    }
    notifyUI(channel, true);
    co_return outcome;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log()->error(QStringLiteral("[AAUI] sendAttachments exception: ") + failure);
  _markAttachments(*message, kStatusError);
  notifyUI(channel, true);
  // A worker exception becomes a failed outcome with its text, so the caller reads one kind of
  // result.
  co_return SendAttachmentsOutcome(false, std::nullopt, failure);
}

// Removes the row before asking the worker. If the worker refuses or throws, an alert appears and
// the row is not put back.
QCoro::Task<> AppActionsUI::deleteAttachmentMessage(ChannelPtr channel, MsgPtr message) {
  const qint64 key = messageKey(*message);
  message->hidden = true;
  channel->removeMessageByTimestamp(key);
  // An absent or empty key means there is no progress entry to clear; the worker is still given
  // the value as it is.
  const std::optional<QString> transferKey = message->msgData.content2;
  if (transferKey && !transferKey->isEmpty()) {
    channel->clearAttachmentTransferProgress(*transferKey);
  }
  notifyUI(channel);
  QString failure;
  try {
    const std::tuple<bool, std::optional<QString>> answer =
        co_await _proc()->deleteAttachmentMessage(channel->dbid, key,
                                                  message->msgData.ingestOrderLocal, transferKey);
    if (!std::get<0>(answer)) {
      GlobalUIAlert::showError(std::get<1>(answer).value_or(QStringLiteral("Remove failed")));
    }
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  GlobalUIAlert::showError(QStringLiteral("Remove failed: ") + failure);
}

QCoro::Task<> AppActionsUI::retryAttachmentTransfer(ChannelPtr channel, MsgPtr message) {
  if (!message->attachments) {
    GlobalUIAlert::showError(QStringLiteral("Unable to retry: missing attachment metadata"));
    co_return;
  }
  const qint64 key = messageKey(*message);
  const std::optional<QString> transferKey = message->msgData.content2;
  const bool hasTransfer = transferKey && !transferKey->isEmpty();
  // Shows the items as waiting again and drops the old progress before the request, so the earlier
  // error does not stay on screen during the retry.
  _markAttachments(*message, kStatusPending);
  if (hasTransfer) channel->clearAttachmentTransferProgress(*transferKey);
  notifyUI(channel);

  // Common end of both failure paths, the worker's refusal and its exception. It captures by
  // reference, which holds because it is called just inside this coroutine, whose frame keeps
  // those locals.
  const auto failed = [&](const QString& alert) {
    if (hasTransfer) channel->clearAttachmentTransferProgress(*transferKey);
    _markAttachments(*message, kStatusError);
    notifyUI(channel);
    GlobalUIAlert::showError(alert);
  };
  QString failure;
  try {
    std::shared_ptr<WorkerBridge> proc = _proc();
    const std::tuple<bool, std::optional<QString>> answer =
        co_await proc->retryAttachmentTransfer(channel->dbid, key, transferKey);
    if (!std::get<0>(answer)) {
      failed(std::get<1>(answer).value_or(QStringLiteral("Retry failed")));
      co_return;
    }
    // If no stored list comes back, the message keeps its present items, marked as pending above.
    if (const auto stored = co_await proc->loadAttachments(channel->dbid, key)) {
      message->attachments = stored;
    }
    notifyUI(channel);
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  failed(QStringLiteral("Retry failed: ") + failure);
}

// The worker answers with an error text, or with nothing when the cancel was accepted. Progress
// and item states are not touched here.
QCoro::Task<> AppActionsUI::cancelAttachmentTransfer(ChannelPtr channel, QString transferKey) {
  QString failure;
  try {
    const std::optional<QString> error =
        co_await _proc()->cancelAttachmentTransfer(channel->dbid, transferKey);
    if (error) {
      log()->error(QStringLiteral("[AAUI] cancelAttachmentTransfer error: ") + *error);
      GlobalUIAlert::showError(*error);
    }
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log()->error(QStringLiteral("[AAUI] cancelAttachmentTransfer exception: ") + failure);
  GlobalUIAlert::showError(QStringLiteral("Cancel failed: ") + failure);
}

}  // namespace tzm
