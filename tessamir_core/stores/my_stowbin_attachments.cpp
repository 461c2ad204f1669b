/*
 * Keeps attachment records in one box per channel. Storing, loading, deleting and counting all get
 * their box from _getBox, which fills a map shared by the whole class, and the per-message calls
 * then address a record by its timestamp turned into text. Removal works on two levels: the cached
 * handle is closed and dropped first, then the box is deleted from disk by name. Disk failures
 * there are logged, while errors from the other box calls reach the awaiting caller.
 */
#include "tessamir_core/stores/my_stowbin_attachments.h"

#include <exception>
#include <stdexcept>

#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// 1700000000000 becomes the key "1700000000000". Two messages of one channel with the same
// millisecond therefore share one key.
stowbin::Key keyOf(qint64 timestampMs) {
  return stowbin::Key(std::to_string(timestampMs));
}

}  // namespace

MyStowbinAttachments::MyStowbinAttachments(stowbin::StowbinImpl& database) : _database(database) {}

std::shared_ptr<MyStowbinAttachments::AttachmentsBox> MyStowbinAttachments::_getBox(
    qint64 channelDbid, const QString& boxName) {
  if (!_attachmentsBoxes) _attachmentsBoxes.emplace();
  const auto it = _attachmentsBoxes->find(channelDbid);
  // A cached open box is returned without looking at boxName, so callers must pass the same name
  // for a channel every time.
  if (it != _attachmentsBoxes->end() && it->second->isOpen()) return it->second;
  // A box closed underneath (with the database's other boxes) is opened again.
  auto box = _database.openLazyBox<MsgDataAttachments>(boxName.toStdString());
  (*_attachmentsBoxes)[channelDbid] = box;
  Zlog::log()->debug(QStringLiteral("[ATTACH] Opened attachments box: ") + boxName +
                     QStringLiteral(" for channel: ") + QString::number(channelDbid));
  return box;
}

QCoro::Task<> MyStowbinAttachments::storeAttachments(
    qint64 channelDbid, QString boxName, qint64 timestampMs,
    std::shared_ptr<MsgDataAttachments> attachments) {
  // Checked before _getBox, so a null record opens no box.
  if (!attachments) throw std::invalid_argument("storeAttachments without a record");
  // Counted before the put, because the move leaves the pointer empty for the log line.
  const qsizetype count = attachments->count();
  _getBox(channelDbid, boxName)->put(keyOf(timestampMs), std::move(attachments));
  Zlog::log()->trace(
      QStringLiteral("[ATTACH] Stored %1 attachments for key: %2").arg(count).arg(timestampMs));
  co_return;
}

QCoro::Task<std::shared_ptr<MsgDataAttachments>> MyStowbinAttachments::loadAttachments(
    qint64 channelDbid, QString boxName, qint64 timestampMs) {
  co_return _getBox(channelDbid, boxName)->get(keyOf(timestampMs));
}

QCoro::Task<> MyStowbinAttachments::deleteAttachments(qint64 channelDbid, QString boxName,
                                                      qint64 timestampMs) {
  _getBox(channelDbid, boxName)->remove(keyOf(timestampMs));
  Zlog::log()->trace(QStringLiteral("[ATTACH] Deleted attachments for key: ") +
                     QString::number(timestampMs));
  co_return;
}

QCoro::Task<> MyStowbinAttachments::populateMsgAttachments(
    qint64 channelDbid, QString boxName, QList<std::shared_ptr<MsgDataUI>> messages) {
  for (const auto& message : messages) {
    auto record = co_await loadAttachments(channelDbid, boxName, message->timestampMs());
    // The message shares the loaded record. Entries of the list must not be null, as they are
    // dereferenced unchecked.
    if (record && !record->items.isEmpty()) message->attachments = std::move(record);
  }
}

QCoro::Task<qint64> MyStowbinAttachments::getEntryCount(qint64 channelDbid, QString boxName) {
  // Counts records, not attachments: a message with three attachments adds one.
  co_return static_cast<qint64>(_getBox(channelDbid, boxName)->length());
}

QCoro::Task<> MyStowbinAttachments::deleteChannelAttachmentStowbinBox(qint64 channelDbid,
                                                                      QString boxName) {
  if (_attachmentsBoxes) {
    const auto it = _attachmentsBoxes->find(channelDbid);
    if (it != _attachmentsBoxes->end()) {
      // An error from clear or close leaves the function here, so the cache entry stays and the
      // disk deletion is not reached.
      if (it->second->isOpen()) {
        it->second->clear();
        it->second->close();
      }
      _attachmentsBoxes->erase(it);
    }
  }
  tryLogged({QStringLiteral("[ATTACH] Failed to delete attachments box: ") + boxName +
                 QStringLiteral(" - "),
             LogLevel::warning},
            [&] {
              _database.deleteBoxFromDisk(boxName.toStdString());
              Zlog::log()->info(QStringLiteral("[ATTACH] Deleted attachments box: ") + boxName +
                                QStringLiteral(" for channel: ") + QString::number(channelDbid));
            });
  co_return;
}

QCoro::Task<> MyStowbinAttachments::closeAllAttachmentsBoxes() {
  if (!_attachmentsBoxes) co_return;
  for (const auto& [dbid, box] : *_attachmentsBoxes) {
    // The first close that throws ends the loop, leaving the later boxes open.
    if (box->isOpen()) box->close();
  }
}

QCoro::Task<> MyStowbinAttachments::deleteAllChannels(QSet<QString> boxNames) {
  // Holds the error so that the cache can be emptied before it is passed on. A failed close skips
  // the disk deletions below.
  std::exception_ptr failure;
  try {
    co_await closeAllAttachmentsBoxes();
    for (const QString& name : boxNames) {
      tryLogged({QStringLiteral("[ATTACH] Failed to delete attachments box: ") + name +
                     QStringLiteral(" - "),
                 LogLevel::warning},
                [&] {
                  _database.deleteBoxFromDisk(name.toStdString());
                  Zlog::log()->info(QStringLiteral("[ATTACH] Deleted attachments box: ") + name);
                });
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (_attachmentsBoxes) _attachmentsBoxes->clear();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tzm
