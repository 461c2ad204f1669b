// The main store's record operations: settings, channels, relays, pools, members, the outgoing
// cache, parked incoming messages, chat profiles and the import of share packages.
#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/stores/my_stowbin_box_helpers.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace store_detail;

namespace {

// For log lines: a missing text shows as the word null, so it can be told from an empty one.
QString orNull(const std::optional<QString>& text) {
  return text.value_or(QStringLiteral("null"));
}

// Ids 3 and 4 give "[3, 4]", and an empty list gives "[]".
QString idsText(const QList<qint64>& ids) {
  QStringList parts;
  for (qint64 id : ids) parts.append(QString::number(id));
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// What each of the four add operations differs in.
template <class T>
struct AddKind;

// addRecord() reads its per-type parts from here. counter() returns a reference into the settings,
// so that the caller can advance it in place, and withId() returns a new record, leaving the given
// one as it was. refusal is the log level used when the counter's id turns out to be taken.
template <>
struct AddKind<ChannelData> {
  static constexpr const char* kind = "Channel";
  static qint64& counter(AppSettingsData& s) { return s.channelDbid; }
  static QString name(const ChannelData& r) { return r.name; }
  static ChannelData withId(const ChannelData& r, qint64 id) { return r.copyWith(id); }
  static constexpr LogLevel refusal = LogLevel::fatal;
};
template <>
struct AddKind<RelayData> {
  static constexpr const char* kind = "Relay";
  static qint64& counter(AppSettingsData& s) { return s.relayDbid; }
  static QString name(const RelayData& r) { return r.name; }
  static RelayData withId(const RelayData& r, qint64 id) { return r.copyWith(id); }
  static constexpr LogLevel refusal = LogLevel::fatal;
};
template <>
struct AddKind<RelayPoolData> {
  static constexpr const char* kind = "RelayPool";
  static qint64& counter(AppSettingsData& s) { return s.relayPoolDbid; }
  static QString name(const RelayPoolData& r) { return r.name; }
  static RelayPoolData withId(const RelayPoolData& r, qint64 id) {
    return r.copyWith({.dbid = id});
  }
  static constexpr LogLevel refusal = LogLevel::fatal;
};
// Differs from the other three in two ways: the name is an optional alias, and an id already in
// use is logged as an error instead of fatal.
template <>
struct AddKind<SomebodyData> {
  static constexpr const char* kind = "Somebody";
  static qint64& counter(AppSettingsData& s) { return s.userDbid; }
  // A member's alias is the member's own text.
  static QString name(const SomebodyData& r) { return peerTextForLog(orNull(r.alias)); }
  static SomebodyData withId(const SomebodyData& r, qint64 id) { return r.copyWith(id); }
  static constexpr LogLevel refusal = LogLevel::error;
};

}  // namespace

// ---- settings

QCoro::Task<StoreResult> MyStowbin::storeAppSettings(std::shared_ptr<AppSettingsData> settings) {
  // Called with null, this stores the cached settings again, which is how _importPkg() uses it. If
  // there are none cached either, the throw ends as a logged false.
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] ERR: storeAppSettings()\n")}, false, [&]() -> StoreResult {
        if (!settings) settings = appSettings;
        if (!settings) throw std::runtime_error("no settings");
        // One copy goes into the box and also becomes appSettings, so later changes to the
        // caller's object have no effect here. Since appSettings points to a new object after each
        // call, a reference into the old one must not be kept across it.
        auto copy = std::make_shared<AppSettingsData>(*settings);
        Zlog::log()->info(QStringLiteral("[MyStowbin] storeAppSettings()  settingsData: ") +
                          copy->toString());
        if (isOpen(settingsBox)) {
          settingsBox->put(stowbin::Key(std::string(AppSettingsData::kSettingsKey)), copy);
        }
        // The cache is replaced even when the box is closed, and the answer is still true. If the
        // put throws, the cached settings stay as they were.
        appSettings = copy;
        return true;
      });
}

QCoro::Task<StoreResult> MyStowbin::storeUserSettings(std::shared_ptr<UserSettingsData> settings) {
  // Other than with the app settings, null is refused here, and the cache keeps the caller's own
  // object while the box gets the copy.
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] ERR: storeUserSettings()\n")}, false, [&]() -> StoreResult {
        if (!settings) throw std::invalid_argument("no user settings");
        if (isOpen(userSettingsBox)) {
          userSettingsBox->put(stowbin::Key(std::string(UserSettingsData::kUserSettingsKey)),
                               std::make_shared<UserSettingsData>(settings->copyWith()));
        }
        userSettings = settings;
        Zlog::log()->trace(QStringLiteral("[MyStowbin] storeUserSettings()  userSettings: ") +
                           settings->toString());
        return true;
      });
}

// ---- the store family

void MyStowbin::_keepStoredCcc(const ChannelData& channel) {
  // Keeps its own copy of the configuration, so that a change made through the channel object
  // cannot alter what storeChannel() compares with. A null entry means the channel was stored
  // without one; a missing entry means nothing has been recorded for this id yet.
  _storedCcc.insert(channel.dbid,
                    channel.ccc ? std::make_shared<const CCCData>(*channel.ccc) : nullptr);
}

// The configuration is copied as well as the channel, so the box's record shares no CCCData with
// the live object that the cache holds.
std::shared_ptr<ChannelData> MyStowbin::_channelForBox(const ChannelData& channel) {
  auto copy = std::make_shared<ChannelData>(channel.copyWith());
  if (channel.ccc) copy->ccc = std::make_shared<CCCData>(*channel.ccc);
  return copy;
}

QCoro::Task<StoreResult> MyStowbin::storeChannel(std::shared_ptr<ChannelData> channel) {
  const auto log = Zlog::log();
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] ERR: storeChannel()\n")}, false, [&]() -> StoreResult {
        if (!channel) throw std::invalid_argument("no channel");
        const qint64 dbid = channel->dbid;
        // Against the configuration as stored: the cached record may be this very object.
        if (const auto kept = _storedCcc.constFind(dbid); kept != _storedCcc.constEnd()) {
          // Both set: their contents are compared. Otherwise they match only if both are missing,
          // so a channel stored without a configuration cannot gain one later, nor can one that
          // has it lose it.
          const bool sameCipher =
              *kept && channel->ccc ? (*kept)->equals(*channel->ccc) : !*kept && !channel->ccc;
          if (!sameCipher) {
            log->error(
                QStringLiteral("[MyStowbin] storeChannel() rejected CCCData change for "
                               "channelDbid=") +
                QString::number(dbid) +
                QStringLiteral(". Crypto settings are immutable once a channel is created to "
                               "preserve decryptability."));
            return false;
          }
        }
        log->info(QStringLiteral("[MyStowbin] storeChannel()  key: ") + QString::number(dbid) +
                  QStringLiteral("  name: ") + peerTextForLog(channel->name));
        // One live record per channel: the cache keeps the caller's object, the box a copy.
        if (isOpen(channelBox)) channelBox->put(idKey(dbid), _channelForBox(*channel));
        if (channelDataMap) channelDataMap->insert(dbid, channel);
        _keepStoredCcc(*channel);
        return true;
      });
}

// Shared by storeRelay() and addRelay(). With the box closed it does nothing and the relay lives
// in the cache alone. The put has to come before the compaction, because until then the record in
// the box is still the old one.
void MyStowbin::_putRelay(const std::shared_ptr<RelayData>& relay) {
  if (!isOpen(relayBox)) return;
  relayBox->put(idKey(relay->dbid), std::make_shared<RelayData>(relay->copyWith()));
  // A token read in plain form is sealed now; the plain frame leaves the file with a compaction.
  if (_sealing && _sealing->takeCompactionDue(RelayData::kTypeId)) relayBox->compact();
}

QCoro::Task<StoreResult> MyStowbin::storeRelay(std::shared_ptr<RelayData> relay) {
  co_return tryLogged({QStringLiteral("[MyStowbin] ERR: storeRelay()\n")}, false,
                      [&]() -> StoreResult {
                        if (!relay) throw std::invalid_argument("no relay");
                        Zlog::log()->info(QStringLiteral("[MyStowbin] storeRelay()  key: ") +
                                          QString::number(relay->dbid) +
                                          QStringLiteral("  name: ") + peerTextForLog(relay->name));
                        // Here the cache is set before the box, so if the write fails the answer
                        // is false but the new relay is already in use in memory.
                        if (relayDataMap) relayDataMap->insert(relay->dbid, relay);
                        _putRelay(relay);
                        return true;
                      });
}

QCoro::Task<StoreResult> MyStowbin::storeRelayPool(std::shared_ptr<RelayPoolData> pool) {
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] ERR: storeRelayPool()\n")}, false, [&]() -> StoreResult {
        if (!pool) throw std::invalid_argument("no relay pool");
        Zlog::log()->info(QStringLiteral("[MyStowbin] storeRelayPool()  key: ") +
                          QString::number(pool->dbid) + QStringLiteral("  name: ") +
                          peerTextForLog(pool->name));
        // As with relays, the cache takes the caller's object first and the box gets a copy, so
        // later edits to the pool reach the box with the next store.
        if (relayPoolDataMap) relayPoolDataMap->insert(pool->dbid, pool);
        if (isOpen(relayPoolBox)) {
          relayPoolBox->put(idKey(pool->dbid), std::make_shared<RelayPoolData>(pool->copyWith()));
        }
        return true;
      });
}

QCoro::Task<StoreResult> MyStowbin::storeSomebody(std::shared_ptr<SomebodyData> member) {
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] ERR: storeSomebody()\n")}, false, [&]() -> StoreResult {
        if (!member) throw std::invalid_argument("no member");
        Zlog::log()->info(QStringLiteral("[MyStowbin] storeSomebody()  key: ") +
                          QString::number(member->dbid) + QStringLiteral("  name: ") +
                          peerTextForLog(orNull(member->alias)));
        // The cache keeps the caller's object, the box a copy.
        if (isOpen(somebodyBox)) {
          // The box is written before the cache, so a failed put leaves the cached member as it
          // was.
          somebodyBox->put(idKey(member->dbid), std::make_shared<SomebodyData>(member->copyWith()));
        }
        if (somebodyDataMap) somebodyDataMap->insert(member->dbid, member);
        return true;
      });
}

// ---- the add family
//
// The counter's id is taken, the record stored and the counter advanced with no await between,
// so adds that overlap never share an id. An id that is already in use (cache or box: settings
// restored from an older copy, say) is passed over rather than refusing every later add.

namespace {

// Shared by the four add operations. It takes the id from the settings' counter, makes a copy of
// the given record with that id, hands it to put, caches it and advances the counter. Any failure
// is thrown; the callers log it and answer null.
template <class T, class Box>
std::shared_ptr<T> addRecord(std::shared_ptr<AppSettingsData>& settings,
                             std::optional<QMap<qint64, std::shared_ptr<T>>>& cache,
                             const std::shared_ptr<Box>& box, const std::shared_ptr<T>& given,
                             const std::function<void(const std::shared_ptr<T>&)>& put) {
  using K = AddKind<T>;
  const auto log = Zlog::log();
  const QString op = QStringLiteral("add") + QString::fromLatin1(K::kind) + QStringLiteral("()");
  if (!given) throw std::invalid_argument("no record");
  if (!settings) throw std::runtime_error("no settings");
  // An unloaded cache refuses the add, whereas a closed box does not: put then skips the write and
  // the record is held in the cache.
  if (!cache) throw std::runtime_error("the cache is not loaded");
  // A reference into the live settings object. storeAppSettings() swaps that object for a new one,
  // so an await between here and the last use of counter could leave the advance in an object no
  // longer in use.
  qint64& counter = K::counter(*settings);
  qint64 id = counter;
  // Cache and box are both asked, since either can hold an id that the other lacks.
  const auto inUse = [&](qint64 candidate) {
    return cache->contains(candidate) || (isOpen(box) && box->containsKey(idKey(candidate)));
  };
  if (inUse(id)) {
    // Past every id in use, not into a gap: a gap may be a deleted record's id.
    qint64 next = id + 1;
    // lastKey() must not be called on an empty map, hence the check. Example: the counter is 5 and
    // the cache and box hold 3, 5 and 9. next starts at 6, both lookups raise it to 10, the record
    // gets 10 and the counter ends at 11, so 6 to 8 stay unused.
    if (!cache->isEmpty()) next = std::max(next, cache->lastKey() + 1);
    next = std::max(next, highestIntKey(box.get()) + 1);
    log->log(K::refusal, QStringLiteral("[MyStowbin] ") + op + QStringLiteral("  key: ") +
                             QString::number(id) +
                             QStringLiteral(" already exists, taking the next free id ") +
                             QString::number(next));
    id = next;
  }
  auto record = std::make_shared<T>(K::withId(*given, id));
  log->info(QStringLiteral("[MyStowbin] ") + op + QStringLiteral("  key: ") + QString::number(id) +
            QStringLiteral("  name: ") + peerTextForLog(K::name(*record)));
  // If put throws, neither the cache nor the counter has moved, so the next add starts from the
  // same id.
  put(record);
  cache->insert(id, record);
  // Advanced in memory here; the caller awaits _storeCounters() afterwards.
  counter = id + 1;
  return record;
}

}  // namespace

QCoro::Task<std::shared_ptr<ChannelData>> MyStowbin::addChannel(
    std::shared_ptr<ChannelData> channel) {
  std::shared_ptr<ChannelData> added;
  try {
    added = addRecord<ChannelData>(appSettings, channelDataMap, channelBox, channel,
                                   [this](const std::shared_ptr<ChannelData>& r) {
                                     if (isOpen(channelBox)) {
                                       channelBox->put(idKey(r->dbid), _channelForBox(*r));
                                     }
                                     // Done even with the box closed, so that storeChannel() holds
                                     // the new channel to its configuration from the start.
                                     _keepStoredCcc(*r);
                                   });
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: addChannel()\n") + what(e));
    co_return {};
  }
  // The counter has already moved on in memory, so another add that runs during this await gets a
  // different id.
  co_await _storeCounters();
  co_return added;
}

QCoro::Task<std::shared_ptr<RelayData>> MyStowbin::addRelay(std::shared_ptr<RelayData> relay) {
  std::shared_ptr<RelayData> added;
  try {
    // The box takes a copy: the cached record stays free to change (priority keys, say).
    added = addRecord<RelayData>(appSettings, relayDataMap, relayBox, relay,
                                 [this](const std::shared_ptr<RelayData>& r) { _putRelay(r); });
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: addRelay()\n") + what(e));
    co_return {};
  }
  co_await _storeCounters();
  co_return added;
}

QCoro::Task<std::shared_ptr<RelayPoolData>> MyStowbin::addRelayPool(
    std::shared_ptr<RelayPoolData> pool) {
  std::shared_ptr<RelayPoolData> added;
  try {
    // Here the box gets the very object that goes into the cache, not a copy as with relays. A
    // later storeRelayPool() or the end of an import puts a separate copy under the same key.
    added = addRecord<RelayPoolData>(appSettings, relayPoolDataMap, relayPoolBox, pool,
                                     [this](const std::shared_ptr<RelayPoolData>& r) {
                                       if (isOpen(relayPoolBox))
                                         relayPoolBox->put(idKey(r->dbid), r);
                                     });
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: addRelayPool()\n") + what(e));
    co_return {};
  }
  co_await _storeCounters();
  co_return added;
}

QCoro::Task<std::shared_ptr<SomebodyData>> MyStowbin::addSomebody(
    std::shared_ptr<SomebodyData> member) {
  std::shared_ptr<SomebodyData> added;
  try {
    // The member is put as the same object the cache keeps; storeSomebody() replaces it in the box
    // with a copy.
    added = addRecord<SomebodyData>(appSettings, somebodyDataMap, somebodyBox, member,
                                    [this](const std::shared_ptr<SomebodyData>& r) {
                                      if (isOpen(somebodyBox)) somebodyBox->put(idKey(r->dbid), r);
                                    });
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: addSomebody()\n") + what(e));
    co_return {};
  }
  co_await _storeCounters();
  co_return added;
}

// ---- outgoing messages

namespace {

// The serial to hand out: the counter's value, or the next one no record of the box holds.
template <class Box>
qint64 takeSerial(qint64& counter, const std::shared_ptr<Box>& box) {
  // With the counter at 7 and a box holding 7 and 12, the serial is max(8, 13) = 13 and the
  // counter becomes 14. If 7 is free it is used as it is. A closed box cannot be asked, so the
  // counter's value is then taken unchecked.
  qint64 serial = counter;
  if (isOpen(box) && box->containsKey(idKey(serial))) {
    serial = std::max(serial + 1, highestIntKey(box.get()) + 1);
  }
  counter = serial + 1;
  return serial;
}

}  // namespace

QCoro::Task<> MyStowbin::storeMsgOut(qint64 channelDbid, qint64 msgOptions, QByteArray data,
                                     qint64 timestamp, qint64 senderCounter, QString senderUuid) {
  // The inner coroutine refers to this function's parameters instead of copying them. Awaiting it
  // keeps them alive until it has finished.
  co_await tryLogged({QStringLiteral("[MyStowbin] storeMsgOut() error: ")}, [&]() -> QCoro::Task<> {
    if (!appSettings) throw std::runtime_error("no settings");
    // Taken and advanced before the first await: overlapping calls get distinct serials.
    auto record = std::make_shared<MsgDataOutCache>();
    record->serial = takeSerial(appSettings->msgOutSerial, msgOutBox);
    record->channelDbid = channelDbid;
    record->msgOptions = msgOptions;
    record->data = data;
    record->timestamp = timestamp;
    record->senderCounter = senderCounter;
    record->senderUuid = senderUuid;
    // The counter is stored before the record, so if the program stops in between, a serial is
    // skipped and not handed out twice.
    co_await _storeCounters();
    // Checked again after the await, since the box may have been closed meanwhile. The message is
    // then still queued in memory.
    if (isOpen(msgOutBox)) msgOutBox->put(idKey(record->serial), record);
    // Comes after the put: with no queue loaded the message is already in the box if that was
    // open, and the throw is only logged.
    if (!msgOutDataMap) throw std::runtime_error("the outgoing queue is not loaded");
    (*msgOutDataMap)[channelDbid].append(record);
  });
}

// Changes the queue in memory and leaves the box alone, so a record added only this way does not
// outlast a restart. The list of a channel not seen before is created by the append.
QCoro::Task<> MyStowbin::addMsgOutToQueue(std::shared_ptr<MsgDataOutCache> record) {
  tryLogged({QStringLiteral("[MyStowbin] addMsgOutToQueue() error: ")}, [&] {
    if (!record) throw std::invalid_argument("no record");
    if (!msgOutDataMap) throw std::runtime_error("the outgoing queue is not loaded");
    (*msgOutDataMap)[record->channelDbid].append(record);
  });
  co_return;
}

QCoro::Task<> MyStowbin::deleteMsgOut(std::shared_ptr<MsgDataOutCache> record) {
  tryLogged({QStringLiteral("[MyStowbin] deleteMsgOut() error: ")}, [&] {
    if (!record) throw std::invalid_argument("no record");
    const qint64 serial = record->serial;
    if (msgOutDataMap) {
      auto it = msgOutDataMap->find(record->channelDbid);
      if (it != msgOutDataMap->end() && !it->isEmpty()) {
        // Matched by serial and not by pointer, so a different object for the same message is
        // removed too. Empty entries are kept, and the channel's list stays in the map even when
        // it becomes empty.
        it->removeIf([serial](const auto& r) { return r && r->serial == serial; });
      }
    }
    // Runs even if the queue is not loaded or does not hold the record.
    if (isOpen(msgOutBox)) msgOutBox->remove(idKey(serial));
  });
  co_return;
}

QCoro::Task<int> MyStowbin::deleteMsgOutForChannel(qint64 channelDbid) {
  co_return tryLogged({QStringLiteral("[MyStowbin] deleteMsgOutForChannel() error: ")}, 0,
                      [&]() -> int {
                        // Works on a copy of the channel's list. The queue in memory decides what
                        // is deleted: with no queue loaded, or none for this channel, the box
                        // stays untouched and the answer is 0.
                        const QList<std::shared_ptr<MsgDataOutCache>> list =
                            msgOutDataMap ? msgOutDataMap->value(channelDbid)
                                          : QList<std::shared_ptr<MsgDataOutCache>>();
                        for (const auto& record : list) {
                          if (record && isOpen(msgOutBox)) msgOutBox->remove(idKey(record->serial));
                        }
                        if (msgOutDataMap) msgOutDataMap->remove(channelDbid);
                        // Counts the queue entries dropped, whether or not the box was open to
                        // delete them from.
                        return static_cast<int>(list.size());
                      });
}

// ---- parked incoming messages

QCoro::Task<> MyStowbin::storePendingMsg(qint64 channelDbid, qint64 relayChanId,
                                         qint64 fromRelayUserId, qint64 msgOptions,
                                         QByteArray data) {
  PendingMsgData fields;
  fields.channelDbid = channelDbid;
  fields.relayChanId = relayChanId;
  fields.fromRelayUserId = fromRelayUserId;
  fields.msgOptions = msgOptions;
  fields.data = data;
  // Uses the overload below and drops its answer, so this caller does not learn the serial or
  // whether storing worked; a failure shows up in the log alone.
  co_await storePendingMsg(std::move(fields));
}

QCoro::Task<std::optional<qint64>> MyStowbin::storePendingMsg(PendingMsgData fields) {
  co_return co_await tryLogged({QStringLiteral("[MyStowbin] storePendingMsg() error: ")},
                               std::nullopt, [&]() -> QCoro::Task<std::optional<qint64>> {
                                 if (!appSettings) throw std::runtime_error("no settings");
                                 // Asked before a serial is taken, so a box that is closed from
                                 // the start uses none up. Parked messages have no queue in
                                 // memory, so unlike in storeMsgOut() a closed box is a failure.
                                 if (!isOpen(pendingMsgBox))
                                   throw std::runtime_error("the pending box is not open");
                                 auto record = std::make_shared<PendingMsgData>(fields);
                                 // Overwrites whatever serial the given fields carried.
                                 record->serial =
                                     takeSerial(appSettings->pendingMsgSerial, pendingMsgBox);
                                 co_await _storeCounters();
                                 // The box may have closed during the await. The serial is then
                                 // used up, which leaves a gap in the numbers and no record.
                                 if (!isOpen(pendingMsgBox))
                                   throw std::runtime_error("the pending box is not open");
                                 pendingMsgBox->put(idKey(record->serial), record);
                                 co_return record->serial;
                               });
}

QCoro::Task<StoreResult> MyStowbin::deletePendingMsg(qint64 serial) {
  co_return tryLogged({QStringLiteral("[MyStowbin] deletePendingMsg() error: ")}, false,
                      [&]() -> StoreResult {
                        if (!isOpen(pendingMsgBox))
                          throw std::runtime_error("the pending box is not open");
                        // The answer is true whether or not the box held this serial; it says that
                        // the call went through, not that something was deleted.
                        pendingMsgBox->remove(idKey(serial));
                        return true;
                      });
}

namespace {

// The pending records of one channel (of every channel when none is given), in key order; a
// record that cannot be read is logged and passed over, so it does not hide the others.
QList<std::pair<stowbin::Key, std::shared_ptr<PendingMsgData>>> pendingOfChannel(
    stowbin::LazyBox<PendingMsgData>& box, std::optional<qint64> channelDbid, const char* op) {
  // Each record is read inside its own try, so one failure costs one entry. An error from keys()
  // itself is not caught here and reaches the caller.
  QList<std::pair<stowbin::Key, std::shared_ptr<PendingMsgData>>> out;
  for (const stowbin::Key& key : box.keys()) {
    try {
      auto record = box.get(key);
      // Null records are dropped here, so callers can use each result without checking.
      if (record && (!channelDbid || record->channelDbid == *channelDbid)) {
        out.append({key, record});
      }
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[MyStowbin] ") + QString::fromLatin1(op) +
                         QStringLiteral(" error: key ") +
                         QString::fromStdString(stowbin::keyToString(key)) + QStringLiteral(": ") +
                         what(e) + QStringLiteral("; skipped"));
    }
  }
  return out;
}

}  // namespace

QCoro::Task<QList<std::shared_ptr<PendingMsgData>>> MyStowbin::getAllPendingMsgs(
    qint64 channelDbid) {
  QList<std::shared_ptr<PendingMsgData>> out;
  try {
    if (isOpen(pendingMsgBox)) {
      for (auto& [key, record] :
           pendingOfChannel(*pendingMsgBox, channelDbid, "getAllPendingMsgs()")) {
        out.append(record);
      }
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] getAllPendingMsgs() error: ") + what(e));
    // After an error the caller gets an empty list and not a part of one that could pass for
    // complete.
    out.clear();
  }
  co_return out;
}

QCoro::Task<QList<std::shared_ptr<PendingMsgData>>> MyStowbin::getAllPendingMsgs() {
  QList<std::shared_ptr<PendingMsgData>> out;
  try {
    if (isOpen(pendingMsgBox)) {
      for (auto& [key, record] :
           pendingOfChannel(*pendingMsgBox, std::nullopt, "getAllPendingMsgs()")) {
        out.append(record);
      }
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] getAllPendingMsgs() error: ") + what(e));
    out.clear();
  }
  // Serials are handed out in rising order, so this gives the messages of all channels in the
  // order they were parked. The one-channel version returns the box's key order instead.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a->serial < b->serial; });
  co_return out;
}

QCoro::Task<int> MyStowbin::deletePendingMsgsForChannel(qint64 channelDbid) {
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] deletePendingMsgsForChannel() error: ")}, 0, [&]() -> int {
        // A closed box counts as nothing to delete here, while deletePendingMsg() treats it as an
        // error.
        if (!isOpen(pendingMsgBox)) return 0;
        // The matches are collected first and removed afterwards, so the box does not change while
        // its keys are walked. Records that cannot be read stay in the box and are not counted, as
        // their channel is unknown.
        const auto found =
            pendingOfChannel(*pendingMsgBox, channelDbid, "deletePendingMsgsForChannel()");
        for (const auto& entry : found) pendingMsgBox->remove(entry.first);
        return static_cast<int>(found.size());
      });
}

// ---- chat profiles

QCoro::Task<StoreResult> MyStowbin::saveChatProfile(std::shared_ptr<ChatProfileData> profile) {
  const auto log = Zlog::log();
  if (!isOpen(chatProfileBox)) {
    log->error(QStringLiteral("[MyStowbin] ERR: saveChatProfile() — box not open"));
    co_return false;
  }
  co_return tryLogged({QStringLiteral("[MyStowbin] ERR: saveChatProfile()\n")}, false,
                      [&]() -> StoreResult {
                        if (!profile) throw std::invalid_argument("no profile");
                        // Stamps the caller's own object, and that same object goes into the box.
                        // An updatedAt set by the caller is overwritten. Profiles are keyed by
                        // their text id, so saving one with a known id replaces it.
                        profile->updatedAt = QDateTime::currentMSecsSinceEpoch();
                        chatProfileBox->put(stowbin::Key(profile->id.toStdString()), profile);
                        log->debug(QStringLiteral("[MyStowbin] saveChatProfile: ") + profile->id +
                                   QStringLiteral(" \"") + profile->name + QLatin1Char('"'));
                        return true;
                      });
}

QCoro::Task<StoreResult> MyStowbin::deleteChatProfile(QString id) {
  const auto log = Zlog::log();
  co_return tryLogged(
      {QStringLiteral("[MyStowbin] ERR: deleteChatProfile()\n")}, false, [&]() -> StoreResult {
        if (!isOpen(chatProfileBox)) {
          log->error(QStringLiteral("[MyStowbin] ERR: deleteChatProfile() — box not open"));
          return false;
        }
        const stowbin::Key key(id.toStdString());
        // The profile has to be read before it can be removed, because isBuiltIn is part of the
        // record. A missing one counts as success, so deleting twice answers true both times.
        const auto profile = chatProfileBox->get(key);
        if (!profile) return true;  // nothing left to delete
        if (profile->isBuiltIn) {
          log->warning(
              QStringLiteral("[MyStowbin] deleteChatProfile: refused — built-in profile \"") + id +
              QStringLiteral("\" cannot be deleted"));
          return false;
        }
        chatProfileBox->remove(key);
        log->debug(QStringLiteral("[MyStowbin] deleteChatProfile: deleted \"") + id +
                   QLatin1Char('"'));
        return true;
      });
}

QList<std::shared_ptr<ChatProfileData>> MyStowbin::getAllChatProfiles() const {
  QList<std::shared_ptr<ChatProfileData>> out;
  if (!isOpen(chatProfileBox)) return out;
  try {
    for (const auto& p : chatProfileBox->values()) {
      if (p) out.append(p);
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: getAllChatProfiles()\n") + what(e));
    // Drops what was gathered so far, so a failed read gives an empty list.
    return {};
  }
  // QString's < compares code units, so "Zebra" comes before "apple". Profiles with equal names
  // keep the order the box returned them in.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a->name < b->name; });
  return out;
}

QList<std::shared_ptr<ChatProfileData>> MyStowbin::getUserChatProfiles() const {
  QList<std::shared_ptr<ChatProfileData>> out = getAllChatProfiles();
  // getAllChatProfiles() has already left out null entries, so p can be used directly.
  out.removeIf([](const auto& p) { return p->isBuiltIn; });
  return out;
}

// ---- share packages

struct MyStowbin::ImportUndo {
  // Set once a new pool has been stored, and null when the import joins a present pool or fails
  // before that point.
  std::shared_ptr<RelayPoolData> addedPool;
  // Holds the relays this import stored. Reused local relays are not listed, so taking the import
  // back leaves them in place.
  QList<qint64> addedRelays;
  QList<qint64> addedChannels;
  // A present pool the channels joined, and its channel list before.
  std::shared_ptr<RelayPoolData> presentPool;
  // A copy made before the first channel is appended, since the pool object itself is changed
  // during the import.
  QList<qint64> presentChannelIds;
};

QCoro::Task<SharePkgData> MyStowbin::_importPkg(SharePkgData pkg, ImportUndo& undo) {
  // A package that brings relayPoolState with pool data joins that pool; otherwise its own
  // relayPool is stored as a new one.
  std::shared_ptr<RelayPoolData> pool =
      pkg.relayPoolState ? pkg.relayPoolState->relayPoolData : nullptr;

  if (!pool) {
    pool = co_await addRelayPool(pkg.relayPool);
    if (!pool) throw std::runtime_error("addRelayPool answered none");
    // Each addition is noted in undo straight after it succeeds and before the next step that can
    // fail, so undo lists what has been stored at any point where an exception leaves this
    // function.
    undo.addedPool = pool;
    pkg.relayPool = pool;

    QList<std::shared_ptr<RelayData>> relays;
    for (const auto& relay : pkg.relays) {
      auto stored = co_await addRelay(relay);
      // The add functions log their error and answer null; the throw turns that into the end of
      // the whole import.
      if (!stored) throw std::runtime_error("addRelay answered none");
      undo.addedRelays.append(stored->dbid);
      // pool is the stored record and not the one from the package, so the new ids gather in the
      // live object. Its final state is put into the box after the channels.
      pool->relayDbIdList.append(stored->dbid);
      relays.append(stored);
    }
    // Reused local relays follow; their priority key is their priorityId, else their dbid.
    for (const auto& state : pkg.relayStates) {
      if (state && state->relayData) relays.append(state->relayData);
    }
    pkg.relays = relays;
    // Called once the list is complete, with the new relays first and the reused ones after them.
    pool->initRelayMode(relays);
  } else {
    // For a present pool the package's relays are not stored; the import only adds channels to it.
    undo.presentPool = pool;
    undo.presentChannelIds = pool->channelDbIdList;
  }

  QList<std::shared_ptr<ChannelData>> channels;
  for (const auto& channel : pkg.channels) {
    if (!channel) throw std::invalid_argument("the package holds an empty channel entry");
    // The first argument is the id, left alone because addChannel() assigns a new one; the second
    // ties the channel to the pool's local id, whatever the package held. Working on a copy leaves
    // the package's channel as it was.
    auto fresh = std::make_shared<ChannelData>(channel->copyWith(std::nullopt, pool->dbid));
    // The copy starts at 0, whatever value came with the package.
    fresh->maxSeenClock = 0;
    auto stored = co_await addChannel(fresh);
    if (!stored) throw std::runtime_error("addChannel answered none");
    undo.addedChannels.append(stored->dbid);
    pool->channelDbIdList.append(stored->dbid);
    channels.append(stored);
  }
  pkg.channels = channels;

  if (relayPoolDataMap) relayPoolDataMap->insert(pool->dbid, pool);
  if (isOpen(relayPoolBox)) {
    // Put again although addRelayPool() has already stored a new pool, because its relay and
    // channel lists were filled after that.
    relayPoolBox->put(idKey(pool->dbid), std::make_shared<RelayPoolData>(pool->copyWith()));
  }
  Zlog::log()->info(QStringLiteral("[MyStowbin] storeRelayPool()  key: ") +
                    QString::number(pool->dbid) + QStringLiteral("  name: ") +
                    peerTextForLog(pool->name));
  // Called without an argument, so it stores the cached settings. It reports failure as false, and
  // the throw makes that undo the import as well.
  if (!co_await storeAppSettings()) throw std::runtime_error("storeAppSettings failed");
  co_return pkg;
}

void MyStowbin::_undoImport(const ImportUndo& undo) {
  // Generic, so one lambda serves the three different box and cache types. It skips whichever of
  // the two is not there.
  const auto remove = [](auto& box, auto& cache, qint64 id) {
    if (cache) cache->remove(id);
    if (isOpen(box)) box->remove(idKey(id));
  };
  for (qint64 id : undo.addedChannels) {
    remove(channelBox, channelDataMap, id);
    // The kept configuration goes too, or it would stay behind for a channel that no longer
    // exists.
    _storedCcc.remove(id);
  }
  for (qint64 id : undo.addedRelays) remove(relayBox, relayDataMap, id);
  if (undo.addedPool) remove(relayPoolBox, relayPoolDataMap, undo.addedPool->dbid);
  // The saved list replaces the grown one in the same pool object, so whoever holds that pool sees
  // its former channels again.
  if (undo.presentPool) undo.presentPool->channelDbIdList = undo.presentChannelIds;
  // The counters stay where they are: an id once handed out is never handed out again.
  Zlog::log()->info(
      QStringLiteral("[MyStowbin] storePkgDataAll() took back what the import had added: pool ") +
      (undo.addedPool ? QString::number(undo.addedPool->dbid) : QStringLiteral("none")) +
      QStringLiteral(", relays ") + idsText(undo.addedRelays) + QStringLiteral(", channels ") +
      idsText(undo.addedChannels));
}

QCoro::Task<std::optional<SharePkgData>> MyStowbin::storePkgDataAll(SharePkgData pkg) {
  // Declared outside the try so that it outlives the exception; _importPkg() fills it through a
  // reference.
  ImportUndo undo;
  try {
    // The co_await has to be inside the try, because that is where an exception from the import's
    // task is thrown again.
    co_return co_await _importPkg(std::move(pkg), undo);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[MyStowbin] ERR: storePkgDataAll()\n") + what(e) +
                       QLatin1Char('\n'));
  }
  // A failed import leaves nothing the person did not accept.
  tryLogged({QStringLiteral("[MyStowbin] ERR: storePkgDataAll() undo\n")},
            [&] { _undoImport(undo); });
  co_return std::nullopt;
}

}  // namespace tzm
