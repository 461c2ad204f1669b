// The lifecycle purge of MyStowbinMsgBoxManager. Tier 1 drops a whole archived box whose newest
// message has expired; Tier 2 walks a box in serial order and deletes expired messages, and with
// them the fresh-looking messages just before them (serial order is the truth about age). Two
// fresh messages in a row end a box's walk. A record whose time cannot be read is never deleted
// by the walk. A box is compacted at most once per walk, at its end (_compactionRule).

#include <QSet>
#include <algorithm>
#include <exception>
#include <variant>
#include <vector>

#include "tessamir_core/stores/msg_box_archive_scope.h"
#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// Totals of one purge; each message counts once in `scanned` and in `failed` however often it
// is asked for.
struct MyStowbinMsgBoxManager::PurgeCounts {
  // Sums both tiers: Tier 1 adds the length of a dropped box, Tier 2 adds one for each message it
  // removes.
  qint64 deleted = 0;
  qint64 failed = 0;
  // A subset of `deleted`: messages that read as fresh but went because an expired one followed
  // them. Tier 1 adds nothing here, as it reads only the newest message of a box it drops.
  qint64 outliers = 0;
  qint64 scanned = 0;
  // Serials already counted in `scanned`. The newest record of an archived box can be asked for
  // twice, by Tier 1 and then by the walk.
  QSet<qint64> asked;
  QSet<qint64> failedSerials;
};

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

std::vector<qint64> serialsOf(const MsgBox& box) {
  std::vector<qint64> serials;
  for (const stowbin::Key& key : box.keys()) {
    // Keys that hold no integer are skipped. The order of box.keys() is kept, and callers depend
    // on it being ascending: the walk reads it as age, and back() is taken as the newest message.
    if (const auto* serial = std::get_if<std::int64_t>(&key)) serials.push_back(*serial);
  }
  return serials;
}

// Equal to the cutoff counts as expired.
bool isExpired(const QDateTime& time, const QDateTime& cutoff) {
  // Both sides are compared as milliseconds since the epoch, so their time zones do not matter. A
  // message made 1 ms after the cutoff is fresh.
  return time.toMSecsSinceEpoch() <= cutoff.toMSecsSinceEpoch();
}

QString orNull(const std::optional<QString>& text) {
  return text.value_or(QStringLiteral("null"));
}

QString orNull(const std::optional<qint64>& number) {
  return number ? QString::number(*number) : QStringLiteral("null");
}

// The message's time, or none when it cannot be read. An invalid date-time is no time at all:
// deleting on it would lose a message whose age is unknown.
template <class Counts>
QCoro::Task<std::optional<QDateTime>> askTime(ExtractMessageTimestamp timestampOf,
                                              qint64 channelDbid,
                                              std::shared_ptr<MsgDataEnc> record,
                                              std::shared_ptr<Counts> counts) {
  // Only the counting is done once per serial; the time itself is asked for again on each call. An
  // archived box whose newest record is unreadable has that record asked for by both tiers, yet it
  // adds 1 to `scanned` and 1 to `failed`.
  if (!counts->asked.contains(record->serial)) {
    counts->asked.insert(record->serial);
    ++counts->scanned;
  }
  // `record` and `timestampOf` are held by value in this coroutine's frame, so the reference
  // passed here stays valid while the call is suspended, even if the message is deleted from the
  // box meanwhile.
  std::optional<QDateTime> time = co_await timestampOf(channelDbid, *record);
  if (time && !time->isValid()) time.reset();
  if (!time && !counts->failedSerials.contains(record->serial)) {
    counts->failedSerials.insert(record->serial);
    ++counts->failed;
  }
  co_return time;
}

// Deletes the listed keys the box still holds (a message deleted meanwhile is not counted
// twice); returns how many it deleted, in the order given.
std::vector<bool> deletePresent(MsgBox& box, const std::vector<qint64>& serials) {
  std::vector<stowbin::Key> present;
  std::vector<bool> deleted;
  for (qint64 serial : serials) {
    // The result has one flag per requested serial, at the same index, true where the box held it.
    // The caller relies on that position to tell the expired message from the outliers.
    const bool held = box.containsKey(stowbin::Key(serial));
    deleted.push_back(held);
    if (held) present.emplace_back(serial);
  }
  // The deletion comes before the flags are returned, so if it throws, the caller has counted none
  // of these messages.
  if (!present.empty()) box.deleteAll(present);
  return deleted;
}

}  // namespace

// Holds the box's compaction back while it lives; at its end, when no other holder is left, the
// rule is asked once with the box's last counts.
class MyStowbinMsgBoxManager::CompactionDeferral {
 public:
  CompactionDeferral(MyStowbinMsgBoxManager& manager, std::shared_ptr<MsgBox> box)
      : _deferred(manager._deferredCompactions),
        _log(manager._log),
        _box(std::move(box)),
        _name(_box->name()) {
    // Holders of the same box name share one entry, and its depth counts them. Only the holder
    // that brings it back to zero goes on to the compaction decision.
    ++(*_deferred)[_name].depth;
  }
  ~CompactionDeferral() {
    const auto it = _deferred->find(_name);
    if (it == _deferred->end() || --it->second.depth > 0) return;
    // Copied out first, because the erase below destroys the entry. Erasing before any of the
    // early exits means no stale deferral stays behind for this name.
    const auto asked = it->second.asked;
    _deferred->erase(it);
    // Nothing is compacted when no counts were recorded during the deferral, when the box was
    // closed meanwhile, or when the default strategy declines the recorded counts.
    if (!asked || !_box->isOpen() ||
        !stowbin::defaultCompactionStrategy(asked->first, asked->second)) {
      return;
    }
    // A destructor is noexcept by default, so an exception leaving it would end the process. A
    // failed compaction is therefore logged and dropped.
    try {
      _box->compact();
    } catch (const std::exception& e) {
      _log->warning(QStringLiteral("[MBM] compaction of %1 after the purge failed: %2")
                        .arg(QString::fromStdString(_name), errorText(e)));
    }
  }
  // A copy would lower the depth a second time for a single increment and end the deferral too
  // early.
  CompactionDeferral(const CompactionDeferral&) = delete;
  CompactionDeferral& operator=(const CompactionDeferral&) = delete;

 private:
  std::shared_ptr<std::map<std::string, DeferredCompaction>> _deferred;
  LoggerPtr _log;
  // Must stay declared before _name: members are initialised in declaration order, and _name is
  // read through _box after the constructor's argument has been moved from.
  std::shared_ptr<MsgBox> _box;
  std::string _name;
};

QCoro::Task<MyStowbinMsgBoxManager::ScanCounts> MyStowbinMsgBoxManager::_scanBox(
    qint64 channelDbid, std::shared_ptr<MsgBox> box, std::optional<QString> archiveName,
    std::vector<qint64> serials, QDateTime cutoff, ExtractMessageTimestamp timestampOf,
    std::shared_ptr<PurgeCounts> counts) {
  // Lives in the coroutine frame until the walk ends, whether by finishing, by the break or by an
  // exception, so each of these exits reaches the compaction decision.
  const CompactionDeferral deferral(*this, box);
  ScanCounts box_;
  std::vector<qint64> pendingFresh;
  for (qint64 serial : serials) {
    const auto record = box->get(stowbin::Key(serial));
    // `serials` was taken before the walk, and each wait for a time lets other work run, so a
    // listed message may be gone by now. Messages stored after the list was taken are not visited.
    if (!record) continue;
    const auto time = co_await askTime(timestampOf, channelDbid, record, counts);
    if (!time) {
      const QString where = archiveName
                                ? QStringLiteral("archived box %1 serial=").arg(*archiveName)
                                : QStringLiteral("active box serial=");
      _log->warning(QStringLiteral("[MBM] Tier 2: cannot extract timestamp from %1%2 "
                                   "(senderUuid=%3, senderCounter=%4) — skipping")
                        .arg(where)
                        .arg(serial)
                        .arg(orNull(record->senderUuid), orNull(record->senderCounter)));
      // This is the walk's own tally for its log line; askTime has already counted the record in
      // the purge totals. pendingFresh is left as it is, so an unreadable record does not protect
      // the fresh one before it: with fresh, unreadable, expired at serials 0, 1, 2, the walk
      // deletes 2 and 0 and keeps 1.
      ++box_.failed;
      continue;
    }
    if (!isExpired(*time, cutoff)) {
      pendingFresh.push_back(serial);
      // pendingFresh is emptied by each expired message, so two entries mean no expired one was
      // met between them. For fresh, expired, fresh, fresh, expired at serials 0 to 4, serials 1
      // and 0 are deleted, the walk stops at 3, and 4 is never asked for.
      if (pendingFresh.size() == 2) break;
      continue;
    }
    // The expired serial goes first, so index 0 is the expired message and any later index is an
    // outlier.
    std::vector<qint64> toDelete{serial};
    toDelete.insert(toDelete.end(), pendingFresh.begin(), pendingFresh.end());
    const std::vector<bool> deleted = deletePresent(*box, toDelete);
    for (std::size_t i = 0; i < deleted.size(); ++i) {
      if (!deleted[i]) continue;
      ++box_.deleted;
      ++counts->deleted;
      if (i > 0) {
        ++box_.outliers;
        ++counts->outliers;
      }
    }
    pendingFresh.clear();
  }
  co_return box_;
}

QCoro::Task<MsgPurgeResult> MyStowbinMsgBoxManager::purgeMessagesOlderThan(
    qint64 channelDbid, QDateTime cutoff, ExtractMessageTimestamp timestampOf) {
  const auto counts = std::make_shared<PurgeCounts>();
  // Reads the totals at the moment of the call, so an early return still reports what was deleted
  // up to then.
  const auto result = [&counts] {
    return MsgPurgeResult{counts->deleted, counts->failed, counts->outliers};
  };
  // A second purge of the channel would work on the same boxes and archive list at once.
  if (_purgesRunning.contains(channelDbid)) {
    // This return comes before the mark is set, so a refused purge cannot clear the mark of the
    // one still running. It reports all zeros.
    _log->warning(
        QStringLiteral("[MBM] purgeMessagesOlderThan channel=%1 already running").arg(channelDbid));
    co_return MsgPurgeResult{};
  }
  _purgesRunning.insert(channelDbid);
  // Removes the mark on every way out, including the early returns and exceptions. It refers to
  // the manager's own set, so the manager must outlive the purge.
  struct Running {
    QSet<qint64>& set;
    qint64 dbid;
    ~Running() { set.remove(dbid); }
  } running{_purgesRunning, channelDbid};

  try {
    const auto catalogue = co_await _catalogues.getOrCreateMsgBoxManagerData(channelDbid);
    // Stores meanwhile only append to the archive list, so this snapshot keeps naming the
    // boxes it named.
    const QStringList archives = catalogue->archives;
    QStringList removedArchives;
    // Asked again after waits and before the catalogue is changed, since the channel can be
    // cleared during any of them. Writing the old catalogue then would overwrite the new one.
    const auto channelCleared = [&] {
      if (_catalogues.isCurrent(catalogue)) return false;
      _log->warning(QStringLiteral("[MBM] purgeMessagesOlderThan channel=%1: the channel was "
                                   "cleared meanwhile, its new catalogue is left alone")
                        .arg(channelDbid));
      return true;
    };

    for (const QString& name : archives) {
      if (channelCleared()) co_return result();
      try {
        ArchiveScope scope(*this);
        const auto box = scope.open(name);
        const std::vector<qint64> serials = serialsOf(*box);
        // An empty box adds nothing to `deleted`. If nothing else is deleted either, the catalogue
        // is not stored by this purge, and the shortened list reaches storage with its next write.
        if (serials.empty()) {
          scope.release(name);
          _deleteArchiveFromDisk(name);
          removedArchives.append(name);
          continue;
        }

        // Tier 1: the newest record speaks for the whole box.
        if (const auto newest = box->get(stowbin::Key(serials.back()))) {
          const auto time = co_await askTime(timestampOf, channelDbid, newest, counts);
          if (!time) {
            _log->warning(QStringLiteral("[MBM] Tier 1: cannot decrypt newest message in "
                                         "archived box %1 (serial=%2) — falling through to "
                                         "Tier 2 scan")
                              .arg(name)
                              .arg(newest->serial));
          } else if (isExpired(*time, cutoff)) {
            // Taken before the box is released and its file deleted. The current length is used
            // rather than serials.size(), because messages may have been deleted during the wait
            // above.
            const auto n = static_cast<qint64>(box->length());
            scope.release(name);
            _deleteArchiveFromDisk(name);
            removedArchives.append(name);
            counts->deleted += n;
            _log->info(QStringLiteral("[MBM] Tier 1: bulk-deleted archived box %1 (%2 msgs)")
                           .arg(name)
                           .arg(n));
            continue;
          }
        }

        const ScanCounts scan =
            co_await _scanBox(channelDbid, box, name, serials, cutoff, timestampOf, counts);
        if (scan.outliers > 0) {
          _log->info(QStringLiteral("[MBM] Tier 2: archived box %1 — %2 timestamp outlier(s) "
                                    "deleted (fresh-by-timestamp but at-risk by serial "
                                    "position)")
                         .arg(name)
                         .arg(scan.outliers));
        }
        if (scan.failed > 0) {
          _log->warning(QStringLiteral("[MBM] Tier 2: archived box %1 — %2 deleted, %3 failed "
                                       "to decrypt")
                            .arg(name)
                            .arg(scan.deleted)
                            .arg(scan.failed));
        }
        // Reached when the walk, or deletions made during it, took the last message. One
        // unreadable record is enough to keep the box.
        if (box->isEmpty()) {
          scope.release(name);
          _deleteArchiveFromDisk(name);
          removedArchives.append(name);
        }
      } catch (const std::exception& e) {
        // A failure ends only this box's turn; the next archive is still tried, and deletions
        // already counted stay counted.
        _log->error(QStringLiteral("[MBM] Error processing archived box %1 for purge: %2")
                        .arg(name, errorText(e)));
      }
    }

    if (channelCleared()) co_return result();
    // Removal goes by name, not by index, because stores may have lengthened the live list since
    // the snapshot was taken.
    for (qsizetype i = removedArchives.size() - 1; i >= 0; --i) {
      catalogue->archives.removeOne(removedArchives[i]);
    }

    co_await tryLogged(
        {QStringLiteral("[MBM] Error processing active box for purge: "), LogLevel::error, _log},
        [&]() -> QCoro::Task<> {
          // The active box is looked up only now, so a box that became active while the archives
          // were being purged is the one walked.
          const auto active = _getActiveBox(channelDbid, catalogue->active);
          const ScanCounts scan = co_await _scanBox(
              channelDbid, active, std::nullopt, serialsOf(*active), cutoff, timestampOf, counts);
          if (scan.outliers > 0) {
            _log->info(QStringLiteral("[MBM] Tier 2: active box — %1 timestamp outlier(s) deleted "
                                      "(fresh-by-timestamp but at-risk by serial position)")
                           .arg(scan.outliers));
          }
          if (scan.failed > 0) {
            _log->warning(
                QStringLiteral("[MBM] Tier 2: active box — %1 deleted, %2 failed to decrypt")
                    .arg(scan.deleted)
                    .arg(scan.failed));
          }
        });

    if (channelCleared()) co_return result();
    if (counts->deleted > 0) {
      // Subtracts from the current total, which includes messages stored during the purge: 1001
      // messages, 3 stored meanwhile and 998 deleted leave 6. The clamp keeps the result from
      // going below zero.
      catalogue->totalMsgs =
          std::clamp<qint64>(catalogue->totalMsgs - counts->deleted, 0, catalogue->totalMsgs);
      co_await _catalogues.storeMsgBoxManagerData(catalogue);
    }

    _log->info(QStringLiteral("[MBM] purgeMessagesOlderThan channel=%1 cutoff=%2 — scanned=%3 "
                              "deleted=%4 outliers=%5 decryptFailed=%6")
                   .arg(channelDbid)
                   .arg(cutoff.toString(Qt::ISODateWithMs))
                   .arg(counts->scanned)
                   .arg(counts->deleted)
                   .arg(counts->outliers)
                   .arg(counts->failed));
    if (counts->outliers > 0) {
      _log->info(QStringLiteral("[MBM] %1 message(s) deleted as timestamp outliers "
                                "(fresh-by-timestamp but at-risk by serial position — serial "
                                "order is ground truth).")
                     .arg(counts->outliers));
    }
    if (counts->failed > 0) {
      _log->warning(QStringLiteral("[MBM] WARNING: %1 messages could not be decrypted for "
                                   "timestamp extraction in channel %2. These messages were "
                                   "skipped and NOT deleted. This may indicate missing ratchet "
                                   "metadata (senderUuid/senderCounter) or ratchet state "
                                   "corruption.")
                        .arg(counts->failed)
                        .arg(channelDbid));
    }
  } catch (const std::exception& e) {
    // Reached by failures outside a single box, such as loading or storing the catalogue. They are
    // logged, and the caller still gets the counts so far.
    _log->error(QStringLiteral("[MBM] Error purging messages for channel %1: %2")
                    .arg(channelDbid)
                    .arg(errorText(e)));
  }
  co_return result();
}

}  // namespace tzm
