// The command table and the handlers of the worker (proc_bg_iso.h).
//
// Each command type has one route: its handler, its failure pattern and its failed reply. The
// route reads the record and runs the handler; whatever fails (the reading of a malformed map
// included) is answered by the pattern, so a handler body holds only its happy path. A failure
// of the failure reply itself reaches the worker-wide error rule.
//
// Handlers whose background action exists call it and reply (attachment preparation, and the
// person's messages with the channels on screen, here; the relay, pool, settings, profile and
// debug handlers in proc_bg_iso_handlers_settings.cpp; the reaction, history and lifecycle
// handlers in proc_bg_iso_handlers_history.cpp; the member handlers in
// proc_bg_iso_handlers_members.cpp; the sharing handlers in proc_bg_iso_handlers_share.cpp; the
// attachment send, retry and cancel in proc_bg_iso_handlers_attachments_send.cpp; attachment
// loading, export and deletion in proc_bg_iso_handlers_attachments_load.cpp; the channel
// handlers in proc_bg_iso_handlers_channels.cpp).
#include <QStringBuilder>
#include <utility>

#include "tessamir_core/asyncz/time_limit.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/proc/worker/send_msg_result_frame.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// A failed reply: R as `fill` leaves it, with the command's id.
template <class R, class Cmd>
std::function<IsoEnvelope(const Cmd&, const QString&)> failedReply(
    std::function<void(R&, const Cmd&, const QString&)> fill = nullptr) {
  // The closure owns `fill`, because the route that holds it outlives the _buildRoutes() call.
  // Without a `fill`, the reply keeps R's default values and the error text is not put into it.
  return [fill = std::move(fill)](const Cmd& cmd, const QString& error) {
    R reply;
    if (fill) fill(reply, cmd, error);
    // Set after `fill`, so no `fill` can replace the id by which the reply belongs to its command.
    reply.id = cmd.id;
    return IsoEnvelope::of(reply);
  };
}

// The failed reply of the handlers whose result carries the error's text.
template <class R, class Cmd>
std::function<IsoEnvelope(const Cmd&, const QString&)> failedWithError() {
  // For results with an `error` field only; the other fields, the success flag included, keep R's
  // defaults.
  return failedReply<R, Cmd>([](R& r, const Cmd&, const QString& error) { r.error = error; });
}

}  // namespace

// Runs one command from raw record to answer. The record, the failed form and the handler pointer
// are parameters by value, so they live in the coroutine frame: dispatch() does not wait, and its
// record reference may be gone after the first wait. `handlerName` stays a bare pointer and must
// therefore be a string literal or something else that lives as long.
template <class Cmd>
QCoro::Task<> ProcBgIso::_runHandler(IsoEnvelope record, Handler<Cmd> handler,
                                     FailurePattern pattern, const char* handlerName,
                                     FailedForm<Cmd> failed) {
  Cmd cmd;
  // Taken from the envelope before the payload is read. If as<Cmd>() throws, `cmd` still has this
  // id and otherwise default fields, so a malformed command with id 7 is answered under id 7.
  cmd.id = record.id;
  std::exception_ptr error;
  try {
    cmd = record.as<Cmd>();
    // The handler gets its own copy, so one that moves from its command, as _procSendMsgCmd does,
    // leaves this `cmd` whole for the failed reply.
    co_await (this->*handler)(cmd);
  } catch (...) {
    // Also takes exceptions not derived from std::exception. A handler that throws after it has
    // sent its result causes a second answer for the same id, so sending should be the last step
    // that can fail.
    error = std::current_exception();
  }
  if (!error) co_return;
  const QString text = errorText(error);
  // Stays empty for routes registered with nullptr; _failureReply() then skips its reply step, and
  // a MiscError is the one thing the UI context can get.
  std::optional<IsoEnvelope> reply;
  if (failed) reply = failed(cmd, text);
  _failureReply(pattern, handlerName, Cmd::kTypeName, cmd.id, reply, text);
}

// Enters one command type in the table. The key is the type name that dispatch() looks up; a
// second route for the same type would replace the first without notice, as QHash::insert does.
template <class Cmd>
void ProcBgIso::_route(Handler<Cmd> handler, FailurePattern pattern, const char* handlerName,
                       FailedForm<Cmd> failed) {
  _routes.insert(QString::fromLatin1(Cmd::kTypeName),
                 [this, handler, pattern, handlerName, failed](const IsoEnvelope& record) {
                   // A plain lambda that returns the task, not a coroutine itself: its captures
                   // are copied into the frame of _runHandler(), so the running handler does not
                   // depend on the closure stored in the table.
                   return _runHandler<Cmd>(record, handler, pattern, handlerName, failed);
                 });
}

// Runs in the constructor, so the table is full before the first dispatch(). KnockKnockCmd,
// CleanupTempAttachmentsCmd and CloseCmd have no place here: dispatch() answers them before it
// looks at the table. A type missing here ends as "Unknown cmd" in the log, with no reply.
// Patterns with a reply step need a failed form; `misc` goes with nullptr.
void ProcBgIso::_buildRoutes() {
  using P = ProcBgIso;
  using F = FailurePattern;

  // Channels
  _route<UpdateChannelLifecycleCmd>(
      &P::_updateChannelLifecycleCmd, F::logReplyMisc, "_updateChannelLifecycleCmd",
      failedReply<UpdateChannelLifecycleResult, UpdateChannelLifecycleCmd>());
  _route<ReloadChannelMessagesCmd>(
      &P::_reloadChannelMessagesCmd, F::logReplyMisc, "_reloadChannelMessagesCmd",
      failedReply<ReloadChannelMessagesResult, ReloadChannelMessagesCmd>());
  _route<ClearChannelMessagesCmd>(
      &P::_clearChannelMessagesCmd, F::logReplyMisc, "_clearChannelMessagesCmd",
      failedReply<ClearChannelMessagesResult, ClearChannelMessagesCmd>());
  _route<UpdateChannelCmd>(&P::_updateChannelCmd, F::logReplyMisc, "_updateChannelCmd",
                           failedReply<UpdateChannelResult, UpdateChannelCmd>());
  // The failed reply carries -1 because channel ids start at 0: a 0 would name a real channel.
  _route<AddChannelCmd>(
      &P::_addChannelCmd, F::logReplyMisc, "_addChannelCmd",
      failedReply<AddChannelResult, AddChannelCmd>(
          [](AddChannelResult& r, const AddChannelCmd&, const QString&) { r.dbid = -1; }));
  // On failure no RemoveChannelResult is sent: the UI context gets a MiscError with the command's
  // id and type name, and nothing is logged here. The same holds for the other `misc` routes.
  _route<RemoveChannelCmd>(&P::_removeChannelCmd, F::misc, "_removeChannelCmd", nullptr);
  // The short form puts parentheses after the name: "[PBGi] _getChannelDetailsCmd() error: ..."
  // and sends no MiscError, so the log is where the cause can be read.
  _route<GetChannelDetailsCmd>(&P::_getChannelDetailsCmd, F::shortLogReply, "_getChannelDetailsCmd",
                               failedReply<GetChannelDetailsResult, GetChannelDetailsCmd>());
  _route<SetActiveViewingChannelsCmd>(&P::_setActiveViewingChannelsCmd, F::misc,
                                      "_setActiveViewingChannelsCmd", nullptr);
  _route<ViewChannelCmd>(&P::_viewChannelCmd, F::misc, "_viewChannelCmd", nullptr);
  // This pattern neither logs nor sends a MiscError, and the form has no `fill`: the failure shows
  // only as a result with default fields.
  _route<SetDisplayAliasCmd>(&P::_setDisplayAliasCmd, F::reply, "_setDisplayAliasCmd",
                             failedReply<SetDisplayAliasResult, SetDisplayAliasCmd>());

  // Messages
  _route<SendMsgCmd>(&P::_procSendMsgCmd, F::logReplyMisc, "_procSendMsgCmd",
                     failedReply<SendMsgResult, SendMsgCmd>());
  _route<SendReactionCmd>(&P::_procSendReactionCmd, F::logReplyMisc, "_procSendReactionCmd",
                          failedReply<SendReactionResult, SendReactionCmd>());
  // Command and handler differ in name. The table and the MiscError use the command's type name,
  // so the handler's name has no effect on what the UI context sees.
  _route<GetPrevMessagesCmd>(&P::_getNextMessagesCmd, F::misc, "_getNextMessagesCmd", nullptr);
  _route<GetRecentMessagesCmd>(&P::_getRecentMessagesCmd, F::misc, "_getRecentMessagesCmd",
                               nullptr);

  // Relays and pools
  _route<AddRelayOnlyCmd>(&P::_addRelayOnlyCmd, F::misc, "_addRelayOnlyCmd", nullptr);
  _route<AddRelayAddPoolsCmd>(&P::_addRelayAddPoolsCmd, F::misc, "_addRelayAddPoolsCmd", nullptr);
  _route<AddRelayPoolCmd>(&P::_addRelayPoolCmd, F::misc, "_addRelayPoolCmd", nullptr);
  _route<UpdateRelayPoolCmd>(&P::_updateRelayPoolCmd, F::misc, "_updateRelayPoolCmd", nullptr);
  // With `miscReply` the MiscError goes out before the failed result, the reverse of
  // `logReplyMisc`, and nothing is logged. The connect and disconnect routes keep the same order.
  _route<SetRelayActiveCmd>(&P::_setRelayActiveCmd, F::miscReply, "_setRelayActiveCmd",
                            failedReply<SetRelayActiveResult, SetRelayActiveCmd>());
  _route<ConnectRelayCmd>(&P::_connectRelayCmd, F::miscReply, "_connectRelayCmd",
                          failedReply<ConnectRelayResult, ConnectRelayCmd>());
  _route<DisconnectRelayCmd>(&P::_disconnectRelayCmd, F::miscReply, "_disconnectRelayCmd",
                             failedReply<DisconnectRelayResult, DisconnectRelayCmd>());

  // Sharing
  _route<ShareChannelCmd>(&P::_shareChannelCmd, F::shortLogReply, "_shareChannelCmd",
                          failedWithError<ShareChannelResult, ShareChannelCmd>());
  // Two fields tell of the failure: `result` marks it as an error and `error` holds the text.
  _route<GetSharedChannelCmd>(
      &P::_getSharedChannelCmd, F::shortLogReply, "_getSharedChannelCmd",
      failedReply<GetSharedChannelResult, GetSharedChannelCmd>(
          [](GetSharedChannelResult& r, const GetSharedChannelCmd&, const QString& error) {
            r.result = SharePkgResult::error;
            r.error = error;
          }));
  // The UI context waits for IsoSharePkgResult by type: id 0, the empty record.
  _route<SetSharedChannelConfirmationCmd>(
      &P::_setSharedChannelConfirmationCmd, F::shortLogReply, "_setSharedChannelConfirmationCmd",
      [](const SetSharedChannelConfirmationCmd&, const QString&) {
        // Built without failedReply(), which would stamp the command's id on it.
        return IsoEnvelope::of(IsoSharePkgResult());
      });

  // Settings, profiles, reset and debug
  _route<StoreSettingsCmd>(&P::_storeSettingsCmd, F::misc, "_storeSettingsCmd", nullptr);
  _route<StoreUserSettingsCmd>(&P::_storeUserSettingsCmd, F::misc, "_storeUserSettingsCmd",
                               nullptr);
  _route<SetDeveloperModeCmd>(&P::_setDeveloperModeCmd, F::misc, "_setDeveloperModeCmd", nullptr);
  _route<SaveChatProfileCmd>(&P::_saveChatProfileCmd, F::logReplyMisc, "_saveChatProfileCmd",
                             failedReply<SaveChatProfileResult, SaveChatProfileCmd>());
  _route<GetChatProfilesCmd>(&P::_getChatProfilesCmd, F::logReplyMisc, "_getChatProfilesCmd",
                             failedReply<GetChatProfilesResult, GetChatProfilesCmd>());
  _route<DeleteChatProfileCmd>(&P::_deleteChatProfileCmd, F::logReplyMisc, "_deleteChatProfileCmd",
                               failedReply<DeleteChatProfileResult, DeleteChatProfileCmd>());
  _route<ResetAppCmd>(&P::_resetAppCmd, F::misc, "_resetAppCmd", nullptr);
  // DebugResult reports a failure in its ordinary text: an error "no store" arrives as "Error: no
  // store".
  _route<DebugCmd>(
      &P::_debugCmd, F::reply, "_debugCmd",
      failedReply<DebugResult, DebugCmd>([](DebugResult& r, const DebugCmd&, const QString& error) {
        r.text = QStringLiteral("Error: ") + error;
      }));

  // Attachments
  _route<PrepareAttachmentsCmd>(
      &P::_prepareAttachmentsCmd, F::logReply, "_prepareAttachmentsCmd",
      failedReply<PrepareAttachmentsResult, PrepareAttachmentsCmd>(
          [](PrepareAttachmentsResult& r, const PrepareAttachmentsCmd& cmd, const QString& error) {
            // Names the package the failure belongs to. If the command itself could not be read,
            // this is just the default value, and only the id ties the reply to its command.
            r.packageId = cmd.packageId;
            r.error = error;
          }));
  _route<RemovePreparedAttachmentCmd>(
      &P::_removePreparedAttachmentCmd, F::logReply, "_removePreparedAttachmentCmd",
      failedWithError<RemovePreparedAttachmentResult, RemovePreparedAttachmentCmd>());
  _route<DisposePreparedPackageCmd>(
      &P::_disposePreparedPackageCmd, F::logReply, "_disposePreparedPackageCmd",
      failedWithError<DisposePreparedPackageResult, DisposePreparedPackageCmd>());
  // Unlike the other attachment routes, a failure here also sends a MiscError after the failed
  // result.
  _route<SendAttachmentsCmd>(&P::_sendAttachmentsCmd, F::logReplyMisc, "_sendAttachmentsCmd",
                             failedWithError<SendAttachmentsResult, SendAttachmentsCmd>());
  _route<CancelAttachmentTransferCmd>(
      &P::_cancelAttachmentTransferCmd, F::logReply, "_cancelAttachmentTransferCmd",
      failedWithError<CancelAttachmentTransferResult, CancelAttachmentTransferCmd>());
  _route<RetryAttachmentTransferCmd>(
      &P::_retryAttachmentTransferCmd, F::logReply, "_retryAttachmentTransferCmd",
      failedWithError<RetryAttachmentTransferResult, RetryAttachmentTransferCmd>());
  _route<DeleteAttachmentMessageCmd>(
      &P::_deleteAttachmentMessageCmd, F::logReply, "_deleteAttachmentMessageCmd",
      failedWithError<DeleteAttachmentMessageResult, DeleteAttachmentMessageCmd>());
  // The result gets no error text; the log line of `logReply` keeps it. The three routes below
  // work the same way.
  _route<LoadAttachmentsMetaCmd>(&P::_loadAttachmentsMetaCmd, F::logReply,
                                 "_loadAttachmentsMetaCmd",
                                 failedReply<LoadAttachmentsMetaResult, LoadAttachmentsMetaCmd>());
  _route<LoadAttachmentFileCmd>(&P::_loadAttachmentFileCmd, F::logReply, "_loadAttachmentFileCmd",
                                failedReply<LoadAttachmentFileResult, LoadAttachmentFileCmd>());
  _route<LoadAttachmentThumbnailCmd>(
      &P::_loadAttachmentThumbnailCmd, F::logReply, "_loadAttachmentThumbnailCmd",
      failedReply<LoadAttachmentThumbnailResult, LoadAttachmentThumbnailCmd>());
  _route<ExportAttachmentToTempCmd>(
      &P::_exportAttachmentToTempCmd, F::logReply, "_exportAttachmentToTempCmd",
      failedReply<ExportAttachmentToTempResult, ExportAttachmentToTempCmd>());
}

// ---- messages and the channels on screen

QCoro::Task<> ProcBgIso::_procSendMsgCmd(SendMsgCmd cmd) {
  const auto id = cmd.id;  // the command itself moves on into the pipeline
  const QString idText = QString::number(id);
  Zlog::log()->trace(QLatin1StringView("[PBGi] Processing SendMsgCmd id=") % idText);
  // An answer to the composer in time, even while the relays are slow.
  std::optional<SendMsgAck> ack =
      co_await withinLimit(appActions().sendMessageFromUI(std::move(cmd)), _options.sendMsgLimit);
  // An empty optional means the limit (30 s by default) ran out. That is not an exception, so the
  // failure pattern does not run and no MiscError follows.
  if (!ack) {
    // The message goes on through the pipeline; only this answer gives up on it.
    Zlog::log()->error(QStringLiteral("[PBGi] sendMessageFromUI timeout for cmd.id=") + idText);
    // A default ack stands in, so the one reply can still be built and the trace below can
    // dereference `ack`. When the pipeline ends later, this handler sends no second result.
    ack = SendMsgAck();
  }
  const SendMsgResult result = SendMsgResult::fromAck(*ack, id);
  // A port that takes frames has the result written straight into its output bytes; any other port
  // gets it as a record. Both ways carry the same result, so a change to it must suit both.
  if (_mainSendPort.takesFrames()) {
    _mainSendPort.sendFrame([&](QByteArray& out) { appendSendMsgResultFrame(out, result); });
  } else {
    _send(result);
  }
  Zlog::log()->trace(
      QLatin1StringView("[PBGi] Completed SendMsgCmd id=") % idText %
      QLatin1StringView(", success=") % QLatin1StringView(ack->success ? "true" : "false") %
      QLatin1StringView(", localSerial=") %
      (ack->localSerial ? QString::number(*ack->localSerial) : QStringLiteral("null")) %
      QLatin1StringView(", queued=") % QLatin1StringView(ack->queued ? "true" : "false"));
}

// Replies first and purges afterwards in a task of its own, so a slow purge does not hold up the
// view. The purge starts even when viewChannel() gives false; if it throws, there is neither
// result nor purge, only the MiscError.
QCoro::Task<> ProcBgIso::_viewChannelCmd(ViewChannelCmd cmd) {
  _sendSuccess<ViewChannelResult>(
      cmd.id, co_await appActions().viewChannel(cmd.channelDbid, cmd.lastSeenDate));
  // Ids start at 0: only -1 (no channel on screen) has nothing to purge.
  if (cmd.channelDbid >= 0) startTask(_purgeViewedChannel(cmd.channelDbid));
}

// Takes the id by value, since the handler that started it ends at once. It runs in the same task
// group as the handlers, so drainHandlers() waits for it at exit. It catches std::exception
// itself: a failed purge is no failure of the view command, which was answered already.
QCoro::Task<> ProcBgIso::_purgeViewedChannel(qint64 channelDbid) {
  try {
    const qint64 count = co_await appActions().purgeExpiredMessages(channelDbid);
    // With nothing removed, the UI context is left alone: a count of 0 ends here, a count of 3 is
    // logged and pushed.
    if (count <= 0) co_return;
    Zlog::log()->info(QStringLiteral("[PBGi] Channel %1 lifecycle purge: %2 messages removed")
                          .arg(channelDbid)
                          .arg(count));
    // A push without a command id, sent only once the purge is through.
    _pushes.sendUIClearChannelMessagesCmd(channelDbid);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PBGi] Channel lifecycle purge error: ") + errorText(e));
  }
}

// Sets the channels on screen and replies with the flag; unlike _viewChannelCmd it starts no
// purge.
QCoro::Task<> ProcBgIso::_setActiveViewingChannelsCmd(SetActiveViewingChannelsCmd cmd) {
  _sendSuccess<SetActiveViewingChannelsResult>(
      cmd.id, co_await appActions().setActiveViewingChannels(cmd.channelDbids));
}

QCoro::Task<> ProcBgIso::_disposePreparedPackageCmd(DisposePreparedPackageCmd cmd) {
  Zlog::log()->info(QStringLiteral("[PBGi] _disposePreparedPackageCmd() channel=%1, package=%2")
                        .arg(cmd.channel)
                        .arg(cmd.packageId));
  // The action reports an expected failure as a text and success as an empty optional. A returned
  // text goes out in the normal reply with success false and is not logged here; only a thrown
  // error takes the route's `logReply` pattern.
  const std::optional<QString> error =
      co_await appActions().disposePreparedPackage(cmd.channel, cmd.packageId);
  DisposePreparedPackageResult reply;
  reply.id = cmd.id;
  reply.success = !error;
  reply.error = error;
  _send(reply);
}
QCoro::Task<> ProcBgIso::_removePreparedAttachmentCmd(RemovePreparedAttachmentCmd cmd) {
  Zlog::log()->info(QStringLiteral("[PBGi] _removePreparedAttachmentCmd() channel=%1, package=%2")
                        .arg(cmd.channel)
                        .arg(cmd.packageId));
  // Same contract as in _disposePreparedPackageCmd, for the one file that `sourcePath` names
  // within the package. The log line above leaves the path out.
  const std::optional<QString> error =
      co_await appActions().removePreparedAttachment(cmd.channel, cmd.packageId, cmd.sourcePath);
  RemovePreparedAttachmentResult reply;
  reply.id = cmd.id;
  reply.success = !error;
  reply.error = error;
  _send(reply);
}
QCoro::Task<> ProcBgIso::_prepareAttachmentsCmd(PrepareAttachmentsCmd cmd) {
  Zlog::log()->info(
      QStringLiteral("[PBGi] _prepareAttachmentsCmd() channel=%1, package=%2, files=%3")
          .arg(cmd.channel)
          .arg(cmd.packageId)
          .arg(cmd.files.size()));
  // `cmd` is not moved from, because its id is needed after the wait.
  const PrepareAttachmentsAnswer answer = co_await appActions().prepareAttachmentsForPackage(cmd);
  PrepareAttachmentsResult reply;
  reply.id = cmd.id;
  reply.success = answer.success;
  // The package id comes from the action's answer here, while the failed reply of the route takes
  // it from the command. Items and message are passed on whether or not `success` is set.
  reply.packageId = answer.packageId;
  reply.items = answer.items;
  reply.error = answer.message;
  _send(reply);
}
// resetApp.
QCoro::Task<> ProcBgIso::_resetAppCmd(ResetAppCmd cmd) {
  // A false from resetApp() is still a ResetAppResult; only a throw turns into a MiscError.
  _sendSuccess<ResetAppResult>(cmd.id, co_await appActions().resetApp());
}

}  // namespace tzm
