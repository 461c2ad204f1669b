// The background worker's main store: the storage adapters of every record, the global boxes in
// the data directory, the caches the worker reads all the time, the id counters and the first-run
// import. One store per worker, on the worker's thread only.
//
// Operations never throw to their callers: a failure is logged "[MyStowbin] ERR: ..." and answered
// false / none / 0 / an empty list. Only init1 lets an error pass (a settings box or a global box
// that cannot be opened stops the start).
//
// The engine is synchronous, so no operation suspends between reading a counter and advancing it:
// overlapping adds and serial assignments never share an id.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "stowbin/stowbin.h"
#include "tessamir_core/ccc/ratchet_state_manager.h"
#include "tessamir_core/data/app_settings_data.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/chat_profile_data.h"
#include "tessamir_core/data/msg_records.h"
#include "tessamir_core/data/record_sealing.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/data/somebody_data.h"
#include "tessamir_core/data/user_settings_data.h"
#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/stores/attachment_file_manager.h"
#include "tessamir_core/stores/msg_box_catalogues.h"
#include "tessamir_core/stores/my_stowbin_attachments.h"
#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"
#include "tessamir_core/stores/my_stowbin_reactions.h"
#include "tessamir_core/stores/store_result.h"

namespace tzm {

class UserDataProtection;

struct MyStowbinOptions {
  // The box database; null: the process's Stowbin(). Must outlive the store. The adapters are
  // registered with it, so one database serves one store.
  stowbin::StowbinImpl* database = nullptr;
  // Keeps the data key; null: the user's keyring, else a user-only key file. Must outlive the
  // store: a reset removes the key through it.
  const UserDataProtection* protection = nullptr;
};

class MyStowbin {
 public:
  using ChannelMap = QMap<qint64, std::shared_ptr<ChannelData>>;
  using RelayMap = QMap<qint64, std::shared_ptr<RelayData>>;
  using RelayPoolMap = QMap<qint64, std::shared_ptr<RelayPoolData>>;
  using SomebodyMap = QMap<qint64, std::shared_ptr<SomebodyData>>;
  using MsgOutMap = QMap<qint64, QList<std::shared_ptr<MsgDataOutCache>>>;

  static constexpr const char* kSettingsBoxName = AppSettingsData::kSettingsBoxName;

  using Options = MyStowbinOptions;

  // Opens the data directory: adapters, boxes, settings, channels, relays, pools, the first-run
  // import on a new install and the built-in chat profiles.
  static QCoro::Task<std::shared_ptr<MyStowbin>> init1(QString path, Options options = {});
  // Members and the outgoing queue, once the worker has built its connection state.
  QCoro::Task<> init2();

  ~MyStowbin();
  MyStowbin(const MyStowbin&) = delete;
  MyStowbin& operator=(const MyStowbin&) = delete;

  // ---- boxes (absent until opened, and again once closed)
  std::shared_ptr<stowbin::LazyBox<AppSettingsData>> settingsBox;
  std::shared_ptr<stowbin::LazyBox<ChannelData>> channelBox;
  std::shared_ptr<stowbin::LazyBox<RelayPoolData>> relayPoolBox;
  std::shared_ptr<stowbin::LazyBox<RelayData>> relayBox;
  std::shared_ptr<stowbin::LazyBox<SomebodyData>> somebodyBox;
  std::shared_ptr<stowbin::LazyBox<UserSettingsData>> userSettingsBox;
  std::shared_ptr<stowbin::LazyBox<PendingMsgData>> pendingMsgBox;
  std::shared_ptr<stowbin::Box<MsgDataOutCache>> msgOutBox;
  std::shared_ptr<stowbin::Box<ChatProfileData>> chatProfileBox;

  // The message-box catalogue box lives with the catalogues: catalogues.msgBoxManagerDataBox.
  MsgBoxCatalogues catalogues;

  // ---- managers (created by init1)
  std::unique_ptr<MyStowbinMsgBoxManager> msgBoxManager;
  std::unique_ptr<MyStowbinReactions> reactionsManager;
  std::unique_ptr<MyStowbinAttachments> attachmentsManager;
  std::unique_ptr<AttachmentFileManager> attachmentFileManager;
  std::unique_ptr<RatchetStateManager> ratchetStateManager;

  // ---- caches (absent until loaded); the records in them are the store's objects, shared with
  // whoever reads them from there
  std::optional<ChannelMap> channelDataMap;
  std::optional<RelayMap> relayDataMap;
  std::optional<RelayPoolMap> relayPoolDataMap;
  std::optional<SomebodyMap> somebodyDataMap;
  std::optional<MsgOutMap> msgOutDataMap;  // per channel, in serial order

  std::shared_ptr<AppSettingsData> appSettings;
  std::shared_ptr<UserSettingsData> userSettings;
  bool isNewInstall = false;

  // The cache, or a new empty map while it is absent.
  ChannelMap channels() const { return channelDataMap.value_or(ChannelMap()); }
  RelayMap relays() const { return relayDataMap.value_or(RelayMap()); }
  RelayPoolMap relayPools() const { return relayPoolDataMap.value_or(RelayPoolMap()); }

  MsgBoxManagerDataMap msgBoxManagerDataMap() const { return catalogues.msgBoxManagerDataMap(); }

  stowbin::StowbinImpl& database() const { return _db; }
  const std::shared_ptr<RecordSealing>& sealing() const { return _sealing; }

  // ---- settings
  // The current settings when none are given.
  QCoro::Task<StoreResult> storeAppSettings(std::shared_ptr<AppSettingsData> settings = nullptr);
  QCoro::Task<StoreResult> storeUserSettings(std::shared_ptr<UserSettingsData> settings);

  // ---- channels, relays, pools, members: stored under their dbid. A failed write is logged
  // and answered false.
  QCoro::Task<StoreResult> storeChannel(std::shared_ptr<ChannelData> channel);
  QCoro::Task<StoreResult> storeRelay(std::shared_ptr<RelayData> relay);
  QCoro::Task<StoreResult> storeRelayPool(std::shared_ptr<RelayPoolData> pool);
  QCoro::Task<StoreResult> storeSomebody(std::shared_ptr<SomebodyData> member);

  // A copy carrying the next id of its counter, stored and cached; none on failure.
  QCoro::Task<std::shared_ptr<ChannelData>> addChannel(std::shared_ptr<ChannelData> channel);
  QCoro::Task<std::shared_ptr<RelayData>> addRelay(std::shared_ptr<RelayData> relay);
  QCoro::Task<std::shared_ptr<RelayPoolData>> addRelayPool(std::shared_ptr<RelayPoolData> pool);
  QCoro::Task<std::shared_ptr<SomebodyData>> addSomebody(std::shared_ptr<SomebodyData> member);

  // ---- outgoing messages no relay took yet
  QCoro::Task<> storeMsgOut(qint64 channelDbid, qint64 msgOptions, QByteArray data,
                            qint64 timestamp, qint64 senderCounter, QString senderUuid);
  QCoro::Task<> addMsgOutToQueue(std::shared_ptr<MsgDataOutCache> record);
  QCoro::Task<> deleteMsgOut(std::shared_ptr<MsgDataOutCache> record);
  QCoro::Task<int> deleteMsgOutForChannel(qint64 channelDbid);

  // ---- incoming messages parked at suspend
  QCoro::Task<> storePendingMsg(qint64 channelDbid, qint64 relayChanId, qint64 fromRelayUserId,
                                qint64 msgOptions, QByteArray data);
  // The record's fields under the next pending serial; that serial, or none on failure.
  QCoro::Task<std::optional<qint64>> storePendingMsg(PendingMsgData fields);
  QCoro::Task<QList<std::shared_ptr<PendingMsgData>>> getAllPendingMsgs(qint64 channelDbid);
  // Every channel's, in serial order (the order they were parked in).
  QCoro::Task<QList<std::shared_ptr<PendingMsgData>>> getAllPendingMsgs();
  QCoro::Task<StoreResult> deletePendingMsg(qint64 serial);
  QCoro::Task<int> deletePendingMsgsForChannel(qint64 channelDbid);

  // ---- chat profiles
  QCoro::Task<StoreResult> saveChatProfile(std::shared_ptr<ChatProfileData> profile);
  // False for a built-in profile (refused) as for a failed write; an unknown id is no failure.
  QCoro::Task<StoreResult> deleteChatProfile(QString id);
  // By name (code units); empty while the box is absent.
  QList<std::shared_ptr<ChatProfileData>> getAllChatProfiles() const;
  QList<std::shared_ptr<ChatProfileData>> getUserChatProfiles() const;

  // ---- message-box catalogues and pages
  QCoro::Task<> storeMsgBoxManagerData(std::shared_ptr<MsgBoxManagerData> catalogue) {
    return catalogues.storeMsgBoxManagerData(std::move(catalogue));
  }
  QCoro::Task<std::shared_ptr<MsgBoxManagerData>> getOrCreateMsgBoxManagerData(qint64 channelDbid) {
    return catalogues.getOrCreateMsgBoxManagerData(channelDbid);
  }
  QCoro::Task<MsgBoxManagerDataMap> loadMsgBoxManagerData() {
    return catalogues.loadMsgBoxManagerData();
  }
  // The first page of a chat: the newest 20 records. Both fail before init1 made the manager.
  QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> getChannelRecentMsgs(qint64 channelDbid);
  QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> getChannelPrevMsgs(qint64 channelDbid,
                                                                     qint64 limit);

  // ---- share packages
  // Imports the package; none on failure, and then nothing it added stays.
  QCoro::Task<std::optional<SharePkgData>> storePkgDataAll(SharePkgData pkg);

  // ---- closing, channel deletion and reset
  // Closes the global and per-channel boxes and forgets the global box handles; the caches stay.
  // A close that fails passes its error on and leaves the boxes after it open.
  QCoro::Task<> closeAllBoxes();
  void _nullStowbinBoxes();
  // Closes the box database (every box still open).
  QCoro::Task<> close();
  // The channel's record, its reaction, attachment and message boxes, its attachment files and
  // its outgoing and parked incoming messages. Logs and stops at the first error.
  QCoro::Task<> deleteChannel(qint64 channelDbid);
  // Deletes every box and attachment file of the data directory and the data key; the store
  // must not be used afterwards. Errors while collecting or closing pass on before anything is
  // deleted.
  QCoro::Task<> deleteAll();

  struct _DeleteAllInfo {
    QList<QString> msgBoxNames;
    QList<QString> reactionBoxNames;
    QList<QString> attachmentBoxNames;
  };
  QCoro::Task<_DeleteAllInfo> _collectDeleteAllInfo();
  QCoro::Task<> _deleteALL(_DeleteAllInfo info);
  // Never throws: a missing box is no error, any other failure a warning.
  void _safeDelete(const QString& boxName);

  // The rule the global boxes are compacted by (logs when it answers yes).
  static stowbin::CompactionStrategy compactionRule(QString boxName);

  // ---- start-up steps
  QCoro::Task<> _init1Boxes(QString path);
  QCoro::Task<> _loadSettingsStowbinBox();
  QCoro::Task<> _openStowbinBoxes();
  QCoro::Task<> _initLoadDataFromBoxes(QString path);
  QCoro::Task<> _loadUserSettings();
  QCoro::Task<ChannelMap> _loadAllChannels();
  QCoro::Task<RelayMap> _loadAllRelays();
  QCoro::Task<RelayPoolMap> _loadAllRelayPools();
  QCoro::Task<SomebodyMap> _loadAllSomebodyData();
  QCoro::Task<MsgOutMap> _loadMsgOutData();
  QCoro::Task<> _seedBuiltInChatProfiles();

 private:
  // Every channel's cipher configuration as stored. The cache holds the live records, which may
  // be changed in place, so storeChannel checks a change against these copies.
  QHash<qint64, std::shared_ptr<const CCCData>> _storedCcc;
  void _keepStoredCcc(const ChannelData& channel);
  // What the channel box gets: a copy with its own cipher configuration.
  static std::shared_ptr<ChannelData> _channelForBox(const ChannelData& channel);
  explicit MyStowbin(stowbin::StowbinImpl& database);

  template <class T>
  std::shared_ptr<stowbin::Box<T>> _openOrCreateBox(const QString& name, bool deleteOnError);
  template <class T>
  std::shared_ptr<stowbin::LazyBox<T>> _openOrCreateLazyBox(const QString& name);
  template <class T>
  QCoro::Task<QMap<qint64, std::shared_ptr<T>>> _loadAll(stowbin::LazyBox<T>* box, const char* op);

  // Writes again, sealed, the relays whose token was read in plain form.
  void _sealPlainRelays();
  // The same for channels whose uuid or invite codes were read in plain form.
  void _sealPlainChannels();
  // Raises a counter past the ids its box already holds; true when one moved.
  [[nodiscard]] bool _raiseCountersPastStoredKeys();
  // Raises the counters past the stored keys and stores the settings when they moved; a failed
  // store leaves them raised in memory, so no id is handed out twice while the program runs.
  QCoro::Task<> _storeRaisedCounters();
  // Stores the settings after a counter moved. A failed store costs nothing lasting: the next
  // open raises every counter past the keys stored under it.
  QCoro::Task<> _storeCounters();
  // The import's steps, throwing; `undo` collects what to take back when a later step fails.
  struct ImportUndo;
  QCoro::Task<SharePkgData> _importPkg(SharePkgData pkg, ImportUndo& undo);
  void _undoImport(const ImportUndo& undo);
  void _putRelay(const std::shared_ptr<RelayData>& relay);

  // Box files of the data directory that no name led to (records that could not be read).
  void _deleteStrayBoxes();

  stowbin::StowbinImpl& _db;
  std::shared_ptr<RecordSealing> _sealing;
  QString _dataDir;
  const UserDataProtection* _protection = nullptr;
};

}  // namespace tzm
