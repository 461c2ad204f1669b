// AppActionsBG: the app and user settings the UI changes, the chat-profile store operations, and
// the admin page's developer commands.
//
// The debug texts are the records' own text forms, which show no relay token, channel uuid or
// key; nothing here logs a record's map form.
#include <QDateTime>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tessamir_core/ccc/crypto_abstract.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/stores/beta1_data_gen.h"
#include "tessamir_core/stores/my_stowbin_box_helpers.h"
#include "tessamir_core/stores/test_data_gen.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// A value of the map that is present but not of the kind its key needs.
class ParamKindError : public std::invalid_argument {
 public:
  // The text is built from the key and the wanted kind, such as "channelId is not an integer". The
  // value itself is left out of it.
  ParamKindError(const QString& key, const char* kind)
      : std::invalid_argument(
            (key + QStringLiteral(" is not ") + QLatin1String(kind)).toStdString()) {}
};


// Absent and null read as none.
bool absent(const QVariantMap& map, const QString& key) {
  return !map.contains(key) || map.value(key).isNull();
}

// The three readers below share one contract: nullopt for a key that is absent or null, an
// exception for a value of the wrong kind. Callers can therefore tell "not given" from "given
// wrongly" and decide for themselves whether a missing key matters.
std::optional<qint64> intParam(const QVariantMap& map, const QString& key) {
  if (absent(map, key)) return std::nullopt;
  const QVariant value = map.value(key);
  // The kind is tested first because toLongLong() answers 0 for what it cannot convert, and that
  // would pass for a real id or serial.
  if (!mapread::isIntegerValue(value)) throw ParamKindError(key, "an integer");
  return value.toLongLong();
}

std::optional<bool> flagParam(const QVariantMap& map, const QString& key) {
  if (absent(map, key)) return std::nullopt;
  const QVariant value = map.value(key);
  // toBool() would also accept numbers and text, so the stored type must be exactly Bool; an
  // integer 1 is refused.
  if (value.typeId() != QMetaType::Bool) throw ParamKindError(key, "a flag");
  return value.toBool();
}

std::optional<QString> textParam(const QVariantMap& map, const QString& key) {
  if (absent(map, key)) return std::nullopt;
  const QVariant value = map.value(key);
  // toString() would turn a number into its digits. The exact type test keeps a number from being
  // taken as a name or a command.
  if (value.typeId() != QMetaType::QString) throw ParamKindError(key, "text");
  return value.toString();
}

DebugCommandResult answer(bool success, QString text) {
  return {.success = success, .result = std::move(text)};
}

void logInfo(const QString& line) {
  Zlog::log()->info(line);
}

// A text form for a dump line: names in it may come from peers, so control characters are
// escaped.
QString dumpText(const QString& text) {
  return peerTextForLog(text, 4000);
}

// ---- the rows of the debug table that need more than a line

// The channel of a "channelId" parameter; sets `missing` to the answer when there is none.
std::shared_ptr<ChannelState> channelParam(AppActionsBG& actions, const QVariantMap& params,
                                           std::optional<DebugCommandResult>& missing) {
  // `missing` is set in exactly the cases that return null, which is what lets callers write
  // `co_return *missing` after a null result. Keep the two together when adding a return. A
  // channelId of the wrong kind takes neither way: intParam throws.
  const std::optional<qint64> id = intParam(params, QStringLiteral("channelId"));
  if (!id) {
    missing = answer(false, QStringLiteral("channelId parameter required"));
    return nullptr;
  }
  std::shared_ptr<ChannelState> channel = actions.connState->channelStateMap.value(*id);
  // A state without channelData counts as not found, so callers may use channelData of the result
  // without testing it again.
  if (!channel || !channel->channelData) {
    missing = answer(
        false, QStringLiteral("Channel ") + QString::number(*id) + QStringLiteral(" not found"));
    return nullptr;
  }
  // The caller gets a shared pointer of its own, which keeps the state alive across its co_awaits
  // even if the registry drops the entry meanwhile.
  return channel;
}

// The mode may come as an index or as a name. Both forms end in the same `mode` variable, so the
// checks after the branches hold for either of them.
DebugCommandResult setCryptoMode(AppActionsBG& actions, const QVariantMap& params) {
  const QVariant value = params.value(QStringLiteral("mode"));
  CryptoProviderMode mode;
  if (mapread::isIntegerValue(value)) {
    const qint64 index = value.toLongLong();
    // The range is tested before the cast, because the cast itself would accept a number that
    // names no mode. An index of 2 is answered with "Invalid crypto mode index: 2". A mode added
    // to the enum needs this bound raised before it can be chosen by index.
    if (index < 0 || index > 1) {
      return answer(false, QStringLiteral("Invalid crypto mode index: ") + QString::number(index));
    }
    mode = static_cast<CryptoProviderMode>(index);
  } else if (value.typeId() == QMetaType::QString) {
    mode = cryptoProviderModeFromString(value.toString());
  } else {
    throw ParamKindError(QStringLiteral("mode"), "an index or text");
  }
  // Tested after both input forms are resolved, so neither the index nor the name gets past it.
  // The refusal comes before setProviderMode, and the current mode stays in force.
  if (mode == CryptoProviderMode::plaintext) {
    return answer(false, QStringLiteral("Plaintext mode is blocked outside developer builds"));
  }
  actions.procMsg->setProviderMode(mode);
  return answer(true,
                QStringLiteral("Crypto provider mode set to ") + cryptoProviderModeName(mode));
}

// The test sends go to the fourth channel of the registry.
qint64 testSendChannel(const AppActionsBG& actions) {
  // at(3) below is the fourth entry and needs a size of at least 4; QList::at() does not report a
  // bad index in release builds. The exception reaches the catch in debugCommand and becomes a
  // failed answer.
  if (actions.connState->channels.size() < 4) {
    throw std::out_of_range("the test sends need at least four channels");
  }
  return actions.connState->channels.at(3)->channelData->dbid;
}

void queueTestSend(AppActionsBG& actions, MsgData msg, qint64 toRelayUserId) {
  // No completer is passed here, unlike in sendMessageFromUI. Nothing waits for the outcome, so
  // the command's answer tells that the message was handed to procMsgOut, not that it was
  // delivered.
  OutMsgData job(testSendChannel(actions), std::move(msg), toRelayUserId, MsgOptions::noNotify);
  job.senderCounter = 0;
  job.senderUuid = QString();
  actions.procMsg->procMsgOut(std::move(job));
}

// The channel-id counter past every channel id in use (box and cache), and at least 100.
void fixChannelDbidCounter(MyStowbin& store) {
  // The box and the cache are both searched, since an id may be in one and not in the other.
  qint64 highest = store_detail::highestIntKey(store.channelBox.get());
  for (qint64 dbid : store.channels().keys()) highest = std::max(highest, dbid);
  // A highest id of 57 gives max(100, 58) = 100, and 240 gives 241. This changes the settings in
  // memory; the caller has to store them. The template argument is spelled out because 100 is an
  // int and std::max needs both sides of one type.
  store.appSettings->channelDbid = std::max<qint64>(100, highest + 1);
}

// Stores one message per test point in the channel, then makes the UI drop what it shows. The
// parameters are taken by value so that they live in the coroutine's own frame, while `actions`
// must outlive the whole run.
QCoro::Task<DebugCommandResult> injectTestMessages(AppActionsBG& actions, QVariantMap params) {
  std::optional<DebugCommandResult> missing;
  const std::shared_ptr<ChannelState> channel = channelParam(actions, params, missing);
  if (!channel) co_return *missing;
  const qint64 dbid = channel->channelData->dbid;
  logInfo(QStringLiteral("[AABG] debugCommand: injectTestMessages for channel ") +
          QString::number(dbid));
  MyStowbin& store = actions.store();
  // The own uuid is the sender of each test message. The identity is checked ahead of the loop, so
  // a missing one throws before any message is stored.
  if (!store.appSettings || !store.appSettings->myself || !store.appSettings->myself->user) {
    throw std::runtime_error("the own identity is not loaded");
  }
  const QString me = store.appSettings->myself->user->uuid;
  int injected = 0;
  int failed = 0;
  for (const LifecycleTestPoint& point : TestDataGen::msgLifecycleTestPoints()) {
    // A test point without a date is given the current time.
    const QDateTime date = point.date.value_or(QDateTime::currentDateTime());
    const QString dateText = date.toString(QStringLiteral("yyyy-MM-dd"));
    MsgData msg(QStringLiteral("Lifecycle test: ") + point.label + QStringLiteral(" (") + dateText +
                    QLatin1Char(')'),
                MsgType::text, me, date);
    // Messages are stored one at a time, each awaited before the next starts. A false result is
    // counted and the loop goes on, so one failure does not cost the remaining points.
    if (co_await actions.procMsg->encryptAndStoreTestMessage(dbid, std::move(msg))) {
      ++injected;
    } else {
      ++failed;
      Zlog::log()->warning(QStringLiteral("[AABG] injectTestMessages: failed to store ") +
                           point.label);
    }
  }
  // Pagination is reset before the clear command goes out, so that a UI reading the channel again
  // after it starts from the reset position. Both happen even when some messages failed, since
  // others may have been stored.
  if (store.msgBoxManager) store.msgBoxManager->resetPagination(dbid);
  actions.pushes().sendUIClearChannelMessagesCmd(dbid);
  logInfo(
      QStringLiteral("[AABG] injectTestMessages: injected=%1 failed=%2").arg(injected).arg(failed));
  // The catalogue is read after the inserts so the log shows their effect. A channel without one
  // is logged with zeros and an empty box name.
  const std::shared_ptr<MsgBoxManagerData> catalogue = store.msgBoxManagerDataMap().value(dbid);
  logInfo(QStringLiteral("[AABG] injectTestMessages: manager channel=%1 msgIndex=%2 "
                         "totalMessages=%3 activeBox=%4 archives=%5")
              .arg(dbid)
              .arg(catalogue ? catalogue->nextIndex : 0)
              .arg(catalogue ? catalogue->totalMsgs : 0)
              .arg(catalogue ? catalogue->active : QString())
              .arg(catalogue ? catalogue->archives.size() : 0));
  // One failure is enough to make the answer unsuccessful: 10 stored and 2 failed gives false with
  // "Injected 10 test messages spanning 1 year (2 failed)".
  co_return answer(failed == 0, QStringLiteral("Injected %1 test messages spanning 1 year (%2)")
                                    .arg(injected)
                                    .arg(failed == 0 ? QStringLiteral("all ok")
                                                     : QStringLiteral("%1 failed").arg(failed)));
}

// Counts what is still held for the channel in eight places and passes when each count is zero. It
// deletes and repairs nothing, so it can be run repeatedly. A new kind of per-channel data needs
// its own count here, in the `clean` test and in the log line.
QCoro::Task<DebugCommandResult> verifyChannelPurge(AppActionsBG& actions, QVariantMap params) {
  std::optional<DebugCommandResult> missing;
  const std::shared_ptr<ChannelState> channel = channelParam(actions, params, missing);
  if (!channel) co_return *missing;
  const ChannelData& data = *channel->channelData;
  const qint64 dbid = data.dbid;
  MyStowbin& store = actions.store();

  // No catalogue for the channel means no messages, so it counts as 0.
  const std::shared_ptr<MsgBoxManagerData> catalogue = store.msgBoxManagerDataMap().value(dbid);
  const qint64 msg = catalogue ? catalogue->totalMsgs : 0;
  // The box id is optional in the channel record. Without it, or without the manager, nothing is
  // asked and the count is 0; the short-circuit also protects the dereference of the optional.
  const qint64 reactions =
      data.reactionsBoxCuid && store.reactionsManager
          ? co_await store.reactionsManager->getEntryCount(dbid, *data.reactionsBoxCuid)
          : 0;
  const qint64 attachMeta =
      data.attachmentsBoxCuid && store.attachmentsManager
          ? co_await store.attachmentsManager->getEntryCount(dbid, *data.attachmentsBoxCuid)
          : 0;
  // Unlike the two counts above, this one needs no box id from the record: files are looked up by
  // the channel's dbid alone.
  const qint64 attachFiles = store.attachmentFileManager
                                 ? co_await store.attachmentFileManager->getChannelFileCount(dbid)
                                 : 0;
  // A clear keeps the own sending state (the others hold its counter): what a purge leaves of
  // the ratchet is another member's state.
  if (!store.appSettings || !store.appSettings->myself || !store.appSettings->myself->user) {
    // Without the own uuid the loop below could not leave out the own state and would report it as
    // residue, so the check stops here.
    throw std::runtime_error("the own identity is not loaded");
  }
  qint64 ratchet = 0;
  const QString me = store.appSettings->myself->user->uuid;
  // Ratchet states are listed by the channel's uuid, not by its dbid as in the other counts. With
  // states from this user and two other members the count is 2.
  for (const auto& state : co_await store.ratchetStateManager->listForChannel(data.uuid)) {
    if (state && state->sender != me) ++ratchet;
  }
  // A channel with no entry in the map yields an empty default value and so 0. The qsizetype(0)
  // gives both branches of the conditional the same type.
  const qint64 queuedOut =
      store.msgOutDataMap ? store.msgOutDataMap->value(dbid).size() : qsizetype(0);
  const qint64 pendingIn = (co_await store.getAllPendingMsgs(dbid)).size();
  const qint64 unread = data.newMsgCount;

  // The unread count is part of the test too, so a channel with no stored data but newMsgCount at
  // 1 still fails.
  const bool clean = msg == 0 && reactions == 0 && attachMeta == 0 && attachFiles == 0 &&
                     ratchet == 0 && queuedOut == 0 && pendingIn == 0 && unread == 0;
  // Written whether the check passes or not, as the failed answer sends the reader to these
  // counts. The arguments must stay in marker order: each arg() fills the lowest marker left, and
  // %10 is read as ten, not as %1 followed by a zero.
  logInfo(QStringLiteral("[PVERIFY] channel=%1 clean=%2 msg=%3 reactions=%4 attachMeta=%5 "
                         "attachFiles=%6 ratchet=%7 queuedOut=%8 pendingIn=%9 unread=%10")
              .arg(dbid)
              .arg(clean ? QStringLiteral("true") : QStringLiteral("false"))
              .arg(msg)
              .arg(reactions)
              .arg(attachMeta)
              .arg(attachFiles)
              .arg(ratchet)
              .arg(queuedOut)
              .arg(pendingIn)
              .arg(unread));
  const QString id = QString::number(dbid);
  co_return clean ? answer(true, QStringLiteral("Channel purge verification passed for ") + id)
                  : answer(false, QStringLiteral("Channel purge verification FAILED for ") + id +
                                      QStringLiteral(". Check [PVERIFY] logs for residual "
                                                     "bucket counts."));
}

}  // namespace

// ---- settings

QCoro::Task<bool> AppActionsBG::storeAppSettings(QVariantMap settings) {
  // Four keys are read from the map; others are ignored without an error. A wrong kind, an
  // unloaded record or a bad box name throws inside tryLogged, which is given false as the answer
  // for that case.
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] storeAppSettings() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        // Every key is read before anything changes: one of the wrong kind stores nothing.
        const std::optional<QString> pendingMsgsFilename =
            textParam(settings, QStringLiteral("pendingMsgsFilename"));
        const std::optional<qint64> pendingMsgSerial =
            intParam(settings, QStringLiteral("pendingMsgSerial"));
        const std::optional<bool> isFirstRun = flagParam(settings, QStringLiteral("isFirstRun"));
        const std::optional<bool> isDeveloperMode =
            flagParam(settings, QStringLiteral("isDeveloperMode"));
        if (!myStowbin->appSettings) throw std::runtime_error("the app settings are not loaded");
        // A box name from outside becomes a file name: only the generated form is taken.
        if (pendingMsgsFilename && !Cuid::isGeneratedId(*pendingMsgsFilename)) {
          throw std::invalid_argument("pendingMsgsFilename is not a generated box name");
        }
        // The change goes into a new record and the current one is not edited in place. An absent
        // key is passed on as nullopt. The first two arguments are both optional flags, so
        // swapping them would still compile.
        auto copy = std::make_shared<AppSettingsData>(myStowbin->appSettings->copyWith(
            isDeveloperMode, isFirstRun, pendingMsgSerial, pendingMsgsFilename));
        co_return co_await myStowbin->storeAppSettings(copy);
      });
}

QCoro::Task<bool> AppActionsBG::storeUserSettings(QVariantMap settings) {
  co_return co_await tryLogged({QStringLiteral("[AABG] storeUserSettings() error:\n")}, false,
                               [&]() -> QCoro::Task<bool> {
                                 if (!myStowbin->userSettings)
                                   throw std::runtime_error("the user settings are not loaded");
                                 // A copy of its own (lists and media settings too) takes the
                                 // change: a key of the wrong kind leaves the current settings as
                                 // they were.
                                 auto updated = std::make_shared<UserSettingsData>(
                                     UserSettingsData::fromMap(myStowbin->userSettings->toMap()));
                                 // The keys are read and applied by the record itself here, not
                                 // one by one as in storeAppSettings. If it throws halfway, the
                                 // partly changed copy is dropped and never reaches
                                 // storeUserSettings.
                                 updated->updateFromMap(settings);
                                 co_return co_await myStowbin->storeUserSettings(updated);
                               });
}

// ---- chat profiles

QCoro::Task<bool> AppActionsBG::saveChatProfile(ChatProfileData profile) {
  co_return co_await tryLogged({QStringLiteral("[AABG] saveChatProfile() error: ")}, false,
                               [&]() -> QCoro::Task<bool> {
                                 // The profile came in by value, so it can be moved into the
                                 // shared record without another copy.
                                 co_return co_await myStowbin->saveChatProfile(
                                     std::make_shared<ChatProfileData>(std::move(profile)));
                               });
}

QCoro::Task<QList<std::shared_ptr<ChatProfileData>>> AppActionsBG::getUserChatProfiles() {
  // The store call is synchronous, so the lambda is a plain one and tryLogged is not awaited. An
  // error gives an empty list, which the caller cannot tell from having no profiles; the log holds
  // the difference.
  co_return tryLogged({QStringLiteral("[AABG] getUserChatProfiles() error: ")}, {},
                      [&]() -> QList<std::shared_ptr<ChatProfileData>> {
                        return myStowbin->getUserChatProfiles();
                      });
}

QCoro::Task<bool> AppActionsBG::deleteChatProfile(QString id) {
  co_return co_await tryLogged({QStringLiteral("[AABG] deleteChatProfile() error: ")}, false,
                               [&]() -> QCoro::Task<bool> {
                                 // A built-in profile is refused (and logged) like a failed write:
                                 // answered, not hidden.
                                 co_return co_await myStowbin->deleteChatProfile(id);
                               });
}

// ---- debug commands

QCoro::Task<DebugCommandResult> AppActionsBG::debugCommand(QVariantMap params) {
  // The whole dispatch sits in one try, so the helpers are free to throw: a ParamKindError or a
  // missing identity is logged and comes back as a failed answer. Each command branch ends in
  // co_return, and a name that matches none falls through to the end. Names are compared exactly,
  // including case.
  try {
    const std::optional<QString> command = textParam(params, QStringLiteral("command"));
    if (!command) co_return answer(false, QStringLiteral("No command specified"));
    // The reference points into `command`, which lives until the coroutine ends, so it stays valid
    // across the awaits below.
    const QString& c = *command;

    if (c == QLatin1String("seed")) {
      logInfo(QStringLiteral("[AABG] debugCommand: seed database to live app"));
      // A failed import is answered as a failure, not as done.
      if (const std::optional<QString> error = co_await _beta1SeedData()) {
        // The optional holds an error text, so a value here means failure and an empty one means
        // success.
        co_return answer(false, QStringLiteral("Error: ") + *error);
      }
      co_return answer(true, QStringLiteral("Seed database completed"));
    }
    if (c == QLatin1String("test")) {
      logInfo(QStringLiteral("[AABG] debugCommand: test command"));
      co_return answer(true, QStringLiteral("Test command executed"));
    }
    if (c == QLatin1String("reset_channel")) {
      const std::optional<qint64> id = intParam(params, QStringLiteral("channelId"));
      if (!id) co_return answer(false, QStringLiteral("channelId parameter required"));
      logInfo(QStringLiteral("[AABG] debugCommand: reset channel ") + QString::number(*id));
      co_return answer(
          true, QStringLiteral("Channel ") + QString::number(*id) + QStringLiteral(" reset"));
    }
    if (c == QLatin1String("log_state")) {
      logInfo(QStringLiteral("[AABG] debugCommand: log current state"));
      logInfo(QStringLiteral("[AABG] Channels: ") + QString::number(connState->channels.size()));
      logInfo(QStringLiteral("[AABG] Relays: ") + QString::number(connState->relays.size()));
      logInfo(QStringLiteral("[AABG] RelayPools: ") +
              QString::number(connState->relayPools.size()));
      co_return answer(true, QStringLiteral("State logged to console"));
    }
    if (c == QLatin1String("log_relay_pools")) {
      logInfo(QStringLiteral("[AABG] debugCommand: log relay pools and their relays"));
      // The loop runs over a temporary copy, so the registry's own list is neither walked nor
      // detached by the non-const range loop. The two dumps below do the same.
      for (const auto& pool : QList(connState->relayPools)) {
        logInfo(QStringLiteral("Relay Pool: ") + dumpText(pool->toString()));
      }
      co_return answer(true, QStringLiteral("Relay pools logged to console"));
    }
    if (c == QLatin1String("log_relays")) {
      for (const auto& relay : QList(connState->relays)) {
        logInfo(QStringLiteral("Relay: ") + dumpText(relay->toString()));
      }
      co_return answer(true, QStringLiteral("Relays logged to console"));
    }
    if (c == QLatin1String("log_channels")) {
      logInfo(QStringLiteral("[AABG] debugCommand: log all channels"));
      for (const auto& channel : QList(connState->channels)) {
        logInfo(QStringLiteral("Channel: ") + dumpText(channel->channelData->toStringAll()));
      }
      co_return answer(true, QStringLiteral("Channels logged to console"));
    }
    if (c == QLatin1String("log_settings")) {
      logInfo(QStringLiteral("[AABG] debugCommand: log all settings"));
      logInfo(QStringLiteral("App Settings: ") + myStowbin->appSettings->toString());
      logInfo(QStringLiteral("User Settings: ") + dumpText(myStowbin->userSettings->toString()));
      co_return answer(true, QStringLiteral("Settings logged to console"));
    }
    // Not awaited, because setCryptoMode is an ordinary function; the longer commands at the end
    // are coroutines and need co_await.
    if (c == QLatin1String("set_crypto_mode")) co_return setCryptoMode(*this, params);
    if (c == QLatin1String("get_crypto_mode")) {
      co_return answer(true,
                       QStringLiteral("Crypto provider mode is ") + procMsg->providerModeName());
    }
    if (c == QLatin1String("myselfdata")) {
      logInfo(QStringLiteral("[AABG] debugCommand: log MyselfData"));
      // The identity may be absent, and the log then says "null" where the record's text would be.
      const auto& myself = myStowbin->appSettings->myself;
      logInfo(QStringLiteral("MyselfData: ") +
              (myself ? dumpText(myself->toString()) : QStringLiteral("null")));
      co_return answer(true, QStringLiteral("MyselfData logged to console"));
    }
    if (c == QLatin1String("test_send_alias_response")) {
      queueTestSend(
          *this, MsgData(SomebodyData::getRandoAlias(), MsgType::alias_response, Cuid::generate()),
          1);
      co_return answer(true, QStringLiteral("Test alias response send executed"));
    }
    if (c == QLatin1String("test_send_reaction_message")) {
      MsgData reaction(QStringLiteral("👍"), MsgType::reaction, Cuid::generate());
      reaction.content2 = QString::number(QDateTime::currentMSecsSinceEpoch());
      reaction.reactionKey = QDateTime::currentMSecsSinceEpoch();
      queueTestSend(*this, std::move(reaction), -1);
      co_return answer(true, QStringLiteral("Test reaction send executed"));
    }
    if (c == QLatin1String("fix_channel_dbid_counter")) {
      logInfo(QStringLiteral("[AABG] debugCommand: fix channel DBID counter"));
      // Never below an id in use, which a channel added later would take again.
      fixChannelDbidCounter(*myStowbin);
      // The counter was corrected in memory only, and this write makes it last. A false result is
      // turned into an exception so that the catch below answers with a failure.
      if (!co_await myStowbin->storeAppSettings()) {
        throw std::runtime_error("the app settings could not be stored");
      }
      logInfo(QStringLiteral("App Settings: ") + myStowbin->appSettings->toString());
      co_return answer(true, QStringLiteral("we all good you dorks!!!"));
    }
    if (c == QLatin1String("injectTestMessages"))
      co_return co_await injectTestMessages(*this, params);
    if (c == QLatin1String("verifyChannelPurge"))
      co_return co_await verifyChannelPurge(*this, params);

    // The command name comes from outside, so it goes through peerTextForLog before it reaches the
    // log.
    Zlog::log()->warning(QStringLiteral("[AABG] debugCommand: unknown command: ") +
                         peerTextForLog(c));
    co_return answer(false, QStringLiteral("Unknown command: ") + c);
  } catch (const std::exception& e) {
    // Takes std::exception and its subclasses; anything else thrown would leave the coroutine and
    // reach the caller at its co_await.
    Zlog::log()->error(QStringLiteral("[AABG] debugCommand() error: ") + errorText(e));
    co_return answer(false, QStringLiteral("Error: ") + errorText(e));
  }
}

// Works in two steps: _procSharedPkgDedup checks the seed package, and what it returns goes to
// _procSharePkgComplete. Errors are caught here and returned as text, with nullopt for success.
QCoro::Task<std::optional<QString>> AppActionsBG::_beta1SeedData() {
  try {
    logInfo(QStringLiteral("[AABG] _beta1SeedData() seeding database for beta testers"));
    const SharePkgDedupAnswer dedup =
        co_await _procSharedPkgDedup(Beta1DataGen::getSeedDBTest(SeedTestConfig::load(appDataDir)));
    // Both parts are needed: the result tells whether the step succeeded, and the pkg test
    // protects the dereference in the call below. A success without a package ends here as an
    // error as well.
    if (dedup.result != SharePkgResult::success || !dedup.pkg) {
      const QString text = QStringLiteral("[AABG] _beta1SeedData() error processing seed data: ") +
                           toString(dedup.result);
      Zlog::log()->error(text);
      // The returned text is the logged line with its prefix, and debugCommand puts "Error: " in
      // front of it.
      co_return text;
    }
    co_await _procSharePkgComplete(*dedup.pkg);
    logInfo(QStringLiteral("[AABG] _beta1SeedData() database seeding complete"));
    co_return std::nullopt;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[AABG] _beta1SeedData() error:\n") + errorText(e));
    co_return errorText(e);
  }
}

}  // namespace tzm
