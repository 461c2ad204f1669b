// ProcMain's dispatcher: every record the worker sends, by type through one table; the worker's
// exit and error notifications; the push-token refresh.
#include <QDateTime>

#include "tessamir/proc/proc_main.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir_core/proc/port/iso_frame.h"

namespace tzm {

namespace {

QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString num(qint64 value) {
  return QString::number(value);
}

// An absent text prints as null, so the log keeps it apart from an empty string, which prints as
// nothing.
QString optText(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("null");
}

}  // namespace

// Registers a route that logs the reply and hands the untouched record to _complete. The key is
// R::kTypeName, the same string _ask stores as the expected reply type, so the two must be built
// from the same R. The record is decoded here just for the log line; the waiting coroutine decodes
// it again for itself.
template <class R>
void ProcMain::_reply(std::function<QString(const R&)> logLine, LogLevel level) {
  _routes.insert(QString::fromLatin1(R::kTypeName),
                 [this, logLine = std::move(logLine), level](const IsoEnvelope& record) {
                   // With an empty logLine nothing is decoded here, and a malformed record then
                   // shows up in _ask, as an exception to the caller. With a logLine, as<R>() can
                   // throw before _complete runs; _isoMsgRcv catches that and fails the request.
                   if (logLine) log()->log(level, logLine(record.as<R>()));
                   _complete(record);
                 });
}

// Like _reply, but the dispatcher also builds the value the caller wants and passes it along in a
// std::any. The type held in that any must be exactly the one the requester names in its any_cast;
// a near match, such as a bare T where std::optional<T> is expected, throws std::bad_any_cast.
template <class R>
void ProcMain::_replyAs(std::function<QString(const R&)> logLine,
                        std::function<std::any(const R&)> convert) {
  _routes.insert(QString::fromLatin1(R::kTypeName),
                 [this, logLine = std::move(logLine),
                  convert = std::move(convert)](const IsoEnvelope& record) {
                   const R reply = record.as<R>();
                   if (logLine) log()->info(logLine(reply));
                   // A failure here reaches _isoMsgRcv, which fails the request.
                   _complete(record, convert(reply));
                 });
}

// Registers a handler that leaves _pending alone. It serves both worker-initiated records and
// answers to commands sent through _sendNoWait: those carry an id but have no pending entry, so
// _complete would only warn about them.
template <class R>
void ProcMain::_push(std::function<void(const R&)> handle) {
  _routes.insert(
      QString::fromLatin1(R::kTypeName),
      [handle = std::move(handle)](const IsoEnvelope& record) { handle(record.as<R>()); });
}

// Fills the type-to-handler table that _isoMsgRcv consults. _ui has to be set before this runs,
// because the push handlers below take its raw pointer once, at build time. A reply type that some
// request waits for needs a route here, otherwise its record is logged as unknown and the request
// is not completed.
void ProcMain::_buildRoutes() {
  const QString svc = QStringLiteral("[MAIN] Background service ");

  // Start-up, liveness, close and errors.
  _routes.insert(QString::fromLatin1(IsoPortReady::kTypeName), [this](const IsoEnvelope&) {
    // The port is published only while a host exists. From here on _requirePort lets requests
    // through, so _port is assigned before the waiter for the connection is woken.
    if (!_host) return;
    _port = _host.get();
    _readyTimer.reset();
    log()->info(QStringLiteral("[MAIN] Background service connected."));
    // The slot is emptied before it is set, so a repeated ready record finds nothing to set and
    // code woken by set() already sees the member cleared.
    if (_sendPortSlot) std::exchange(_sendPortSlot, std::nullopt)->set(true);
  });
  _routes.insert(QString::fromLatin1(IsoInitResult::kTypeName), [this](const IsoEnvelope& e) {
    const IsoInitResult result = e.as<IsoInitResult>();
    log()->info(QStringLiteral("[MAIN] Background service initialized"));
    // The first outcome wins. The slot stays in place after it is set, and the isSet() test here
    // and in _failInit keeps a late result or a late error from setting it twice.
    if (_initSlot && !_initSlot->isSet()) _initSlot->set(result);
  });
  _routes.insert(QString::fromLatin1(KnockKnockResult::kTypeName), [this](const IsoEnvelope& e) {
    // The success flag is only logged; it has no say in the outcome. A fresh slot takes the
    // member's place before the old one is set, so the next knock waits for its own answer and not
    // for one that has already come.
    log()->trace(QStringLiteral("[MAIN] Background service knockKnock: ") +
                 flag(e.as<KnockKnockResult>().success));
    // Whatever its flag and id: the worker's loop answered.
    std::exchange(_knockSlot, OneShot<bool>()).set(true);
  });
  _routes.insert(QString::fromLatin1(CloseResult::kTypeName), [this](const IsoEnvelope&) {
    log()->info(QStringLiteral("[MAIN] Background service closed successfully"));
    _closeSlot.set(true);
  });
  // A general error from the worker can end two things: the request whose id it carries, whatever
  // reply type that request expects, and a start-up that is still waiting. Once start-up has
  // settled, the _failInit call has no effect.
  _routes.insert(QString::fromLatin1(MiscError::kTypeName), [this](const IsoEnvelope& e) {
    const QString text = e.as<MiscError>().error;
    log()->error(QStringLiteral("[MAIN] Error from isolate: ") + text);
    if (auto it = _pending.find(e.id); it != _pending.end()) {
      // Copy, erase, then set: the entry is gone before the waiter is woken, so resumed code may
      // send new requests and change _pending without disturbing an iterator still in use here.
      const Pending failed = *it;
      _pending.erase(it);
      failed.done.set({std::nullopt, text, {}});
    }
    _failInit(text);
  });
  // The worker's own log lines go straight into the log list and are not logged a second time
  // through log().
  _routes.insert(QString::fromLatin1(BgLogMessage::kTypeName),
                 [](const IsoEnvelope& e) { Zlog::appendToLogList(e.as<BgLogMessage>().line); });

  // Replies.
  _reply<SendMsgResult>([svc](const SendMsgResult& r) {
    return svc + QStringLiteral("sendMessage: ") + flag(r.success) +
           QStringLiteral(", localSerial=") +
           (r.localSerial ? num(*r.localSerial) : QStringLiteral("null")) +
           QStringLiteral(", queued=") + flag(r.queued);
  });
  _reply<SendReactionResult>(
      [svc](const SendReactionResult& r) {
        return svc + QStringLiteral("sendReactionCmd: ") + flag(r.success);
      },
      LogLevel::trace);
  _reply<AddChannelResult>([svc](const AddChannelResult& r) {
    return svc + QStringLiteral("addChannel: ") + num(r.dbid);
  });
  _reply<UpdateChannelResult>([svc](const UpdateChannelResult& r) {
    return svc + QStringLiteral("updateChannel: ") + flag(r.success);
  });
  _reply<RemoveChannelResult>([svc](const RemoveChannelResult& r) {
    return svc + QStringLiteral("deleteChannel: ") + flag(r.success);
  });
  _reply<AddRelayOnlyResult>([svc](const AddRelayOnlyResult& r) {
    return svc + QStringLiteral("addRelayOnly: ") + num(r.dbid);
  });
  _reply<AddRelayAddPoolsResult>([svc](const AddRelayAddPoolsResult& r) {
    return svc + QStringLiteral("addRelayAddToPools: ") + num(r.dbid);
  });
  _reply<SetRelayActiveResult>([svc](const SetRelayActiveResult& r) {
    return svc + QStringLiteral("setRelayActive: ") + flag(r.success);
  });
  _reply<ConnectRelayResult>([svc](const ConnectRelayResult& r) {
    return svc + QStringLiteral("connectRelay: ") + flag(r.success);
  });
  _reply<DisconnectRelayResult>([svc](const DisconnectRelayResult& r) {
    return svc + QStringLiteral("disconnectRelay: ") + flag(r.success);
  });
  // A refused pool is an answer, not an error: addRelayPool receives an empty optional. Only a map
  // that fromMap cannot read makes the request fail.
  _replyAs<AddRelayPoolResult>(
      [svc](const AddRelayPoolResult& r) {
        return svc + QStringLiteral("addRelayPool: ") + flag(r.success);
      },
      [](const AddRelayPoolResult& r) -> std::any {
        // Declared as the full optional so that the std::any holds std::optional<RelayPoolUI> even
        // when it is empty. That is the type addRelayPool casts to; returning a bare RelayPoolUI
        // or std::nullopt would break the cast.
        std::optional<RelayPoolUI> pool;
        // Both the flag and the map are needed: success without a map yields an empty optional as
        // well.
        if (r.success && r.relayPoolUI) pool = RelayPoolUI::fromMap(*r.relayPoolUI);
        return pool;
      });
  _reply<UpdateRelayPoolResult>([svc](const UpdateRelayPoolResult& r) {
    return svc + QStringLiteral("updateRelayPool: ") + flag(r.success);
  });
  _reply<SetDeveloperModeResult>([svc](const SetDeveloperModeResult& r) {
    return svc + QStringLiteral("setDeveloperMode: ") + flag(r.success);
  });
  _reply<StoreUserSettingsResult>([svc](const StoreUserSettingsResult& r) {
    return svc + QStringLiteral("storeUserSettings: ") + flag(r.success);
  });
  _reply<ResetAppResult>([svc](const ResetAppResult& r) {
    return svc + QStringLiteral("ResetAppResult: ") + num(r.id);
  });
  // The result text goes to the log here; debugCommands returns just the success flag to its
  // caller.
  _reply<DebugResult>(
      [](const DebugResult& r) { return QStringLiteral("[MAIN] DebugCmd result: ") + r.text; });
  _reply<SaveChatProfileResult>([svc](const SaveChatProfileResult& r) {
    return svc + QStringLiteral("saveChatProfile: ") + flag(r.success);
  });
  _reply<GetChatProfilesResult>([svc](const GetChatProfilesResult& r) {
    return svc + QStringLiteral("getChatProfiles: ") + num(r.profiles.size());
  });
  _reply<DeleteChatProfileResult>([svc](const DeleteChatProfileResult& r) {
    return svc + QStringLiteral("deleteChatProfile: ") + flag(r.success);
  });
  _reply<ClearChannelMessagesResult>([svc](const ClearChannelMessagesResult& r) {
    return svc + QStringLiteral("clearChannelMessages: success=") + flag(r.success) +
           QStringLiteral(", messages=") + num(r.deletedMessages) + QStringLiteral(", reactions=") +
           num(r.deletedReactions) + QStringLiteral(", attachmentMeta=") +
           num(r.deletedAttachmentMeta) + QStringLiteral(", attachmentFiles=") +
           num(r.deletedAttachmentFiles) + QStringLiteral(", ratchet=") +
           num(r.deletedRatchetStates) + QStringLiteral(", queuedOut=") +
           num(r.deletedQueuedOutgoing) + QStringLiteral(", pendingIn=") +
           num(r.deletedPendingIncoming) + QStringLiteral(", resetUnread=") +
           flag(r.resetUnreadCount);
  });
  _reply<ReloadChannelMessagesResult>([svc](const ReloadChannelMessagesResult& r) {
    return svc + QStringLiteral("reloadChannelMessages: ") + flag(r.success);
  });
  _reply<UpdateChannelLifecycleResult>([svc](const UpdateChannelLifecycleResult& r) {
    return svc + QStringLiteral("updateChannelLifecycle: ") + flag(r.success) +
           QStringLiteral(", deleted: ") + num(r.deletedCount);
  });
  // An empty function means no log line: the record passes to _complete without being decoded on
  // the way.
  _reply<GetRecentMessagesResult>({});
  // Turns the raw maps into shared message objects in the order they arrived. It is all or
  // nothing: if one map out of twenty cannot be read, fromMap throws and the whole request fails
  // instead of returning nineteen messages.
  _replyAs<GetPrevMessagesResult>({}, [](const GetPrevMessagesResult& r) -> std::any {
    QList<std::shared_ptr<MsgDataUI>> page;
    page.reserve(r.msgMaps.size());
    for (const QVariantMap& map : r.msgMaps) {
      page.append(std::make_shared<MsgDataUI>(MsgDataUI::fromMap(map)));
    }
    return page;
  });
  _reply<SetDisplayAliasResult>({});
  _reply<ShareChannelResult>([svc](const ShareChannelResult& r) {
    return svc + QStringLiteral("shareChannel: success=") + flag(r.success) +
           QStringLiteral(", error=") + r.error;
  });
  _reply<GetChannelDetailsResult>({});
  // Written out instead of using _replyAs because a channel that cannot be converted gets its own
  // log line and ends the request right here. Reading the record itself happens outside the try
  // block, so a failure there still goes to the general handler in _isoMsgRcv.
  _routes.insert(
      QString::fromLatin1(GetSharedChannelResult::kTypeName), [this, svc](const IsoEnvelope& e) {
        const GetSharedChannelResult r = e.as<GetSharedChannelResult>();
        log()->info(svc + QStringLiteral("getSharedChannel: result=") + toString(r.result) +
                    QStringLiteral(", error=") + optText(r.error));
        // Stays null when the reply brings no channel, for example when only an error text came.
        // _complete then wraps a null shared_ptr of the right type, which getSharedChannel can
        // still cast.
        std::shared_ptr<ChannelStateUI> channel;
        try {
          if (r.channel) {
            channel = std::make_shared<ChannelStateUI>(
                ChannelStateUI::fromChannelData(ChannelData::fromMap(*r.channel)));
          }
        } catch (const std::exception& ex) {
          const QString error = QString::fromUtf8(ex.what());
          log()->error(QStringLiteral("[MAIN] ERR processing GetSharedChannelResult: ") + error);
          // Failed rather than left waiting: nothing else would end the request.
          if (auto it = _pending.find(e.id); it != _pending.end()) {
            const Pending failed = *it;
            _pending.erase(it);
            failed.done.set({std::nullopt, error, {}});
          }
          // The request has been failed already, so _complete must not run; it would find no entry
          // and log a misleading warning.
          return;
        }
        _complete(e, channel);
      });
  // This answer bypasses _pending: the UI gets the package first, then the one waiter left by
  // setSharedChannelAccepted, if there is one. That order means the package has been handed to the
  // UI before the caller resumes. A package that nobody waits for still reaches the UI.
  _routes.insert(QString::fromLatin1(IsoSharePkgResult::kTypeName), [this](const IsoEnvelope& e) {
    _ui->procIsoSharePkgResult(e.as<IsoSharePkgResult>());
    // Taken out of the member before it is set, so a second package cannot wake the same waiter
    // again and the woken code may install a new one.
    if (_shareWaiter) std::exchange(_shareWaiter, std::nullopt)->set({e, {}, {}});
  });
  _reply<SendAttachmentsResult>([svc](const SendAttachmentsResult& r) {
    return svc + QStringLiteral("sendAttachments: success=") + flag(r.success) +
           QStringLiteral(", key=") +
           (r.attachmentKey ? num(*r.attachmentKey) : QStringLiteral("null"));
  });
  _reply<PrepareAttachmentsResult>([svc](const PrepareAttachmentsResult& r) {
    return svc + QStringLiteral("prepareAttachments: success=") + flag(r.success) +
           QStringLiteral(", package=") + r.packageId + QStringLiteral(", items=") +
           num(r.items.size());
  });
  _reply<RemovePreparedAttachmentResult>([svc](const RemovePreparedAttachmentResult& r) {
    return svc + QStringLiteral("removePreparedAttachment: success=") + flag(r.success);
  });
  _reply<DisposePreparedPackageResult>([svc](const DisposePreparedPackageResult& r) {
    return svc + QStringLiteral("disposePreparedPackage: success=") + flag(r.success);
  });
  _reply<CancelAttachmentTransferResult>([svc](const CancelAttachmentTransferResult& r) {
    return svc + QStringLiteral("cancelAttachmentTransfer: success=") + flag(r.success);
  });
  _reply<RetryAttachmentTransferResult>([svc](const RetryAttachmentTransferResult& r) {
    return svc + QStringLiteral("retryAttachmentTransfer: success=") + flag(r.success);
  });
  _reply<DeleteAttachmentMessageResult>([svc](const DeleteAttachmentMessageResult& r) {
    return svc + QStringLiteral("deleteAttachmentMessage: success=") + flag(r.success);
  });
  _reply<LoadAttachmentThumbnailResult>(
      [svc](const LoadAttachmentThumbnailResult& r) {
        return svc + QStringLiteral("loadAttachmentThumbnail: id=") + num(r.id) +
               QStringLiteral(", success=") + flag(r.success) + QStringLiteral(", bytes=") +
               num(r.bytes ? r.bytes->size() : 0);
      },
      LogLevel::trace);
  _reply<LoadAttachmentFileResult>(
      [svc](const LoadAttachmentFileResult& r) {
        return svc + QStringLiteral("loadAttachmentFile: id=") + num(r.id) +
               QStringLiteral(", success=") + flag(r.success) + QStringLiteral(", bytes=") +
               num(r.bytes ? r.bytes->size() : 0);
      },
      LogLevel::trace);
  _reply<LoadAttachmentsMetaResult>(
      [svc](const LoadAttachmentsMetaResult& r) {
        return svc + QStringLiteral("loadAttachmentsMeta: id=") + num(r.id) +
               QStringLiteral(", success=") + flag(r.success);
      },
      LogLevel::trace);
  _reply<ExportAttachmentToTempResult>(
      [svc](const ExportAttachmentToTempResult& r) {
        return svc + QStringLiteral("exportAttachmentToTemp: id=") + num(r.id) +
               QStringLiteral(", success=") + flag(r.success) + QStringLiteral(", path=") +
               optText(r.path);
      },
      LogLevel::trace);

  // Replies nobody waits for.
  _push<StoreSettingsResult>([svc](const StoreSettingsResult&) {
    log()->info(svc + QStringLiteral("storeSettings: success (default)"));
  });
  // viewChannel does not wait, so this answer is only logged; the same goes for the
  // active-channels answer below.
  _push<ViewChannelResult>([svc](const ViewChannelResult& r) {
    log()->info(svc + QStringLiteral("viewChannel: ") + flag(r.success));
  });
  _push<SetActiveViewingChannelsResult>([svc](const SetActiveViewingChannelsResult& r) {
    log()->info(svc + QStringLiteral("setActiveViewingChannels: ") + flag(r.success));
  });

  // Pushes.
  ProcMainUi* ui = _ui.get();
  // This handler and the ones below keep a raw pointer. The object stays alive through ProcMain's
  // own _ui reference, so replacing _ui after the table is built would leave them pointing at the
  // old object. A message that cannot be read is dropped here, with the channel named in the log,
  // and later records are handled as usual.
  _push<UISendMsgCmd>([ui](const UISendMsgCmd& r) {
    std::shared_ptr<MsgDataUI> message;
    try {
      message = std::make_shared<MsgDataUI>(MsgDataUI::fromMap(r.data.msgMap));
    } catch (const std::exception& e) {
      // The reader's text names keys, never values.
      log()->error(
          QStringLiteral("[MAIN] UISendMsgCmd: unreadable message dropped, channelDbid: ") +
          num(r.data.channelDbid) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
      return;
    }
    ui->inMessageProc(r.data.channelDbid, std::move(message));
  });
  _push<UINewMsgCountCmd>([ui](const UINewMsgCountCmd& r) { ui->procNewMsgCount(r); });
  _push<UISentStatusCmd>([ui](const UISentStatusCmd& r) { ui->procSentStatus(r); });
  _push<UITotalMsgCountCmd>([ui](const UITotalMsgCountCmd& r) { ui->procTotalMsgCount(r); });
  _push<UIRelaySyncStartCmd>([ui](const UIRelaySyncStartCmd& r) { ui->procRelaySyncStart(r); });
  _push<UIRelaySyncDoneCmd>([ui](const UIRelaySyncDoneCmd& r) { ui->procRelaySyncDone(r); });
  _push<UISomebodyAliasUpdateCmd>(
      [ui](const UISomebodyAliasUpdateCmd& r) { ui->procSomebodyAliasUpdate(r); });
  _push<UIChannelReactionCmd>(
      [ui](const UIChannelReactionCmd& r) { ui->procUIChannelReaction(r); });
  _push<UIAttachmentProgressCmd>(
      [ui](const UIAttachmentProgressCmd& r) { ui->procUIAttachmentProgress(r); });
  _push<UIAttachmentReceivedCmd>(
      [ui](const UIAttachmentReceivedCmd& r) { ui->procUIAttachmentReceived(r); });
  _push<UIClearChannelMessagesCmd>(
      [ui](const UIClearChannelMessagesCmd& r) { ui->procClearChannelMessagesCmd(r); });
  _push<UIChannelReadOnlyCmd>(
      [ui](const UIChannelReadOnlyCmd& r) { ui->procChannelReadOnlyCmd(r); });
  _push<RelayConnectionStateResult>(
      [ui](const RelayConnectionStateResult& r) { ui->procRelayConnectionState(r); });
  _push<IsoRelayState>([ui](const IsoRelayState& r) { ui->procIsoRelayState(r); });
  // The refresh waits for an asynchronous call, so it is started detached and the dispatcher
  // returns at once. The relay id is passed by value because the record need not outlive this
  // handler.
  _push<UIForceRefreshFCMTokenCmd>([this](const UIForceRefreshFCMTokenCmd& r) {
    _startDetached(_procUIForceRefreshFcmToken(r.relayDbid), "push-token refresh");
  });
}

// Entry point for the worker's records: looks up the handler by type and runs it. It is also the
// error boundary of the dispatcher, since a std::exception thrown by a handler is logged and
// stopped here, so one bad record does not keep the next from being processed.
void ProcMain::_isoMsgRcv(const IsoEnvelope& record) {
  const auto route = _routes.constFind(record.type);
  if (route == _routes.cend()) {
    // By type and size only: a payload may hold invite codes, tokens or message text.
    qsizetype bytes = 0;
    // Encoding serves only to measure the record. If that throws too, the size stays 0 and the log
    // line is still written.
    try {
      bytes = encodeIsoFrame(record).size();
    } catch (const std::exception&) {
    }
    log()->fatal(QStringLiteral("[MAIN] Unknown message: ") + record.type +
                 QStringLiteral(" (type: IsoEnvelope, ") + QString::number(bytes) +
                 QStringLiteral(" bytes)"));
    // An unknown type ends here without touching _pending, even when its id matches a waiting
    // request.
    return;
  }
  try {
    (*route)(record);
  } catch (const std::exception& e) {
    const QString error = QString::fromUtf8(e.what());
    log()->error(QStringLiteral("[MAIN] ERR processing ") + record.toString() +
                 QStringLiteral(": ") + error);
    // A reply that cannot be read still ends its request.
    if (auto it = _pending.find(record.id); it != _pending.end() && it->replyType == record.type) {
      // The type test guards requests against pushes: a push with a bad payload may carry an id
      // that equals a waiting request's, and must not end it. If the handler had already completed
      // the request before throwing, the lookup finds nothing and the request is not set twice.
      const Pending failed = *it;
      _pending.erase(it);
      failed.done.set({std::nullopt, error, {}});
    }
  }
}

// Ends the request whose id and expected reply type both match. A second reply with the same id,
// or one of another type, produces a warning and leaves the other entries as they are. For routes
// made by _reply the value is an empty std::any.
void ProcMain::_complete(const IsoEnvelope& record, std::any value) {
  const auto it = _pending.find(record.id);
  if (it == _pending.end() || it->replyType != record.type) {
    log()->warning(QStringLiteral("[MAIN] No request waits for ") + record.toString());
    return;
  }
  // The copy shares its slot with the coroutine waiting in _requestOutcome. Erasing before setting
  // keeps the table consistent for whatever the woken coroutine does next.
  const Pending done = *it;
  _pending.erase(it);
  done.done.set({record, {}, std::move(value)});
}

// Ends a start-up that is still waiting, and does nothing when there is no slot or when it already
// has an outcome. That is why the error and exit paths can call it unconditionally.
void ProcMain::_failInit(const QString& error) {
  if (_initSlot && !_initSlot->isSet()) _initSlot->set(error);
}

void ProcMain::_isoExit() {
  log()->error(QStringLiteral("[MAIN] Background isolate EXITED (onExit received)"));
  _failInit(QStringLiteral("Background isolate exited unexpectedly during startup"));
}

// The notice is a list with the error text first and the stack trace second. An empty list is
// reported as an unknown error, and a list of one simply has no stack line.
void ProcMain::_isoErrorNotice(const QStringList& notice) {
  const QString error = notice.isEmpty() ? QStringLiteral("unknown error") : notice.first();
  log()->error(QStringLiteral("[MAIN] Background isolate ERROR: ") + error);
  if (notice.size() >= 2) {
    log()->error(QStringLiteral("[MAIN] Background isolate STACK: ") + notice.at(1));
  }
  _failInit(QStringLiteral("Background isolate crashed: ") + error);
}

// Logs only; no slot or request is changed here.
void ProcMain::_isoDone() {
  log()->fatal(
      QStringLiteral("[PROC] isolate messages stream 'isDone' called, IPS message stream closed"));
}

void ProcMain::_isoError(const QString& error) {
  log()->fatal(QStringLiteral("[PROC] ERR: ") + error);
}

// Runs detached, so it takes its own reference to the UI object: ui is used again after the wait,
// when nothing else in this coroutine would keep it alive.
QCoro::Task<> ProcMain::_procUIForceRefreshFcmToken(qint64 relayDbid) {
  std::shared_ptr<ProcMainUi> ui = _ui;
  log()->info(QStringLiteral("[MAIN] FCM_ERROR received from relay dbid: ") + num(relayDbid) +
              QStringLiteral(" - checking if refresh needed"));
  if (ui->canForceRefreshFcmToken()) {
    log()->info(QStringLiteral("[MAIN] FCM token force refresh triggered by relay dbid: ") +
                num(relayDbid));
    // One false covers both a failed refresh and a platform without support, hence the single
    // warning for the two cases.
    if (!co_await ui->forceRefreshFcmToken()) {
      log()->warning(
          QStringLiteral("[MAIN] FCM token refresh failed or not supported on this platform"));
    }
    co_return;
  }
  // Both times are in milliseconds and the division drops the remainder: 3,599,000 ms since the
  // last refresh is logged as 59 minutes. The number is for the log; the decision was made by
  // canForceRefreshFcmToken.
  const qint64 minutes =
      (UiRuntime::clock().nowMs() - ui->getFcmTokenLastRefreshed()) / (60 * 1000);
  log()->info(QStringLiteral("[MAIN] FCM token refresh skipped - last refresh was ") +
              num(minutes) + QStringLiteral(" minutes ago (cooldown: 60 min)"));
}

}  // namespace tzm
