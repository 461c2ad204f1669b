/*
 * Plays the worker's side for UI tests: requests are recorded with their arguments and end the way
 * the test scripted them, without a real worker. A request that gives a result passes its method
 * name and arguments to _ask, which has _reply record them and pick the reply, then turns that
 * reply into a typed result or an exception. Replies are matched by name alone, so the strings
 * given to answer, fail, hold and answerAlways must equal the method names. Start-up and closing
 * follow `script` instead, and the calls that wait for nothing only record themselves. The bridge
 * must be owned by a shared_ptr.
 */
#include "testing/ui/fake_worker_bridge.h"

#include <stdexcept>
#include <type_traits>

#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/user_settings_data.h"
#include "tessamir_core/iso_records/iso_value.h"

namespace tzm::testui {

namespace {

// A request's argument as the test reads it: records in their map form.
template <class T>
QVariant arg(const T& v) {
  // The check is made at compile time: a type without toMap() goes to IsoValue in the last branch
  // instead of failing to compile.
  if constexpr (requires(const T& x) { x.toMap(); }) {
    using M = std::remove_cvref_t<decltype(v.toMap())>;
    // Records differ in what toMap() returns. A QVariantMap can be stored as it is, and another
    // map type is converted first, so tests index both kinds alike.
    if constexpr (std::is_same_v<M, QVariantMap>) {
      return v.toMap();
    } else {
      return toVariantMap(v.toMap());
    }
  } else {
    // Lists, sets, optionals and dates take this path, for example the pool ids of
    // addRelayAddToPools or the days of updateChannelLifecycle.
    return IsoValue<T>::toVariant(v);
  }
}

}  // namespace

// Default of Script::initResult, so a bridge that a test leaves unscripted still completes its
// start-up with a usable first reply.
IsoInitResult FakeWorkerBridge::blankInitResult() {
  return IsoInitResult::fromObjects({}, false, false, MyselfData::blank(),
                                    UserSettingsData::blank());
}

MiscError FakeWorkerBridge::unhandledError(const QString& error) {
  return MiscError::unhandled(error);
}

// The result is a copy, so a test can keep it while further requests arrive. An unknown or
// misspelt name gives an empty list, not an error.
QList<FakeWorkerBridge::Request> FakeWorkerBridge::requestsNamed(const QString& name) const {
  QList<Request> out;
  for (const Request& r : requests) {
    if (r.name == name) out.append(r);
  }
  return out;
}

// Searches from the newest request backwards. An empty map is also what a request without
// arguments records, such as resetApp, so use requestsNamed to learn whether a request was made at
// all.
QVariantMap FakeWorkerBridge::lastArgs(const QString& name) const {
  for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
    if (it->name == name) return it->args;
  }
  return {};
}

// Replies queue up per name and are used first in, first out, one per request. The value's type is
// not checked here but only when a request takes it: answer("addChannel", 5) stores an int and
// makes that request throw, while qint64{5} works.
void FakeWorkerBridge::answer(const QString& name, std::any value) {
  _queued[name].push_back(Scripted{Reply{std::move(value), std::nullopt}, std::nullopt});
}

// The value stays empty, which does no harm because _ask looks at the error before the value.
// Failures share the queue with answers, so answer, fail, answer makes just the second request
// throw.
void FakeWorkerBridge::fail(const QString& name, const QString& error) {
  _queued[name].push_back(Scripted{Reply{{}, error}, std::nullopt});
}

// The queue gets a copy of the OneShot that the returned Held keeps. Releasing works only because
// both copies refer to the same state, so OneShot must keep sharing it when copied.
FakeWorkerBridge::Held FakeWorkerBridge::hold(const QString& name) {
  Held held;
  _queued[name].push_back(Scripted{std::nullopt, held._reply});
  return held;
}

// A second call for the same name replaces the earlier value. Queued replies still go first, and
// this value is not used up. Failures and holds have no lasting form and must be queued for each
// request.
void FakeWorkerBridge::answerAlways(const QString& name, std::any value) {
  _always.insert(name, std::move(value));
}

// shared_from_this() throws std::bad_weak_ptr if no shared_ptr owns the bridge. The returned
// factory holds a strong reference, so the bridge lives at least as long as the factory does.
WorkerBridgeFactory FakeWorkerBridge::factory() {
  // Not a coroutine lambda: its captures would be gone while the start is suspended.
  return [self = shared_from_this()](QString dataDir) { return start(self, std::move(dataDir)); };
}

// Takes `self` by value so that the coroutine frame owns the bridge. Repeated starts hand out this
// same object, so recorded requests, counters and unused replies carry over from one start to the
// next.
QCoro::Task<std::shared_ptr<WorkerBridge>> FakeWorkerBridge::start(
    std::shared_ptr<FakeWorkerBridge> self, QString dataDir) {
  // Counted and noted before the failure check, so a start that is scripted to fail still shows in
  // `starts` and `startedWith`.
  ++self->starts;
  self->startedWith = dataDir;
  if (self->script.failStart) throw WorkerBridgeError(QStringLiteral("the worker did not start"));
  co_return self;
}

// The delay comes before `script.startup` is read, so a test may still change the outcome while
// start-up is waiting. With a delay of 0 nothing is awaited and the outcome is settled within the
// call.
QCoro::Task<IsoInitResult> FakeWorkerBridge::getIsoInitResult() {
  // A member coroutine keeps only a raw `this`. Without this reference the bridge could be
  // destroyed during the delay, and the reads of `script` after it would touch freed memory.
  std::shared_ptr<FakeWorkerBridge> keep = shared_from_this();
  if (script.startupDelayMs > 0) co_await uiDelay(std::chrono::milliseconds(script.startupDelayMs));
  switch (script.startup) {
    case Startup::answer:
      co_return script.initResult;
    case Startup::exit:
      throw WorkerBridgeError(
          QStringLiteral("Background isolate exited unexpectedly during startup"));
    case Startup::crash:
      throw WorkerBridgeError(QStringLiteral("Background isolate crashed: ") + script.crashError);
    // Only the error text of the MiscError is passed on, inside the same exception type as the
    // exit and crash cases, so the caller can tell these three apart by the text alone.
    case Startup::miscError:
      throw WorkerBridgeError(script.miscError.error);
  }
  // Reached only if `startup` holds a value outside the enumerators. It keeps the coroutine from
  // running off its end without a result, which would be undefined behaviour.
  co_return script.initResult;
}

// closeCalls rises at once and closesDone after the delay, so their difference is the number of
// closes still running. With closeDelayMs at 50, a test sees 1 and 0 right after the call, and 1
// and 1 once 50 virtual ms have passed.
QCoro::Task<> FakeWorkerBridge::close() {
  // Keeps the bridge alive until closesDone has been updated, even if the app drops its own
  // reference while the close is waiting.
  std::shared_ptr<FakeWorkerBridge> keep = shared_from_this();
  ++closeCalls;
  if (script.closeDelayMs > 0) co_await uiDelay(std::chrono::milliseconds(script.closeDelayMs));
  ++closesDone;
}

// Succeeds at once and is not added to `requests`; a test sees it only through resumeProbes. The
// co_return is what makes this body a coroutine.
QCoro::Task<> FakeWorkerBridge::appResumeDesktop() {
  ++resumeProbes;
  co_return;
}

// Static with `self` by value, so a request that is held for a long time keeps the bridge alive by
// itself. A queued reply wins over the answerAlways value, and that wins over the empty default.
QCoro::Task<FakeWorkerBridge::Reply> FakeWorkerBridge::_reply(
    std::shared_ptr<FakeWorkerBridge> self, QString name, QVariantMap args) {
  // Recorded before a reply is chosen, so held and failing requests are visible too. QCoro tasks
  // start running when called, so a test finds the request here as soon as the call returns,
  // before anything awaits it.
  self->requests.append(Request{name, std::move(args)});
  // The starting value is a reply with neither value nor error, which _ask turns into the result
  // type's default.
  Scripted next{Reply{}, std::nullopt};
  // Looking up with [] leaves an empty queue behind for a new name, which changes nothing later.
  // The reference must not be used after a co_await, since another request or script call may
  // insert into the hash and move its entries.
  std::deque<Scripted>& queue = self->_queued[name];
  if (!queue.empty()) {
    // Taken off the queue before any waiting, so a held request does not block its name. With
    // hold("updateChannel") and then answer("updateChannel", true), the first request waits while
    // the second gets true, and so may finish first.
    next = queue.front();
    queue.pop_front();
  } else if (const auto it = self->_always.constFind(name); it != self->_always.cend()) {
    next.reply = Reply{*it, std::nullopt};
  }
  // A Scripted has exactly one of `reply` and `held` set, so without a held one the reply below
  // can be dereferenced. `next` lives in the coroutine frame and keeps the OneShot alive during
  // the wait.
  if (next.held) co_return co_await *next.held;
  co_return *next.reply;
}

// Checks in a fixed order: an error throws, an empty value gives T{}, and only then is the type
// compared. T{} is false or 0 for plain results, a null pointer for a shared_ptr and nullopt for
// an optional. After the co_await only locals are used, so no extra reference to the bridge is
// needed here.
template <class T>
QCoro::Task<T> FakeWorkerBridge::_ask(QString name, QVariantMap args) {
  const Reply reply = co_await _reply(shared_from_this(), name, std::move(args));
  if (reply.error) throw WorkerBridgeError(*reply.error);
  if (!reply.value.has_value()) co_return T{};
  // any_cast needs the exact type and converts nothing: a bare QString does not serve a request
  // whose result is std::optional<QString>.
  const T* value = std::any_cast<T>(&reply.value);
  if (!value) {
    // A mistake in the test's script, so it is a std::logic_error: code that catches
    // WorkerBridgeError does not swallow it as a worker failure.
    throw std::logic_error("FakeWorkerBridge: the answer for " + name.toStdString() +
                           " is not of the request's result type");
  }
  // Copies the value out of the const reply. For results made of shared pointers this copies the
  // pointers, so repeated answerAlways replies hand out the same objects.
  co_return T(*value);
}

// ----- requests

QCoro::Task<qint64> FakeWorkerBridge::addChannel(ChannelData channel) {
  // Like most requests below, this is not a coroutine itself but returns the task of _ask. The map
  // keys are what tests look up in `args`, so renaming one breaks the tests that read it.
  // Unscripted, the new id is 0.
  return _ask<qint64>(QStringLiteral("addChannel"), {{"channel", arg(channel)}});
}

QCoro::Task<bool> FakeWorkerBridge::updateChannel(qint64 channelDbid, QVariantMap changes) {
  // `changes` is a QVariantMap already, so it is nested unconverted; a test reads a single change
  // with args["changes"].toMap().
  return _ask<bool>(QStringLiteral("updateChannel"),
                    {{"channelDbid", channelDbid}, {"changes", changes}});
}

QCoro::Task<bool> FakeWorkerBridge::deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                                  bool notifyLeave) {
  return _ask<bool>(QStringLiteral("deleteChannel"), {{"channelDbid", channelDbid},
                                                      {"deleteForEveryone", deleteForEveryone},
                                                      {"notifyLeave", notifyLeave}});
}

QCoro::Task<SendMsgAck> FakeWorkerBridge::sendMessageWithAck(SendMsgData data) {
  // Scripted and recorded apart from sendMessage: a reply queued under one of the two names is
  // never used by the other.
  return _ask<SendMsgAck>(QStringLiteral("sendMessageWithAck"), {{"data", arg(data)}});
}

QCoro::Task<bool> FakeWorkerBridge::sendMessage(SendMsgData data) {
  return _ask<bool>(QStringLiteral("sendMessage"), {{"data", arg(data)}});
}

QCoro::Task<bool> FakeWorkerBridge::sendReactionCmd(SendReactionCmd cmd) {
  return _ask<bool>(QStringLiteral("sendReactionCmd"), {{"cmd", arg(cmd)}});
}

QCoro::Task<qint64> FakeWorkerBridge::addRelayOnly(RelayData relay) {
  return _ask<qint64>(QStringLiteral("addRelayOnly"), {{"relay", arg(relay)}});
}

QCoro::Task<qint64> FakeWorkerBridge::addRelayAddToPools(RelayData relay,
                                                         QList<qint64> relayPoolDbids) {
  return _ask<qint64>(QStringLiteral("addRelayAddToPools"),
                      {{"relay", arg(relay)}, {"relayPoolDbids", arg(relayPoolDbids)}});
}

QCoro::Task<bool> FakeWorkerBridge::setRelayActive(qint64 relayDbid, bool isActive) {
  return _ask<bool>(QStringLiteral("setRelayActive"),
                    {{"relayDbid", relayDbid}, {"isActive", isActive}});
}

QCoro::Task<bool> FakeWorkerBridge::connectRelay(qint64 relayDbid) {
  return _ask<bool>(QStringLiteral("connectRelay"), {{"relayDbid", relayDbid}});
}

QCoro::Task<bool> FakeWorkerBridge::disconnectRelay(qint64 relayDbid) {
  return _ask<bool>(QStringLiteral("disconnectRelay"), {{"relayDbid", relayDbid}});
}

QCoro::Task<std::optional<RelayPoolUI>> FakeWorkerBridge::addRelayPool(RelayPoolData pool) {
  // A scripted success must be wrapped as std::optional<RelayPoolUI>. Unscripted, the result is
  // nullopt.
  return _ask<std::optional<RelayPoolUI>>(QStringLiteral("addRelayPool"), {{"pool", arg(pool)}});
}

QCoro::Task<bool> FakeWorkerBridge::updateRelayPool(RelayPoolData pool) {
  return _ask<bool>(QStringLiteral("updateRelayPool"), {{"pool", arg(pool)}});
}

QCoro::Task<bool> FakeWorkerBridge::setDeveloperMode(bool isDeveloperMode) {
  return _ask<bool>(QStringLiteral("setDeveloperMode"), {{"isDeveloperMode", isDeveloperMode}});
}

QCoro::Task<bool> FakeWorkerBridge::storeUserSettings(QVariantMap userSettings) {
  return _ask<bool>(QStringLiteral("storeUserSettings"), {{"userSettings", userSettings}});
}

QCoro::Task<bool> FakeWorkerBridge::resetApp() {
  return _ask<bool>(QStringLiteral("resetApp"), {});
}

QCoro::Task<bool> FakeWorkerBridge::debugCommands(QVariantMap command) {
  return _ask<bool>(QStringLiteral("debugCommands"), {{"command", command}});
}

QCoro::Task<bool> FakeWorkerBridge::saveChatProfile(ChatProfileData profile) {
  return _ask<bool>(QStringLiteral("saveChatProfile"), {{"profile", arg(profile)}});
}

QCoro::Task<QList<ChatProfileData>> FakeWorkerBridge::getUserChatProfiles() {
  return _ask<QList<ChatProfileData>>(QStringLiteral("getUserChatProfiles"), {});
}

QCoro::Task<bool> FakeWorkerBridge::deleteChatProfile(QString profileId) {
  return _ask<bool>(QStringLiteral("deleteChatProfile"), {{"profileId", profileId}});
}

QCoro::Task<ClearChannelMessagesResult> FakeWorkerBridge::clearChannelMessages(qint64 channelDbid,
                                                                               bool deleteForAll) {
  return _ask<ClearChannelMessagesResult>(
      QStringLiteral("clearChannelMessages"),
      {{"channelDbid", channelDbid}, {"deleteForAll", deleteForAll}});
}

QCoro::Task<bool> FakeWorkerBridge::reloadChannelMessages(qint64 channelDbid) {
  return _ask<bool>(QStringLiteral("reloadChannelMessages"), {{"channelDbid", channelDbid}});
}

QCoro::Task<UpdateChannelLifecycleResult> FakeWorkerBridge::updateChannelLifecycle(
    qint64 channelDbid, std::optional<qint64> days) {
  // The "days" key is present even when no value was given, so a test should look at its value,
  // not at whether the key exists.
  return _ask<UpdateChannelLifecycleResult>(QStringLiteral("updateChannelLifecycle"),
                                            {{"channelDbid", channelDbid}, {"days", arg(days)}});
}

QCoro::Task<GetRecentMessagesResult> FakeWorkerBridge::getRecentMessages(qint64 channelDbid) {
  return _ask<GetRecentMessagesResult>(QStringLiteral("getRecentMessages"),
                                       {{"channelDbid", channelDbid}});
}

QCoro::Task<QList<std::shared_ptr<MsgDataUI>>> FakeWorkerBridge::getPrevMsgs(qint64 channelDbid,
                                                                             qint64 limit) {
  // An unscripted call gives an empty list. Paging tests usually need one queued reply per page,
  // because the queue does not look at channelDbid or limit.
  return _ask<QList<std::shared_ptr<MsgDataUI>>>(QStringLiteral("getPrevMsgs"),
                                                 {{"channelDbid", channelDbid}, {"limit", limit}});
}

QCoro::Task<bool> FakeWorkerBridge::setDisplayAlias(qint64 channelDbid, QString uuid,
                                                    std::optional<QString> alias,
                                                    std::optional<QString> alias2) {
  return _ask<bool>(QStringLiteral("setDisplayAlias"), {{"channelDbid", channelDbid},
                                                        {"uuid", uuid},
                                                        {"alias", arg(alias)},
                                                        {"alias2", arg(alias2)}});
}

QCoro::Task<std::tuple<bool, QString>> FakeWorkerBridge::shareChannel(qint64 channelDbid,
                                                                      QString inviteCode,
                                                                      qint64 shareTypeIndex,
                                                                      qint64 expirationMinutes) {
  // Unscripted, this gives false with an empty string. A scripted answer must be a
  // std::tuple<bool, QString>, so text has to be passed as a QString and not as a literal.
  return _ask<std::tuple<bool, QString>>(QStringLiteral("shareChannel"),
                                         {{"channelDbid", channelDbid},
                                          {"inviteCode", inviteCode},
                                          {"shareTypeIndex", shareTypeIndex},
                                          {"expirationMinutes", expirationMinutes}});
}

QCoro::Task<GetChannelDetailsResult> FakeWorkerBridge::getChannelDetails(qint64 channelDbid) {
  return _ask<GetChannelDetailsResult>(QStringLiteral("getChannelDetails"),
                                       {{"channelDbid", channelDbid}});
}

QCoro::Task<SharedChannelAnswer> FakeWorkerBridge::getSharedChannel(QString inviteCode) {
  return _ask<SharedChannelAnswer>(
      QStringLiteral("getSharedChannel"), {{"inviteCode", inviteCode}});
}

QCoro::Task<bool> FakeWorkerBridge::setSharedChannelAccepted(bool accept,
                                                             std::optional<QString> channelAlias,
                                                             std::optional<bool> notifyAlias,
                                                             std::optional<bool> notifyEnabled,
                                                             std::optional<QString> notifyAliasText) {
  return _ask<bool>(QStringLiteral("setSharedChannelAccepted"),
                    {{"accept", accept},
                     {"channelAlias", arg(channelAlias)},
                     {"notifyAlias", arg(notifyAlias)},
                     {"notifyEnabled", arg(notifyEnabled)},
                     {"notifyAliasText", arg(notifyAliasText)}});
}

QCoro::Task<std::tuple<bool, std::optional<qint64>, std::optional<QString>>>
FakeWorkerBridge::sendAttachments(qint64 channelDbid, QStringList files, qint64 ts,
                                  qint64 modeIndex, qint64 resizeIndex, QString text,
                                  QStringList names, QString packageId, bool strip,
                                  QString transferId) {
  // The default is false with both optionals empty. The argument "names" is a list parallel to
  // nothing checked here; the lists are recorded as given, even when their lengths differ.
  return _ask<std::tuple<bool, std::optional<qint64>, std::optional<QString>>>(
      QStringLiteral("sendAttachments"), {{"channelDbid", channelDbid},
                                          {"files", files},
                                          {"ts", ts},
                                          {"modeIndex", modeIndex},
                                          {"resizeIndex", resizeIndex},
                                          {"text", text},
                                          {"names", names},
                                          {"packageId", packageId},
                                          {"strip", strip},
                                          {"transferId", transferId}});
}

QCoro::Task<std::optional<QByteArray>> FakeWorkerBridge::loadAttachmentThumbnail(qint64 channelDbid,
                                                                                 QString thumb) {
  return _ask<std::optional<QByteArray>>(QStringLiteral("loadAttachmentThumbnail"),
                                         {{"channelDbid", channelDbid}, {"thumb", thumb}});
}

QCoro::Task<std::optional<QByteArray>> FakeWorkerBridge::loadAttachmentFile(qint64 channelDbid,
                                                                            QString file) {
  return _ask<std::optional<QByteArray>>(QStringLiteral("loadAttachmentFile"),
                                         {{"channelDbid", channelDbid}, {"file", file}});
}

QCoro::Task<std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>>
FakeWorkerBridge::prepareAttachments(qint64 channelDbid, QString packageId, QStringList files,
                                     qint64 modeIndex, qint64 resizeIndex, QStringList names,
                                     bool stripMetadata) {
  // The default result is false, an empty string, an empty list and nullopt. A scripted tuple must
  // match all four element types exactly.
  return _ask<std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>>(
      QStringLiteral("prepareAttachments"), {{"channelDbid", channelDbid},
                                             {"packageId", packageId},
                                             {"files", files},
                                             {"modeIndex", modeIndex},
                                             {"resizeIndex", resizeIndex},
                                             {"names", names},
                                             {"stripMetadata", stripMetadata}});
}

QCoro::Task<std::optional<QString>> FakeWorkerBridge::removePreparedAttachment(qint64 channelDbid,
                                                                               QString packageId,
                                                                               QString sourcePath) {
  return _ask<std::optional<QString>>(
      QStringLiteral("removePreparedAttachment"),
      {{"channelDbid", channelDbid}, {"packageId", packageId}, {"sourcePath", sourcePath}});
}

QCoro::Task<std::optional<QString>> FakeWorkerBridge::disposePreparedPackage(qint64 channelDbid,
                                                                             QString packageId) {
  return _ask<std::optional<QString>>(QStringLiteral("disposePreparedPackage"),
                                      {{"channelDbid", channelDbid}, {"packageId", packageId}});
}

QCoro::Task<std::optional<QString>> FakeWorkerBridge::exportAttachmentToTemp(
    qint64 channelDbid, QString file, QString name, ImageExportChoice options) {
  // A scripted failure stands for the worker's refusal, as ProcMain throws it.
  try {
    // The co_await has to stay inside the try: a failed task throws when it is awaited, so
    // returning the task directly would let WorkerBridgeError past the handler.
    co_return co_await _ask<std::optional<QString>>(
        QStringLiteral("exportAttachmentToTemp"), {{"channelDbid", channelDbid},
                                                   {"file", file},
                                                   {"name", name},
                                                   {"resize", static_cast<int>(options.resize)},
                                                   {"stripMetadata", options.stripMetadata}});
  } catch (const WorkerBridgeError& e) {
    // Only the exception's type changes; its text is kept. A std::logic_error for a wrongly typed
    // answer is not caught here and reaches the caller unchanged.
    throw AttachmentExportRefused(QString::fromStdString(e.what()));
  }
}

QCoro::Task<std::tuple<bool, std::optional<QString>>> FakeWorkerBridge::deleteAttachmentMessage(
    qint64 channelDbid, qint64 key, std::optional<qint64> serial,
    std::optional<QString> transferId) {
  // The optional `serial` and `transferId` go through arg() and keep their keys when empty, as in
  // the retry request below, where only `transferId` is optional.
  return _ask<std::tuple<bool, std::optional<QString>>>(QStringLiteral("deleteAttachmentMessage"),
                                                        {{"channelDbid", channelDbid},
                                                         {"key", key},
                                                         {"serial", arg(serial)},
                                                         {"transferId", arg(transferId)}});
}

QCoro::Task<std::tuple<bool, std::optional<QString>>> FakeWorkerBridge::retryAttachmentTransfer(
    qint64 channelDbid, qint64 key, std::optional<QString> transferId) {
  return _ask<std::tuple<bool, std::optional<QString>>>(
      QStringLiteral("retryAttachmentTransfer"),
      {{"channelDbid", channelDbid}, {"key", key}, {"transferId", arg(transferId)}});
}

QCoro::Task<std::optional<QString>> FakeWorkerBridge::cancelAttachmentTransfer(qint64 channelDbid,
                                                                               QString transferId) {
  return _ask<std::optional<QString>>(QStringLiteral("cancelAttachmentTransfer"),
                                      {{"channelDbid", channelDbid}, {"transferId", transferId}});
}

QCoro::Task<std::shared_ptr<MsgDataAttachments>> FakeWorkerBridge::loadAttachments(
    qint64 channelDbid, qint64 key) {
  // Unscripted, this gives a null pointer, so a test that needs attachments must script a
  // std::shared_ptr<MsgDataAttachments>.
  return _ask<std::shared_ptr<MsgDataAttachments>>(QStringLiteral("loadAttachments"),
                                                   {{"channelDbid", channelDbid}, {"key", key}});
}

void FakeWorkerBridge::resetAttachmentMetaLoadBackoff(qint64 channelDbid, qint64 key) {
  // Appended directly without going through _reply, so replies queued under this name are never
  // used. The same holds for the remaining calls below.
  requests.append(Request{QStringLiteral("resetAttachmentMetaLoadBackoff"),
                          {{"channelDbid", channelDbid}, {"key", key}}});
}

bool FakeWorkerBridge::setActiveViewingChannels(QSet<qint64> channelDbids) {
  requests.append(
      Request{QStringLiteral("setActiveViewingChannels"), {{"channelDbids", arg(channelDbids)}}});
  // One flag serves both this call and viewChannel, so a test cannot make just one of them give
  // false without changing `script` in between.
  return script.noWaitResult;
}

bool FakeWorkerBridge::viewChannel(qint64 channelDbid, std::optional<QDateTime> lastSeenDate) {
  // Recorded even when the result is false, so a test can check the attempt as well as how the app
  // takes the refusal.
  requests.append(Request{QStringLiteral("viewChannel"),
                          {{"channelDbid", channelDbid}, {"lastSeenDate", arg(lastSeenDate)}}});
  return script.noWaitResult;
}

void FakeWorkerBridge::storeAppSettings(QVariantMap settings) {
  // Gives no result, so `requests` is the only trace of the stored settings;
  // lastArgs("storeAppSettings") returns the latest ones under "settings".
  requests.append(Request{QStringLiteral("storeAppSettings"), {{"settings", settings}}});
}

}  // namespace tzm::testui
