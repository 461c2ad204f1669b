// ProcMain's request methods: one per command, each with a fresh id from the one counter, and
// the attachment-metadata loader with its shared loads and back-offs.
#include <algorithm>

#include "tessamir/proc/proc_main.h"
#include "tessamir/ui_utilz/ui_clock.h"

namespace tzm {

// Gate for sending. The closed test comes first, so after closing the caller reads "closed" even
// if a port is still set. The reference describes the moment of the call: code that has waited in
// between has to ask again, as setSharedChannelAccepted does.
IsoHost& ProcMain::_requirePort() const {
  if (_closed) throw WorkerBridgeError(QStringLiteral("Background service closed"));
  if (!_port) throw WorkerBridgeError(QStringLiteral("Background service not connected"));
  return *_port;
}

// Core of the requests that wait: stamp an id, register the expected reply, send, then sleep until
// the dispatcher sets the slot. The parameters are taken by value because a coroutine outlives the
// expression that started it, and references to temporaries would dangle after the first wait.
QCoro::Task<ProcMain::Outcome> ProcMain::_requestOutcome(IsoEnvelope command, QString replyType) {
  // Checked before an id is taken or an entry made, so a refused request leaves no trace in
  // _pending.
  IsoHost& port = _requirePort();
  command.id = _nextId();
  // Copies of a OneShot share one state: the copy stored in _pending is set by the dispatcher, and
  // this one is awaited below.
  const OneShot<Outcome> done;
  // Registered before sending, so a reply that arrives at once already finds its entry.
  _pending.insert(command.id, Pending{std::move(replyType), done});
  try {
    port.send(command);
  } catch (const std::exception& e) {
    // Nothing was sent, so no reply will come to clear the entry; it is removed here. The error is
    // rethrown as WorkerBridgeError, the same type callers get for a missing port or a failed
    // reply.
    _pending.remove(command.id);
    throw WorkerBridgeError(QString::fromUtf8(e.what()));
  }
  Outcome outcome = co_await done;
  // A missing reply is the sign of failure. The dispatcher leaves it empty when the worker reports
  // an error or the record cannot be read, and puts the reason into error.
  if (!outcome.reply) throw WorkerBridgeError(outcome.error);
  co_return outcome;
}

// Variant for callers that need only the raw record. The dereference holds because _requestOutcome
// throws when there is no reply.
QCoro::Task<IsoEnvelope> ProcMain::_request(IsoEnvelope command, QString replyType) {
  co_return *(co_await _requestOutcome(std::move(command), std::move(replyType))).reply;
}

// Sends a command and decodes its answer. Reply's type name serves both as the expected type in
// _pending and as the key of the route, so it must be registered in _buildRoutes. Decoding runs in
// the caller's coroutine, so an unreadable reply reaches the caller as the reader's own exception,
// not as WorkerBridgeError.
template <class Reply, class Cmd>
QCoro::Task<Reply> ProcMain::_ask(Cmd command) {
  const IsoEnvelope reply =
      co_await _request(IsoEnvelope::of(command), QString::fromLatin1(Reply::kTypeName));
  co_return reply.as<Reply>();
}

// For replies whose value the dispatcher has already built. Reply must be registered through
// _replyAs: a plain _reply route leaves the std::any empty and the cast throws. Value has to
// repeat the stored type exactly.
template <class Value, class Reply, class Cmd>
QCoro::Task<Value> ProcMain::_askConverted(Cmd command) {
  const Outcome outcome =
      co_await _requestOutcome(IsoEnvelope::of(command), QString::fromLatin1(Reply::kTypeName));
  co_return std::any_cast<Value>(outcome.value);
}

// Sends without registering a request, so an answer to it must have a _push route. A missing or
// closed worker is reported as false, not thrown, but an exception from send() itself still
// reaches the caller.
bool ProcMain::_sendNoWait(IsoEnvelope command) {
  if (_closed || !_port) return false;
  command.id = _nextId();
  _port->send(command);
  return true;
}

// ----- commands answered by a result record

QCoro::Task<qint64> ProcMain::addChannel(ChannelData channel) {
  co_return (co_await _ask<AddChannelResult>(AddChannelCmd::fromObject(channel))).dbid;
}

// As with the other methods returning a flag, false means the worker answered and refused, while a
// worker that is closed, not connected or failing shows up as an exception.
QCoro::Task<bool> ProcMain::updateChannel(qint64 channelDbid, QVariantMap changes) {
  UpdateChannelCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.changes = std::move(changes);
  co_return (co_await _ask<UpdateChannelResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                          bool notifyLeave) {
  RemoveChannelCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.deleteForEveryone = deleteForEveryone;
  cmd.notifyLeave = notifyLeave;
  co_return (co_await _ask<RemoveChannelResult>(cmd)).success;
}

QCoro::Task<SendMsgAck> ProcMain::sendMessageWithAck(SendMsgData data) {
  SendMsgCmd cmd;
  cmd.data = std::move(data);
  co_return (co_await _ask<SendMsgResult>(cmd)).toAck();
}

// Same command as sendMessageWithAck, reduced to the success flag; callers that need the rest of
// the acknowledgement use that one.
QCoro::Task<bool> ProcMain::sendMessage(SendMsgData data) {
  co_return (co_await sendMessageWithAck(std::move(data))).success;
}

QCoro::Task<bool> ProcMain::sendReactionCmd(SendReactionCmd cmd) {
  co_return (co_await _ask<SendReactionResult>(cmd)).success;
}

QCoro::Task<qint64> ProcMain::addRelayOnly(RelayData relay) {
  co_return (co_await _ask<AddRelayOnlyResult>(AddRelayOnlyCmd::fromObject(relay))).dbid;
}

QCoro::Task<qint64> ProcMain::addRelayAddToPools(RelayData relay, QList<qint64> relayPoolDbids) {
  co_return (co_await _ask<AddRelayAddPoolsResult>(
                 AddRelayAddPoolsCmd::fromObject(relay, std::move(relayPoolDbids))))
      .dbid;
}

QCoro::Task<bool> ProcMain::setRelayActive(qint64 relayDbid, bool isActive) {
  SetRelayActiveCmd cmd;
  cmd.relayDbid = relayDbid;
  cmd.isActive = isActive;
  co_return (co_await _ask<SetRelayActiveResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::connectRelay(qint64 relayDbid) {
  ConnectRelayCmd cmd;
  cmd.relayDbid = relayDbid;
  co_return (co_await _ask<ConnectRelayResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::disconnectRelay(qint64 relayDbid) {
  DisconnectRelayCmd cmd;
  cmd.relayDbid = relayDbid;
  co_return (co_await _ask<DisconnectRelayResult>(cmd)).success;
}

// An empty optional means the worker refused or sent no pool. The UI object was built by the
// dispatcher's route, and the type named here must stay the same as the one that route returns.
QCoro::Task<std::optional<RelayPoolUI>> ProcMain::addRelayPool(RelayPoolData pool) {
  AddRelayPoolCmd cmd;
  cmd.relayPool = std::move(pool);
  co_return co_await _askConverted<std::optional<RelayPoolUI>, AddRelayPoolResult>(cmd);
}

QCoro::Task<bool> ProcMain::updateRelayPool(RelayPoolData pool) {
  UpdateRelayPoolCmd cmd;
  cmd.relayPool = std::move(pool);
  co_return (co_await _ask<UpdateRelayPoolResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::setDeveloperMode(bool isDeveloperMode) {
  SetDeveloperModeCmd cmd;
  cmd.isDeveloperMode = isDeveloperMode;
  co_return (co_await _ask<SetDeveloperModeResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::storeUserSettings(QVariantMap userSettings) {
  StoreUserSettingsCmd cmd;
  cmd.userSettings = std::move(userSettings);
  co_return (co_await _ask<StoreUserSettingsResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::resetApp() {
  co_return (co_await _ask<ResetAppResult>(ResetAppCmd())).success;
}

QCoro::Task<bool> ProcMain::debugCommands(QVariantMap command) {
  DebugCmd cmd;
  cmd.command = std::move(command);
  co_return (co_await _ask<DebugResult>(cmd)).success;
}

QCoro::Task<bool> ProcMain::saveChatProfile(ChatProfileData profile) {
  co_return (co_await _ask<SaveChatProfileResult>(SaveChatProfileCmd::fromObject(profile))).success;
}

// The maps are turned into profiles here and not in the dispatcher, so one that cannot be read
// throws to this caller and no partial list is returned. The worker's order is kept.
QCoro::Task<QList<ChatProfileData>> ProcMain::getUserChatProfiles() {
  const GetChatProfilesResult reply = co_await _ask<GetChatProfilesResult>(GetChatProfilesCmd());
  QList<ChatProfileData> profiles;
  for (const QVariantMap& map : reply.profiles) profiles.append(ChatProfileData::fromMap(map));
  co_return profiles;
}

QCoro::Task<bool> ProcMain::deleteChatProfile(QString profileId) {
  DeleteChatProfileCmd cmd;
  cmd.profileId = std::move(profileId);
  co_return (co_await _ask<DeleteChatProfileResult>(cmd)).success;
}

QCoro::Task<ClearChannelMessagesResult> ProcMain::clearChannelMessages(qint64 channelDbid,
                                                                       bool deleteForAll) {
  ClearChannelMessagesCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.deleteForAll = deleteForAll;
  co_return co_await _ask<ClearChannelMessagesResult>(cmd);
}

QCoro::Task<bool> ProcMain::reloadChannelMessages(qint64 channelDbid) {
  ReloadChannelMessagesCmd cmd;
  cmd.channelDbid = channelDbid;
  co_return (co_await _ask<ReloadChannelMessagesResult>(cmd)).success;
}

QCoro::Task<UpdateChannelLifecycleResult> ProcMain::updateChannelLifecycle(
    qint64 channelDbid, std::optional<qint64> days) {
  UpdateChannelLifecycleCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.selectedDays = days;
  co_return co_await _ask<UpdateChannelLifecycleResult>(cmd);
}

// The caller has no say in the number of messages: it is fixed by kRecentMessagesLimit.
// getPrevMsgs takes its limit as an argument.
QCoro::Task<GetRecentMessagesResult> ProcMain::getRecentMessages(qint64 channelDbid) {
  GetRecentMessagesCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.count = kRecentMessagesLimit;
  co_return co_await _ask<GetRecentMessagesResult>(cmd);
}

// The dispatcher has already built the message objects, so this cast only takes the list out of
// the std::any.
QCoro::Task<QList<std::shared_ptr<MsgDataUI>>> ProcMain::getPrevMsgs(qint64 channelDbid,
                                                                     qint64 limit) {
  GetPrevMessagesCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.limit = limit;
  co_return co_await _askConverted<QList<std::shared_ptr<MsgDataUI>>, GetPrevMessagesResult>(cmd);
}

QCoro::Task<bool> ProcMain::setDisplayAlias(qint64 channelDbid, QString uuid,
                                            std::optional<QString> alias,
                                            std::optional<QString> alias2) {
  SetDisplayAliasCmd cmd;
  cmd.channelDbid = channelDbid;
  // Copied, not moved, because uuid is still needed as the last fallback on the next line.
  cmd.uuid = uuid;
  // alias2 wins over alias, and the uuid stands in when both are absent; trimming comes last. With
  // alias "Bob" and alias2 " Bobby " the worker gets "Bobby"; with neither it gets the uuid. The
  // choice depends on presence, not content, so a present alias2 of blanks wins too and is sent as
  // an empty text.
  cmd.alias = alias2.value_or(alias.value_or(uuid)).trimmed();
  co_return (co_await _ask<SetDisplayAliasResult>(cmd)).success;
}

QCoro::Task<std::tuple<bool, QString>> ProcMain::shareChannel(qint64 channelDbid,
                                                              QString inviteCode,
                                                              qint64 shareTypeIndex,
                                                              qint64 expirationMinutes) {
  ShareChannelCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.inviteCode = std::move(inviteCode);
  cmd.shareTypeIndex = shareTypeIndex;
  cmd.expirationMinutes = expirationMinutes;
  // The creation time comes from the UI clock and not from QDateTime's current time, so it follows
  // the same time source as the back-off below.
  cmd.createdAt = QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs());
  const ShareChannelResult reply = co_await _ask<ShareChannelResult>(cmd);
  co_return std::tuple(reply.success, reply.error);
}

QCoro::Task<GetChannelDetailsResult> ProcMain::getChannelDetails(qint64 channelDbid) {
  GetChannelDetailsCmd cmd;
  cmd.channelDbid = channelDbid;
  co_return co_await _ask<GetChannelDetailsResult>(cmd);
}

// Calls _requestOutcome directly because it needs both halves of the outcome: result and error
// from the raw reply, and the channel object the dispatcher built from it.
QCoro::Task<SharedChannelAnswer> ProcMain::getSharedChannel(
    QString inviteCode) {
  GetSharedChannelCmd cmd;
  cmd.inviteCode = std::move(inviteCode);
  const Outcome outcome = co_await _requestOutcome(
      IsoEnvelope::of(cmd), QString::fromLatin1(GetSharedChannelResult::kTypeName));
  const GetSharedChannelResult& reply = outcome.reply->as<GetSharedChannelResult>();
  // The channel may be null, and an absent error becomes an empty string, so the caller has to
  // look at the result before using the channel.
  co_return SharedChannelAnswer{reply.result,
                                std::any_cast<std::shared_ptr<ChannelStateUI>>(outcome.value),
                                reply.error.value_or(QString())};
}

// Calls queue up through a chain of one-shot slots: each call waits for the slot of the one before
// it and leaves its own for the next. With calls A, B and C, B waits for A's slot and C for B's,
// so they reach the worker in the order they were made.
QCoro::Task<bool> ProcMain::setSharedChannelAccepted(bool accept,
                                                     std::optional<QString> channelAlias,
                                                     std::optional<bool> notifyAlias,
                                                     std::optional<bool> notifyEnabled,
                                                     std::optional<QString> notifyAliasText) {
  // Holds the object through the waits below; its members are used again after each of them.
  std::shared_ptr<ProcMain> keep = shared_from_this();
  // An early refusal before joining the queue: throwing here leaves _shareChain unchanged, so
  // there is no slot that someone would have to set.
  _requirePort();
  // Its answer carries id 0 and is matched by type: one at a time, the others wait their turn.
  const OneShot<bool> previous = _shareChain;
  // Put into _shareChain before the first wait, so a call that arrives while this one sleeps lines
  // up behind it and not beside it.
  const OneShot<bool> mine;
  _shareChain = mine;
  std::exception_ptr failure;
  bool heldChannel = false;
  try {
    co_await previous;
    // Asked again because the worker may have closed while this call stood in the queue.
    IsoHost& port = _requirePort();
    SetSharedChannelConfirmationCmd cmd;
    cmd.id = _nextId();
    cmd.accept = accept;
    cmd.channelAlias = std::move(channelAlias);
    cmd.notifyAlias = notifyAlias;
    cmd.notifyEnabled = notifyEnabled;
    cmd.notifyAliasText = std::move(notifyAliasText);
    const OneShot<Outcome> answer;
    // Installed before sending, so that an immediate answer finds its waiter. The member holds
    // only one, which is why the queue above is needed.
    _shareWaiter = answer;
    port.send(cmd);
    const Outcome outcome = co_await answer;
    if (!outcome.reply) throw WorkerBridgeError(outcome.error);
    // The returned value tells whether the answer contained at least one channel; it is not a
    // success flag. An empty list gives false without an error.
    heldChannel = !outcome.reply->as<IsoSharePkgResult>().channelList().isEmpty();
  } catch (...) {
    // Kept and rethrown later, because the slot below must be set on failure as well. If the
    // exception left the coroutine here, the next call in the queue would wait for good.
    failure = std::current_exception();
  }
  // Lets the next call proceed whether this one worked or not; one failed confirmation does not
  // block those behind it.
  mine.set(true);
  if (failure) std::rethrow_exception(failure);
  co_return heldChannel;
}

// A refusal by the worker comes back inside the tuple, with its error text, and is not thrown. The
// attachment key is optional even in the answer, so callers must test it before use.
QCoro::Task<std::tuple<bool, std::optional<qint64>, std::optional<QString>>>
ProcMain::sendAttachments(qint64 channelDbid, QStringList files, qint64 ts, qint64 modeIndex,
                          qint64 resizeIndex, QString text, QStringList names, QString packageId,
                          bool strip, QString transferId) {
  SendAttachmentsCmd cmd;
  cmd.channel = channelDbid;
  cmd.files = std::move(files);
  cmd.names = std::move(names);
  cmd.package = std::move(packageId);
  cmd.text = std::move(text);
  cmd.ts = ts;
  cmd.transferId = std::move(transferId);
  cmd.mode = modeIndex;
  cmd.strip = strip;
  cmd.resize = resizeIndex;
  const SendAttachmentsResult reply = co_await _ask<SendAttachmentsResult>(cmd);
  co_return std::tuple(reply.success, reply.attachmentKey, reply.error);
}

// ----- id-keyed attachment requests

QCoro::Task<std::optional<QByteArray>> ProcMain::loadAttachmentThumbnail(qint64 channelDbid,
                                                                         QString thumb) {
  LoadAttachmentThumbnailCmd cmd;
  cmd.channel = channelDbid;
  cmd.thumb = std::move(thumb);
  // The success flag is not passed on: the caller sees only whether bytes came. loadAttachmentFile
  // works the same way.
  co_return (co_await _ask<LoadAttachmentThumbnailResult>(cmd)).bytes;
}

QCoro::Task<std::optional<QByteArray>> ProcMain::loadAttachmentFile(qint64 channelDbid,
                                                                    QString file) {
  LoadAttachmentFileCmd cmd;
  cmd.channel = channelDbid;
  cmd.file = std::move(file);
  co_return (co_await _ask<LoadAttachmentFileResult>(cmd)).bytes;
}

QCoro::Task<std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>>
ProcMain::prepareAttachments(qint64 channelDbid, QString packageId, QStringList files,
                             qint64 modeIndex, qint64 resizeIndex, QStringList names,
                             bool stripMetadata) {
  PrepareAttachmentsCmd cmd;
  cmd.channel = channelDbid;
  cmd.packageId = std::move(packageId);
  cmd.files = std::move(files);
  cmd.names = std::move(names);
  cmd.mode = modeIndex;
  cmd.stripMetadata = stripMetadata;
  cmd.resize = resizeIndex;
  const PrepareAttachmentsResult reply = co_await _ask<PrepareAttachmentsResult>(cmd);
  // The package id returned is the one from the worker's reply, not the argument; callers should
  // go on with that one.
  co_return std::tuple(reply.success, reply.packageId, reply.items, reply.error);
}

// The returned value is the error text, so an empty optional means success. disposePreparedPackage
// and cancelAttachmentTransfer follow the same convention.
QCoro::Task<std::optional<QString>> ProcMain::removePreparedAttachment(qint64 channelDbid,
                                                                       QString packageId,
                                                                       QString sourcePath) {
  RemovePreparedAttachmentCmd cmd;
  cmd.channel = channelDbid;
  cmd.packageId = std::move(packageId);
  cmd.sourcePath = std::move(sourcePath);
  const auto reply = co_await _ask<RemovePreparedAttachmentResult>(cmd);
  if (reply.success) co_return std::nullopt;
  // The fallback text matters: without it, a failure that came without a text would return an
  // empty optional and read as success.
  co_return reply.error.value_or(QStringLiteral("Remove prepared attachment failed"));
}

QCoro::Task<std::optional<QString>> ProcMain::disposePreparedPackage(qint64 channelDbid,
                                                                     QString packageId) {
  DisposePreparedPackageCmd cmd;
  cmd.channel = channelDbid;
  cmd.packageId = std::move(packageId);
  const auto reply = co_await _ask<DisposePreparedPackageResult>(cmd);
  if (reply.success) co_return std::nullopt;
  co_return reply.error.value_or(QStringLiteral("Dispose prepared package failed"));
}

QCoro::Task<std::optional<QString>> ProcMain::exportAttachmentToTemp(
    qint64 channelDbid, QString file, QString name, ImageExportChoice options) {
  ExportAttachmentToTempCmd cmd;
  cmd.channel = channelDbid;
  cmd.file = std::move(file);
  cmd.name = std::move(name);
  // Only what is asked goes into the frame.
  if (options.resize != MediaImageResizeOption::original) {
    // The option crosses to the worker as its enum number, so renumbering the enumerators would
    // change what the worker is asked for.
    cmd.resize = static_cast<qint64>(options.resize);
  }
  if (options.stripMetadata) cmd.stripMetadata = true;
  const ExportAttachmentToTempResult reply = co_await _ask<ExportAttachmentToTempResult>(cmd);
  // Throws only when there is an error and no path. A path wins over an error text that comes with
  // it, and a reply with neither returns an empty optional.
  if (!reply.path && reply.error) throw AttachmentExportRefused(*reply.error);
  co_return reply.path;
}

// serial and transferId are passed on as they are, absent or not. A refusal is returned in the
// tuple with its text.
QCoro::Task<std::tuple<bool, std::optional<QString>>> ProcMain::deleteAttachmentMessage(
    qint64 channelDbid, qint64 key, std::optional<qint64> serial,
    std::optional<QString> transferId) {
  DeleteAttachmentMessageCmd cmd;
  cmd.channel = channelDbid;
  cmd.key = key;
  cmd.serial = serial;
  cmd.transferId = std::move(transferId);
  const auto reply = co_await _ask<DeleteAttachmentMessageResult>(cmd);
  co_return std::tuple(reply.success, reply.error);
}

QCoro::Task<std::tuple<bool, std::optional<QString>>> ProcMain::retryAttachmentTransfer(
    qint64 channelDbid, qint64 key, std::optional<QString> transferId) {
  RetryAttachmentTransferCmd cmd;
  cmd.channel = channelDbid;
  cmd.key = key;
  cmd.transferId = std::move(transferId);
  const auto reply = co_await _ask<RetryAttachmentTransferResult>(cmd);
  co_return std::tuple(reply.success, reply.error);
}

QCoro::Task<std::optional<QString>> ProcMain::cancelAttachmentTransfer(qint64 channelDbid,
                                                                       QString transferId) {
  CancelAttachmentTransferCmd cmd;
  cmd.channel = channelDbid;
  cmd.transferId = std::move(transferId);
  const auto reply = co_await _ask<CancelAttachmentTransferResult>(cmd);
  if (reply.success) co_return std::nullopt;
  co_return reply.error.value_or(QStringLiteral("Cancel failed"));
}

// ----- the attachment-metadata loader

QString ProcMain::_metaKey(qint64 channelDbid, qint64 key) {
  return QString::number(channelDbid) + QLatin1Char(':') + QString::number(key);
}

QCoro::Task<std::shared_ptr<MsgDataAttachments>> ProcMain::_loadAttachmentsMetaFromBg(
    qint64 channelDbid, qint64 key) {
  LoadAttachmentsMetaCmd cmd;
  cmd.channel = channelDbid;
  cmd.key = key;
  const LoadAttachmentsMetaResult reply = co_await _ask<LoadAttachmentsMetaResult>(cmd);
  // A refusal or a missing map is reported as a null pointer, not as an exception. loadAttachments
  // relies on the difference: null starts a back-off, an exception does not.
  if (!reply.success || !reply.meta) co_return std::shared_ptr<MsgDataAttachments>();
  co_return std::make_shared<MsgDataAttachments>(MsgDataAttachments::fromMap(*reply.meta));
}

// Takes one of three ways: join a load already running for the same key, return null while the key
// is backing off, or load from the worker. A null result can therefore mean either that no
// metadata was found or that the call came too early.
QCoro::Task<std::shared_ptr<MsgDataAttachments>> ProcMain::loadAttachments(qint64 channelDbid,
                                                                           qint64 key) {
  // Keeps the object alive across the waits, since the maps are changed after the load returns.
  std::shared_ptr<ProcMain> keep = shared_from_this();
  const QString metaKey = _metaKey(channelDbid, key);
  if (const auto running = _attachmentMetaInFlight.constFind(metaKey);
      running != _attachmentMetaInFlight.cend()) {
    // Copied out of the map before waiting: the running load removes its entry before it sets the
    // slot, so the iterator must not be used after the wait.
    const OneShot<MetaOutcome> shared = *running;
    const MetaOutcome outcome = co_await shared;
    // The error is shared as text, and each caller that joined throws its own exception from it.
    if (outcome.error) throw WorkerBridgeError(*outcome.error);
    co_return outcome.meta;
  }
  const qint64 now = UiRuntime::clock().nowMs();
  if (const auto retryAt = _attachmentMetaRetryAt.constFind(metaKey);
      retryAt != _attachmentMetaRetryAt.cend() && now < *retryAt) {
    // Example: with a retry time of 10,000 and now at 9,400, the call returns null and logs
    // waitMs=600. At exactly 10,000 the comparison is false and the load goes ahead.
    log()->trace(QStringLiteral("[MAIN] loadAttachments throttled key=") + metaKey +
                 QStringLiteral(" waitMs=") + QString::number(*retryAt - now));
    co_return std::shared_ptr<MsgDataAttachments>();
  }

  const OneShot<MetaOutcome> load;
  // There is no wait between the lookup above and this insert, so callers on one thread cannot
  // both start a load for the same key.
  _attachmentMetaInFlight.insert(metaKey, load);
  MetaOutcome outcome;
  try {
    outcome.meta = co_await _loadAttachmentsMetaFromBg(channelDbid, key);
  } catch (const std::exception& e) {
    // Stored instead of passed on at once, because the entry must still be removed and the joined
    // callers woken.
    outcome.error = QString::fromUtf8(e.what());
  }
  // Removed before the slot is set, so a caller that is woken and asks again does not join a load
  // that has already finished.
  _attachmentMetaInFlight.remove(metaKey);
  // An error leaves the back-off as it was, so a failed request does not by itself delay the next
  // attempt. Only an answer without attachments does.
  if (!outcome.error) {
    // Metadata that exists but lists nothing counts as a miss: the back-off grows, though the
    // object is still returned.
    if (outcome.meta && outcome.meta->count() > 0) {
      resetAttachmentMetaLoadBackoff(channelDbid, key);
    } else {
      const qint64 last = _attachmentMetaBackoffMs.value(metaKey, 0);
      // The first miss waits the minimum, and each further one doubles the last delay up to the
      // maximum: min, 2 x min, 4 x min and so on. An absent entry reads as 0, which selects the
      // first case; doubling 0 would rely on the clamp alone.
      const qint64 next = last <= 0 ? kMetaBackoffMinMs
                                    : std::clamp(last * 2, kMetaBackoffMinMs, kMetaBackoffMaxMs);
      _attachmentMetaBackoffMs.insert(metaKey, next);
      // The clock is read again because the load took time: the delay counts from the end of the
      // load, not from the moment the call began.
      _attachmentMetaRetryAt.insert(metaKey, UiRuntime::clock().nowMs() + next);
    }
  }
  // Wakes the joined callers on success and on error alike. The back-off maps are already up to
  // date, so a caller that retries at once sees the new delay.
  load.set(outcome);
  if (outcome.error) throw WorkerBridgeError(*outcome.error);
  co_return outcome.meta;
}

// Both entries go together: dropping the retry time permits a load right away, and dropping the
// delay makes the next miss start again from the minimum. A load already running is not affected.
void ProcMain::resetAttachmentMetaLoadBackoff(qint64 channelDbid, qint64 key) {
  const QString metaKey = _metaKey(channelDbid, key);
  _attachmentMetaBackoffMs.remove(metaKey);
  _attachmentMetaRetryAt.remove(metaKey);
}

// Returns the last delay chosen, not the time left to wait. The entry remains after the retry time
// has passed, until a load finds attachments or the back-off is reset.
std::optional<qint64> ProcMain::attachmentMetaBackoffMs(qint64 channelDbid, qint64 key) const {
  const auto it = _attachmentMetaBackoffMs.constFind(_metaKey(channelDbid, key));
  if (it == _attachmentMetaBackoffMs.cend()) return std::nullopt;
  return *it;
}

// ----- requests that wait for nothing

bool ProcMain::setActiveViewingChannels(QSet<qint64> channelDbids) {
  SetActiveViewingChannelsCmd cmd;
  cmd.channelDbids = std::move(channelDbids);
  cmd.viewing = true;
  if (_sendNoWait(IsoEnvelope::of(cmd))) return true;
  log()->error(
      QStringLiteral("[MAIN] setActiveViewingChannels() skipped - background isolate not ready"));
  return false;
}

// Same contract as setActiveViewingChannels: false with a log line when there is no worker, and no
// waiting for the answer.
bool ProcMain::viewChannel(qint64 channelDbid, std::optional<QDateTime> lastSeenDate) {
  ViewChannelCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.lastSeenDate = std::move(lastSeenDate);
  if (_sendNoWait(IsoEnvelope::of(cmd))) return true;
  log()->error(QStringLiteral("[MAIN] viewChannel() skipped - background isolate not ready"));
  return false;
}

void ProcMain::storeAppSettings(QVariantMap settings) {
  // Unlike the two methods above, a missing worker is an exception here. Nothing waits between
  // this check and the send, so the flag returned by _sendNoWait can be ignored.
  _requirePort();
  StoreSettingsCmd cmd;
  cmd.settings = std::move(settings);
  _sendNoWait(IsoEnvelope::of(cmd));
}

// Skipped silently when there is no worker: the flag is dropped, and the caller gets neither a log
// line nor an exception for it.
void ProcMain::cleanupTempAttachments() {
  _sendNoWait(IsoEnvelope::of(CleanupTempAttachmentsCmd()));
}

}  // namespace tzm
