// Every channel's encrypted messages in a chain of lazy boxes: one active box receives new
// messages under ascending serials and is archived when it holds kMaxRecordsPerBox records;
// archived boxes keep older messages, oldest box first. The channel's catalogue
// (MsgBoxManagerData, through MsgBoxCatalogues) names the boxes and counts the messages; it is
// changed in place in the cache and stored as a copy.
//
// Only the active box of each channel stays open. Archived boxes are open while an operation
// reads them; an archived box that two operations read at once (the purge awaits the timestamp
// source while pages are read) is closed when the last of them ends.
//
// Pages run newest first. A recent window restarts the channel's cursor; older pages move it
// down from the oldest serial handed out.
//
// Used on the worker's thread only. Operations interleave only where the purge awaits its
// timestamp source; a store takes and raises its channel's next serial without suspending.
// Failures are logged and answered with null, false or an empty list (getPrevMsgsEnc passes
// its failure on).
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/extract_message_timestamp.h"
#include "tessamir_core/data/msg_records.h"
#include "tessamir_core/stores/msg_box_catalogues.h"
#include "tessamir_core/utilz/logger.h"

namespace tzm {

using MsgBox = stowbin::LazyBox<MsgDataEnc>;
using MsgPage = QList<std::shared_ptr<MsgDataEnc>>;

// The paging cursor of one channel: the serial of the oldest record handed out since the last
// recent window; none when that window was empty.
struct ChannelMsgsPagingState {
  std::optional<qint64> oldestSerial;
};

// What a lifecycle purge did: messages deleted (outliers included), messages whose timestamp
// could not be read (kept), and the deleted messages that were fresh by their timestamp but
// older by serial than an expired one.
struct MsgPurgeResult {
  qint64 deleted = 0;
  qint64 failed = 0;
  qint64 outliers = 0;
  bool operator==(const MsgPurgeResult&) const = default;
};

// One message to store, by named fields: relay dbid and relay sequence are both optional
// integers, so a call that names them cannot swap them.
//   storeMessage({.channelDbid = d, .data = bytes, .senderCounter = n, .senderUuid = u,
//                 .relayDbid = relay, .relaySequence = seq});
struct MsgBoxStoreFields {
  qint64 channelDbid = 0;
  QByteArray data;
  std::optional<qint64> senderCounter;
  std::optional<QString> senderUuid;
  std::optional<qint64> relayDbid;
  std::optional<qint64> relaySequence;
};

class MyStowbinMsgBoxManager {
 public:
  static constexpr qint64 kMaxRecordsPerBox = 1000;

  // `catalogues` and `database` must outlive the manager. The "[MBM]" lines go to `log`, by
  // default a logger that writes nothing.
  explicit MyStowbinMsgBoxManager(MsgBoxCatalogues& catalogues,
                                  stowbin::StowbinImpl& database = stowbin::Stowbin(),
                                  LoggerPtr log = nullptr);

  // The new record's serial; none when it could not be stored.
  QCoro::Task<std::optional<qint64>> storeMessage(
      qint64 channelDbid, QByteArray data, std::optional<qint64> senderCounter,
      std::optional<QString> senderUuid, std::optional<qint64> relayDbid = std::nullopt,
      std::optional<qint64> relaySequence = std::nullopt);
  QCoro::Task<std::optional<qint64>> storeMessage(MsgBoxStoreFields fields) {
    return storeMessage(fields.channelDbid, std::move(fields.data), fields.senderCounter,
                        std::move(fields.senderUuid), fields.relayDbid, fields.relaySequence);
  }
  // Messages of one channel under consecutive serials, in one write per box they fill (a batch
  // of incoming messages); their serials in order, none when they could not be stored.
  QCoro::Task<std::optional<QList<qint64>>> storeMessages(qint64 channelDbid,
                                                          QList<MsgBoxStoreFields> messages);
  QCoro::Task<bool> deleteMessage(qint64 channelDbid, qint64 serial);
  // The newest `count` records, newest first; restarts the channel's paging.
  QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> getRecentMsgsEnc(qint64 channelDbid,
                                                                   qint64 count);
  // The next older page, newest first.
  QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> getPrevMsgsEnc(qint64 channelDbid, qint64 count);
  // The newest `count` records, newest first; reads only the newest boxes that hold them.
  QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> getMsgsRangeEnc(qint64 channelDbid, qint64 count);
  void resetPagination(qint64 channelDbid);
  // Deletes every box of the channel and starts it over with a blank catalogue.
  QCoro::Task<bool> deleteOneChannelData(qint64 channelDbid);
  // Closes the open active boxes; paging states stay.
  QCoro::Task<> closeAllBoxes();

  // Deletes the channel's messages made at or before `cutoff`; serial order settles ages that
  // the timestamps contradict. Never fails.
  QCoro::Task<MsgPurgeResult> purgeMessagesOlderThan(qint64 channelDbid, QDateTime cutoff,
                                                     ExtractMessageTimestamp timestampOf);

  // The open active box of the channel under `boxName`, opening it first when needed.
  std::shared_ptr<MsgBox> _getActiveBox(qint64 channelDbid, const QString& boxName);
  // Archives the active box and opens (and keeps as active) its successor.
  QCoro::Task<std::shared_ptr<MsgBox>> _archiveActiveBox(
      std::shared_ptr<MsgBoxManagerData> catalogue);
  QCoro::Task<QList<std::shared_ptr<MsgDataEnc>>> _getPrevMsgsBySerialCursor(
      qint64 channelDbid, qint64 count, std::shared_ptr<MsgBoxManagerData> catalogue,
      qint64 startSerial);

  const std::map<qint64, std::shared_ptr<MsgBox>>& activeBoxes() const { return _activeBoxes; }
  [[nodiscard]] std::optional<ChannelMsgsPagingState> pagingState(qint64 channelDbid) const;

 private:
  class ArchiveScope;
  struct Located {
    std::shared_ptr<MsgBox> box;
    QString name;
  };
  struct PurgeCounts;
  struct ScanCounts {
    qint64 deleted = 0;
    qint64 failed = 0;
    qint64 outliers = 0;
  };

  // The rule a message box is opened with: the engine's default, except that while a purge
  // deletes from the box message by message it only notes the question, and the purge asks it
  // once when it is done with the box (the default rule alone rewrote the file again and again
  // as half of a box's keys went one by one).
  stowbin::CompactionStrategy _compactionRule(const std::string& boxName) const;
  struct DeferredCompaction {
    int depth = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> asked;  // (entries, deleted)
  };
  class CompactionDeferral;

  std::shared_ptr<MsgBox> _openArchive(const QString& name);
  void _releaseArchive(const QString& name);
  void _deleteArchiveFromDisk(const QString& name);
  // The box that holds `serial`, trying the box its position suggests first; none when no box
  // holds it. `firstGuess` receives the name of the box tried first.
  [[nodiscard]] std::optional<Located> _locate(qint64 serial, const MsgBoxManagerData& catalogue,
                                               const std::shared_ptr<MsgBox>& active,
                                               ArchiveScope& archives,
                                               QString* firstGuess = nullptr);
  QCoro::Task<ScanCounts> _scanBox(qint64 channelDbid, std::shared_ptr<MsgBox> box,
                                   std::optional<QString> archiveName, std::vector<qint64> keys,
                                   QDateTime cutoff, ExtractMessageTimestamp timestampOf,
                                   std::shared_ptr<PurgeCounts> counts);

  MsgBoxCatalogues& _catalogues;
  stowbin::StowbinImpl& _database;
  LoggerPtr _log;
  std::map<qint64, std::shared_ptr<MsgBox>> _activeBoxes;
  // The name each channel's active box was last opened under, as the catalogue gave it.
  std::map<qint64, QString> _activeBoxGivenNames;
  std::map<qint64, ChannelMsgsPagingState> _pagingStates;
  // Archived boxes open for running operations, by lower-cased name, with their user count.
  struct OpenArchive {
    std::shared_ptr<MsgBox> box;
    int users = 0;
  };
  std::map<QString, OpenArchive> _openArchives;
  QSet<qint64> _purgesRunning;
  // By lower-cased box name; shared with the rules of the open boxes.
  std::shared_ptr<std::map<std::string, DeferredCompaction>> _deferredCompactions =
      std::make_shared<std::map<std::string, DeferredCompaction>>();
};

}  // namespace tzm
