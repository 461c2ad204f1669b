// Opening the main store: adapters, the global boxes, the loads into the caches and the first run.
#include "tessamir_core/stores/my_stowbin.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "platform/user_data_protection.h"
#include "stowbin/stowbin.h"
#include "tessamir_core/asyncz/loop_yield.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/stores/beta1_data_gen.h"
#include "tessamir_core/stores/data_key_vault.h"
#include "tessamir_core/stores/my_stowbin_box_helpers.h"
#include "tessamir_core/stores/seed_config.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace store_detail;

namespace {

// The longest the start-up holds the worker's loop while it reads many records of one box.
constexpr std::chrono::milliseconds kStartSlice{10};

QString typeText(const std::type_info& type) {
  return QString::fromStdString(stowbin::elementTypeName(type));
}

}  // namespace

MyStowbin::MyStowbin(stowbin::StowbinImpl& database) : _db(database) {}

MyStowbin::~MyStowbin() = default;

// Tells the database when to rewrite a box file: at 8192 entries or more, live and deleted
// together, of which over a quarter are deleted. With 6000 live and 2192 deleted the total is 8192
// and the waste about 26.8%, so it compacts; with 6144 and 2048 the waste is exactly 25%, so it
// does not. The size test also keeps the division away from a total of zero. The name is captured
// by value because the rule outlives this call.
stowbin::CompactionStrategy MyStowbin::compactionRule(QString boxName) {
  return [boxName](std::int64_t entries, std::int64_t deletedEntries) {
    const std::int64_t totalSize = entries + deletedEntries;
    const std::int64_t usedSize = entries;
    if (totalSize < 8192) return false;
    const double waste = static_cast<double>(totalSize - usedSize) / static_cast<double>(totalSize);
    if (!(waste > 0.25)) return false;
    Zlog::log()->debug(
        QStringLiteral("[MyStowbin] Compacting ") + boxName + QStringLiteral(": totalSize=") +
        QString::number(totalSize) + QStringLiteral(", usedSize=") + QString::number(usedSize) +
        QStringLiteral(", waste=") + QString::number(waste * 100, 'f', 1) + QLatin1Char('%'));
    return true;
  };
}

// First start-up step. The order is fixed: the data key, the adapters that use it, the database
// folder, the boxes, then the attachment files. A failure that is not caught further down leaves
// through this coroutine, and the caller gets no store. The catalogue cache, the somebody records
// and the outgoing messages wait for init2().
QCoro::Task<std::shared_ptr<MyStowbin>> MyStowbin::init1(QString path, Options options) {
  stowbin::StowbinImpl& db = options.database ? *options.database : stowbin::Stowbin();
  std::shared_ptr<MyStowbin> store(new MyStowbin(db));
  store->isNewInstall = false;
  store->_dataDir = path;
  store->_protection = options.protection;
  Zlog::log()->debug(QStringLiteral("[MyStowbin] init()  path: ") + path);

  // The data key comes before any box: relays and ratchet states are sealed with it.
  std::unique_ptr<UserDataProtection> ownProtection;
  // The vault keeps only a reference, so a protection made here has to live in this coroutine's
  // frame until vault.open() has finished.
  if (!options.protection) ownProtection = std::make_unique<UserDataProtection>();
  const UserDataProtection& protection = options.protection ? *options.protection : *ownProtection;
  DataKeyVault vault(protection);
  store->_sealing = std::make_shared<RecordSealing>(co_await vault.open(path));

  // Another store of this process (a test's next worker) registered adapters with its own keys.
  db.unregisterExternalAdapters();
  // Must precede the opening of any box: records are read and written through these adapters,
  // which share the store's sealing object.
  registerRecordAdapters(db, store->_sealing);
  stowbin::StowbinImpl::unsafeContextWarningEnabled = false;
  db.init(path.toStdString());

  co_await store->_init1Boxes(path);
  store->attachmentFileManager =
      std::make_unique<AttachmentFileManager>(std::make_unique<CryptoIsolateManager>(), path);
  co_await store->attachmentFileManager->initialize();
  co_return store;
}

// The settings come first because they hold the file names of the other boxes. The managers come
// last: the ratchet manager needs a name from the loaded settings. The message-box manager is
// given the catalogues before their cache is loaded, which init2() does later.
QCoro::Task<> MyStowbin::_init1Boxes(QString path) {
  co_await _loadSettingsStowbinBox();
  co_await yieldToLoop();
  co_await _openStowbinBoxes();
  co_await yieldToLoop();
  co_await _initLoadDataFromBoxes(path);
  msgBoxManager = std::make_unique<MyStowbinMsgBoxManager>(catalogues, _db);
  reactionsManager = std::make_unique<MyStowbinReactions>(_db);
  attachmentsManager = std::make_unique<MyStowbinAttachments>(_db);
  ratchetStateManager =
      std::make_unique<RatchetStateManager>(appSettings->ratchetStateFilename, _sealing, _db);
}

// Opens a box and, when `deleteOnError` is set, answers a failure by deleting the file and
// starting an empty one, which loses its records. Without the flag the failure is passed on and
// the file stays as it was found. A failure while recreating is passed on in both cases.
template <class T>
std::shared_ptr<stowbin::Box<T>> MyStowbin::_openOrCreateBox(const QString& name,
                                                             bool deleteOnError) {
  const auto log = Zlog::log();
  const QString type = typeText(typeid(T));
  log->info(QStringLiteral("[MyStowbin] open box filename: ") + name +
            QStringLiteral("  for type: ") + type);
  try {
    auto box = _db.openBox<T>(name.toStdString(), compactionRule(name));
    if (box->isEmpty()) {
      log->warning(QStringLiteral("[MyStowbin] INFO: filename: ") + name +
                   QStringLiteral(" is empty for box ") + type);
    }
    return box;
  } catch (const std::exception& e) {
    log->error(QStringLiteral("[MyStowbin] ERR: openOrCreateBox()\n") + what(e) +
               QLatin1Char('\n'));
    if (!deleteOnError) throw;
  }
  log->warning(QStringLiteral("[MyStowbin] Deleting corrupt box and recreating: ") + name +
               QStringLiteral(" (") + type + QLatin1Char(')'));
  try {
    _db.deleteBoxFromDisk(name.toStdString());
    auto box = _db.openBox<T>(name.toStdString());
    log->info(QStringLiteral("[MyStowbin] Successfully recreated box: ") + name +
              QStringLiteral(" (") + type + QLatin1Char(')'));
    return box;
  } catch (const std::exception& e) {
    log->error(QStringLiteral("[MyStowbin] ERR: Failed to recreate box: ") + name +
               QStringLiteral(" (") + type + QStringLiteral(")\n") + what(e) + QLatin1Char('\n'));
    throw;
  }
}

// The lazy counterpart has no delete path: a box that cannot be opened, or whose keys cannot be
// listed, ends the start instead of losing its records. The log lists the keys without reading a
// value.
template <class T>
std::shared_ptr<stowbin::LazyBox<T>> MyStowbin::_openOrCreateLazyBox(const QString& name) {
  const auto log = Zlog::log();
  const QString type = typeText(typeid(T));
  log->info(QStringLiteral("[MyStowbin] open lazybox filename: ") + name +
            QStringLiteral("  for type: ") + type);
  try {
    auto box = _db.openLazyBox<T>(name.toStdString(), compactionRule(name));
    const auto keys = box->keys();
    QString keyText;
    for (const auto& key : keys) {
      keyText +=
          QLatin1Char('[') + QString::fromStdString(stowbin::keyToString(key)) + QLatin1Char(']');
    }
    log->debug(QStringLiteral("[MyStowbin]  key-len: ") + QString::number(keys.size()) +
               QStringLiteral("  keys: ") + keyText);
    if (keys.empty()) {
      log->warning(QStringLiteral("[MyStowbin] INFO: filename: ") + name +
                   QStringLiteral(" is empty for box ") + type);
    }
    return box;
  } catch (const std::exception& e) {
    log->error(QStringLiteral("[MyStowbin] ERR: openOrCreateStowbinBox()\n") + what(e) +
               QLatin1Char('\n'));
    throw;
  }
}

// Loads the one settings record, or creates it. Its absence is what marks a new installation and
// later triggers the seed. A read that throws is not caught here, so a damaged record is not
// mistaken for a first run.
QCoro::Task<> MyStowbin::_loadSettingsStowbinBox() {
  const auto log = Zlog::log();
  settingsBox = _openOrCreateLazyBox<AppSettingsData>(QString::fromLatin1(kSettingsBoxName));
  const stowbin::Key key{std::string(AppSettingsData::kSettingsKey)};
  appSettings = settingsBox->get(key);
  if (!appSettings) {
    log->warning(QStringLiteral("[MyStowbin] INFO: AppSettingsData is null, creating new one"));
    appSettings = std::make_shared<AppSettingsData>(
        AppSettingsData::blank(std::make_shared<MyselfData>(MyselfData::blank())));
    // The box gets an object of its own, since appSettings keeps changing in memory, for example
    // when an id counter is raised.
    settingsBox->put(key, std::make_shared<AppSettingsData>(*appSettings));
    isNewInstall = true;
  }
  log->info(QStringLiteral("[MyStowbin] _loadSettingsStowbinBox()  AppSettingsData: ") +
            appSettings->toString());
  co_return;
}

QCoro::Task<> MyStowbin::_openStowbinBoxes() {
  // This reference is used across every yield below, so appSettings must not be replaced while the
  // boxes are being opened.
  const AppSettingsData& s = *appSettings;
  // One box at a time, letting the worker's loop run in between (a probe must be answered
  // during a long start).
  userSettingsBox = _openOrCreateLazyBox<UserSettingsData>(s.userSettingsFilename);
  co_await yieldToLoop();
  channelBox = _openOrCreateLazyBox<ChannelData>(s.chanFilename);
  co_await yieldToLoop();
  relayPoolBox = _openOrCreateLazyBox<RelayPoolData>(s.relayPoolFilename);
  co_await yieldToLoop();
  relayBox = _openOrCreateLazyBox<RelayData>(s.relayFilename);
  co_await yieldToLoop();
  somebodyBox = _openOrCreateLazyBox<SomebodyData>(s.userFilename);
  co_await yieldToLoop();
  catalogues.msgBoxManagerDataBox = _openOrCreateLazyBox<MsgBoxManagerData>(s.msgMetadataFilename);
  co_await yieldToLoop();
  pendingMsgBox = _openOrCreateLazyBox<PendingMsgData>(s.pendingMsgsFilename);
  co_await yieldToLoop();
  // Of the two boxes opened this way, only the outgoing messages may be dropped and recreated; a
  // chat profile box that does not open ends the start.
  msgOutBox = _openOrCreateBox<MsgDataOutCache>(s.msgOutFilename, true);
  co_await yieldToLoop();
  chatProfileBox = _openOrCreateBox<ChatProfileData>(s.chatProfilesFilename, false);
  co_await yieldToLoop();
}

// Fills the first caches. Each sealing step follows its load because it takes the records from the
// loaded map. The counters are raised before the seed is stored, so that new ids do not fall on
// stored records.
QCoro::Task<> MyStowbin::_initLoadDataFromBoxes(QString path) {
  co_await _loadUserSettings();
  channelDataMap = co_await _loadAllChannels();
  _storedCcc.clear();
  for (const auto& channel : *channelDataMap) {
    if (channel) _keepStoredCcc(*channel);
  }
  co_await yieldToLoop();
  _sealPlainChannels();
  relayDataMap = co_await _loadAllRelays();
  co_await yieldToLoop();
  _sealPlainRelays();
  relayPoolDataMap = co_await _loadAllRelayPools();
  co_await _storeRaisedCounters();

  if (isNewInstall) {
    // The inner lambda is a coroutine that captures by reference; it has to be awaited within this
    // expression, while the lambda and `path` still exist. Without a seed configuration nothing is
    // stored.
    co_await tryLogged({QStringLiteral("[MyStowbin] ERR: _initLoadDataFromBoxes() Beta1 Seed\n")},
                       [&]() -> QCoro::Task<> {
                         if (const auto config = SeedConfig::load(path)) {
                           co_await storePkgDataAll(Beta1DataGen::getSeedDB(*config));
                         }
                       });
    // Cleared whether or not the seed was stored. The settings record is already in its box, so
    // the next start does not count as a new installation and does not seed again.
    isNewInstall = false;
  }
  co_await _seedBuiltInChatProfiles();
}

// A missing record and an unreadable one are handled differently: for a missing one a blank is
// created and written, while after a failure the blank stays in memory and nothing is written over
// the stored record.
QCoro::Task<> MyStowbin::_loadUserSettings() {
  const auto log = Zlog::log();
  try {
    const stowbin::Key key{std::string(UserSettingsData::kUserSettingsKey)};
    userSettings = userSettingsBox->get(key);
    if (!userSettings) {
      log->warning(
          QStringLiteral("[MyStowbin] INFO: loadUserSettings()  usd is null, creating new one"));
      userSettings = std::make_shared<UserSettingsData>(UserSettingsData::blank());
      userSettingsBox->put(key, std::make_shared<UserSettingsData>(userSettings->copyWith()));
      log->trace(QStringLiteral("[MyStowbin] loadUserSettings()  userSettings: ") +
                 userSettings->toString());
    }
  } catch (const std::exception& e) {
    log->error(QStringLiteral("[MyStowbin] ERR: loadUserSettings()...loading blank() as backup\n") +
               what(e));
    userSettings = std::make_shared<UserSettingsData>(UserSettingsData::blank());
  }
  log->trace(QStringLiteral("[MyStowbin] loadUserSettings()  userSettings: ") +
             userSettings->toString());
  co_return;
}

// Every key of the box; a key whose value is absent or cannot be read is logged and skipped, so
// one damaged record never hides the others.
template <class T>
QCoro::Task<QMap<qint64, std::shared_ptr<T>>> MyStowbin::_loadAll(stowbin::LazyBox<T>* box,
                                                                  const char* op) {
  QMap<qint64, std::shared_ptr<T>> map;
  // Without a box the caller gets an empty map, not an error.
  if (!box) co_return map;
  const auto log = Zlog::log();
  const QString err =
      QStringLiteral("[MyStowbin] ERR: ") + QString::fromLatin1(op) + QStringLiteral("()\n");
  std::vector<stowbin::Key> keys;
  try {
    keys = box->keys();
  } catch (const std::exception& e) {
    log->error(err + what(e));
    co_return map;
  }
  LoopSlice slice(kStartSlice);
  for (const stowbin::Key& key : keys) {
    // Hands control back to the worker's loop once the time slice is used up, so a long box does
    // not block it. Records can therefore change between two keys.
    co_await slice.yieldIfDue();
    const QString keyText = QString::fromStdString(stowbin::keyToString(key));
    const auto* id = std::get_if<std::int64_t>(&key);
    if (!id) {
      log->error(err + QStringLiteral("key ") + keyText +
                 QStringLiteral(" is not a number; skipped"));
      continue;
    }
    try {
      std::shared_ptr<T> record = box->get(key);
      if (!record) continue;
      // Decided at compile time: of the record types loaded here, these two are asked about a
      // sealed field, and the others need no unsealFailed().
      if constexpr (std::is_same_v<T, RelayData> || std::is_same_v<T, ChannelData>) {
        // The record is left out of the map but stays in its box, so its stored form is not lost,
        // and its key still counts when the id counters are checked.
        if (record->unsealFailed()) {
          log->error(err + QStringLiteral("key ") + keyText +
                     (std::is_same_v<T, RelayData> ? QStringLiteral(": its access token")
                                                   : QStringLiteral(": its uuid")) +
                     QStringLiteral(" does not open with this installation's data key; skipped"));
          continue;
        }
      }
      map.insert(*id, std::move(record));
    } catch (const std::exception& e) {
      log->error(err + QStringLiteral("key ") + keyText + QStringLiteral(": ") + what(e) +
                 QStringLiteral("; skipped"));
    }
  }
  co_return map;
}

QCoro::Task<MyStowbin::ChannelMap> MyStowbin::_loadAllChannels() {
  co_return co_await _loadAll(channelBox.get(), "_loadAllChannels");
}

QCoro::Task<MyStowbin::RelayMap> MyStowbin::_loadAllRelays() {
  co_return co_await _loadAll(relayBox.get(), "_loadAllRelays");
}

QCoro::Task<MyStowbin::RelayPoolMap> MyStowbin::_loadAllRelayPools() {
  co_return co_await _loadAll(relayPoolBox.get(), "_loadAllRelayPools");
}

QCoro::Task<MyStowbin::SomebodyMap> MyStowbin::_loadAllSomebodyData() {
  co_return co_await _loadAll(somebodyBox.get(), "_loadAllSomebodyData");
}

// Groups the waiting messages by channel. The map lives outside the logged block, so if a failure
// occurs during the loop, the records grouped before it are still returned.
QCoro::Task<MyStowbin::MsgOutMap> MyStowbin::_loadMsgOutData() {
  MsgOutMap map;
  if (!msgOutBox || !msgOutBox->isOpen()) co_return map;
  tryLogged({QStringLiteral("[MyStowbin] _loadMsgOutData()  error: ")}, [&] {
    for (const auto& record : msgOutBox->values()) {
      if (record) map[record->channelDbid].append(record);
    }
  });
  co_return map;
}

// Second start-up step, to be run once init1() has opened the boxes. From here on the catalogues
// are served from the cache; before, each look-up reads the box.
QCoro::Task<> MyStowbin::init2() {
  catalogues.setMsgBoxManagerDataMap(co_await loadMsgBoxManagerData());
  co_await yieldToLoop();
  somebodyDataMap = co_await _loadAllSomebodyData();
  co_await yieldToLoop();
  msgOutDataMap = co_await _loadMsgOutData();
  // Compares the counters with the stored keys once more; when they are already past them, nothing
  // is written.
  co_await _storeRaisedCounters();
}

QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> MyStowbin::getChannelRecentMsgs(
    qint64 channelDbid) {
  // The manager is created at the end of _init1Boxes(), so a call before that is an error in the
  // order of calls.
  if (!msgBoxManager) throw std::logic_error("the message-box manager is not created yet");
  co_return co_await msgBoxManager->getRecentMsgsEnc(channelDbid, 20);
}

// Goes on towards older messages from where getChannelRecentMsgs() or the previous call stopped,
// at most `limit` at a time.
QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> MyStowbin::getChannelPrevMsgs(qint64 channelDbid,
                                                                              qint64 limit) {
  if (!msgBoxManager) throw std::logic_error("the message-box manager is not created yet");
  co_return co_await msgBoxManager->getPrevMsgsEnc(channelDbid, limit);
}

// Runs at each start, not just the first. A stored profile under a built-in id is kept as it is,
// including a changed one, while a built-in profile missing from the box is written again. A
// failure ends the loop, and the remaining profiles get their turn at the next start.
QCoro::Task<> MyStowbin::_seedBuiltInChatProfiles() {
  if (!chatProfileBox || !chatProfileBox->isOpen()) co_return;
  tryLogged({QStringLiteral("[MyStowbin] ERR: _seedBuiltInChatProfiles()\n")}, [&] {
    for (const auto& profile : ChatProfileDefaults::allBuiltIn()) {
      const stowbin::Key key{profile->id.toStdString()};
      if (chatProfileBox->containsKey(key)) continue;
      chatProfileBox->put(key, profile);
      Zlog::log()->debug(QStringLiteral("[MyStowbin] seeded built-in chat profile: ") +
                         profile->id);
    }
  });
}

void MyStowbin::_sealPlainRelays() {
  // Tokens written before sealing existed: sealed now rather than at each relay's next change,
  // and the box compacted, so no plain token stays in the file.
  for (const QString& owner : _sealing->plainOwners(RelayData::kTypeId)) {
    bool ok = false;
    const qint64 id = owner.toLongLong(&ok);
    const auto relay = ok && relayDataMap ? relayDataMap->value(id) : nullptr;
    // Skips an owner whose text is not a number as well as a relay that did not make it into the
    // loaded map.
    if (!relay) continue;
    tryLogged({QStringLiteral("[MyStowbin] ERR: sealing relay ") + owner + QLatin1Char('\n')}, [&] {
      _putRelay(relay);
      Zlog::log()->info(QStringLiteral("[MyStowbin] sealed the access token of relay ") + owner);
    });
  }
}

void MyStowbin::_sealPlainChannels() {
  // Uuids and invite codes written before they were sealed: sealed now, and the box compacted,
  // so neither stays in the file.
  if (!isOpen(channelBox) || !channelDataMap) return;
  // The sealing object names the owners as text, so each is turned back into a channel dbid before
  // the look-up.
  for (const QString& owner : _sealing->plainOwners(ChannelData::kTypeId)) {
    bool ok = false;
    const qint64 id = owner.toLongLong(&ok);
    const auto channel = ok ? channelDataMap->value(id) : nullptr;
    if (!channel) continue;
    tryLogged(
        {QStringLiteral("[MyStowbin] ERR: sealing channel ") + owner + QLatin1Char('\n')}, [&] {
          // Nothing in the record changes; writing it again is what seals it, because the adapter
          // seals on every write. A failure is logged for this channel and the others still get
          // their turn.
          channelBox->put(idKey(id), std::make_shared<ChannelData>(channel->copyWith()));
          Zlog::log()->info(
              QStringLiteral("[MyStowbin] sealed the uuid and invite codes of channel ") + owner);
        });
  }
  // Both notes are taken: a channel written sealed has its invites written sealed too.
  const bool invitesDue = _sealing->takeCompactionDue(ChannelShareInviteData::kTypeId);
  // The invites' note was taken into a variable beforehand because || skips its right side once
  // the left is true, which would leave a second call here unmade.
  if (_sealing->takeCompactionDue(ChannelData::kTypeId) || invitesDue) {
    tryLogged({QStringLiteral("[MyStowbin] ERR: compacting the channel box\n")},
              [&] { channelBox->compact(); });
  }
}

// Writes the settings only when a counter has moved, so an ordinary start costs no extra write.
QCoro::Task<> MyStowbin::_storeRaisedCounters() {
  if (_raiseCountersPastStoredKeys()) co_await _storeCounters();
}

QCoro::Task<> MyStowbin::_storeCounters() {
  // A failed write does not stop the start: the raised values hold for this run, and the next
  // start works them out again from the stored keys.
  if (!co_await storeAppSettings()) {
    Zlog::log()->warning(QStringLiteral("[MyStowbin] id counters held in memory only"));
  }
}

// Each counter must lie above the highest integer key of its box, or a new record could overwrite
// a stored one. Settings that are older than the boxes can break this. With a highest key of 7, a
// counter of 5 or 7 moves to 8, and a counter of 8 stays. Returns true when at least one moved, so
// that the caller stores the settings.
bool MyStowbin::_raiseCountersPastStoredKeys() {
  if (!appSettings) return false;
  struct Counter {
    // A reference into appSettings: assigning through it changes the settings themselves, even
    // though the table is const.
    qint64& value;
    const stowbin::BoxBase* box;
    const char* name;
  };
  AppSettingsData& s = *appSettings;
  const Counter counters[] = {
      {s.channelDbid, channelBox.get(), "channelDbid"},
      {s.relayDbid, relayBox.get(), "relayDbid"},
      {s.relayPoolDbid, relayPoolBox.get(), "relayPoolDbid"},
      {s.userDbid, somebodyBox.get(), "userDbid"},
      {s.msgOutSerial, msgOutBox.get(), "msgOutSerial"},
      {s.pendingMsgSerial, pendingMsgBox.get(), "pendingMsgSerial"},
  };
  bool moved = false;
  for (const Counter& c : counters) {
    // Taken from the box and not from the loaded maps, so that records skipped at the load keep
    // their ids reserved.
    const qint64 highest = highestIntKey(c.box);
    if (c.value > highest) continue;
    Zlog::log()->warning(QStringLiteral("[MyStowbin] WARN: counter ") +
                         QString::fromLatin1(c.name) + QStringLiteral(" was ") +
                         QString::number(c.value) + QStringLiteral(", not past the stored id ") +
                         QString::number(highest) + QStringLiteral("; moved to ") +
                         QString::number(highest + 1));
    c.value = highest + 1;
    moved = true;
  }
  return moved;
}

}  // namespace tzm
