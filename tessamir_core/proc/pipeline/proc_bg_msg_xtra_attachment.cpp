// Kind 23: an attachment notification from a member, and the pull of its files.
//
// Everything in a notification comes from a peer. Its ids become file names and its sizes
// decide how the transfer's bytes are cut into files, so all of them are checked before the
// first byte is written: one bad id, size or count drops the whole notification and nothing
// stays on disk or in the box. The pull streams the chunks into the files as they arrive
// (memory stays about one chunk, whatever the transfer's size), and a file takes its real name
// only once all its bytes are in.
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/bloc/attachment_transfer_models.h"
#include "tessamir_core/data/attachment_wire_data.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_actions_abstract.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// What one notification may announce. The picker sends at most 10 files and 100 MiB; an export
// mode can make two outputs of one file and the cipher chain pads each: the caps leave room for
// that and no more.
constexpr qsizetype kMaxIncomingAttachments = 32;
constexpr qint64 kMaxIncomingBytes = 256LL * 1024 * 1024;

// The bytes of the item in the transfer: its encrypted length, else its plain one.
qint64 transferSizeOf(const AttachmentMeta& item) {
  return item.encryptedSizeBytes.value_or(item.sizeBytes);
}

// Why the notification must not be used; none when every id, size and count may be. The text
// names positions only: ids and names are the peer's.
std::optional<QString> refusalOf(const AttachmentWireData& wire, const AttachmentFileManager& files,
                                 qint64 channelDbid) {
  const QList<std::shared_ptr<AttachmentMeta>>& items = wire.attachments.items;
  if (items.isEmpty()) return QStringLiteral("no attachments");
  if (items.size() > kMaxIncomingAttachments) {
    return QStringLiteral("%1 attachments, more than %2")
        .arg(items.size())
        .arg(kMaxIncomingAttachments);
  }
  QSet<QString> ids;
  QSet<QString> thumbIds;
  qint64 total = 0;
  // Each id must be of the generated form, used once, and new to the channel folder: a peer
  // must not overwrite a file that is stored already.
  const auto badId = [&](const QString& id) {
    if (!Cuid::isGeneratedId(id) || ids.contains(id)) return true;
    ids.insert(id);
    const QFileInfo onDisk(files.getFilePath(channelDbid, id));
    return onDisk.exists() || onDisk.isSymLink();
  };
  for (qsizetype i = 0; i < items.size(); ++i) {
    const AttachmentMeta& item = *items[i];
    const QString at = QStringLiteral(" of attachment %1").arg(i);
    if (badId(item.fileCuid)) return QStringLiteral("bad file id") + at;
    if (item.thumbCuid) {
      if (badId(*item.thumbCuid)) return QStringLiteral("bad thumbnail id") + at;
      thumbIds.insert(*item.thumbCuid);
    }
    if (item.sizeBytes < 0 || item.encryptedSizeBytes.value_or(0) < 0 ||
        item.thumbSizeBytes.value_or(0) < 0) {
      return QStringLiteral("negative size") + at;
    }
    // Each size is below the cap before it is added, so the sum cannot overflow.
    const qint64 size = transferSizeOf(item);
    if (size > kMaxIncomingBytes || total + size > kMaxIncomingBytes) {
      return QStringLiteral("more than %1 bytes up to attachment %2").arg(kMaxIncomingBytes).arg(i);
    }
    total += size;
  }
  for (const auto& [name, bytes] : wire.thumbnails) {
    Q_UNUSED(bytes);
    if (!thumbIds.contains(name)) return QStringLiteral("a thumbnail no attachment names");
  }
  return std::nullopt;
}

// The files of one pull, cut from the transfer's bytes as they arrive: each item takes its
// size in the metadata's order; bytes past the last item are dropped. The bytes come in the
// pieces they were received in (often a few KiB) and go to disk in pieces of the file
// manager's write size.
class IncomingFiles {
 public:
  IncomingFiles(AttachmentFileManager& files, qint64 channelDbid,
                const QList<std::shared_ptr<AttachmentMeta>>& items)
      : _files(files), _channelDbid(channelDbid) {
    qint64 offset = 0;
    for (const auto& item : items) {
      _targets.push_back({item->fileCuid, offset, transferSizeOf(*item), nullptr});
      offset += transferSizeOf(*item);
    }
    _pending.reserve(kPieceBytes);
  }

  void append(QByteArrayView data) {
    while (!data.isEmpty() && _current < _targets.size()) {
      Target& target = _targets[_current];
      const qint64 room = target.offset + target.size - _received;
      if (room <= 0) {
        _writePending();
        ++_current;
        continue;
      }
      const qsizetype take = static_cast<qsizetype>(
          std::min<qint64>({room, data.size(), kPieceBytes - _pendingSize()}));
      _pending.insert(_pending.end(), data.begin(), data.begin() + take);
      data = data.sliced(take);
      _received += take;
      if (_pendingSize() == kPieceBytes) _writePending();
    }
    _received += data.size();  // past the last item
  }

  qint64 received() const { return _received; }
  qint64 offsetOf(qsizetype i) const { return _targets[i].offset; }
  bool complete(qsizetype i) const { return _received >= _targets[i].offset + _targets[i].size; }
  // Puts a complete file in place under its id.
  void commit(qsizetype i) {
    if (static_cast<std::size_t>(i) == _current) _writePending();
    _fileOf(_targets[i]).commit();
  }

 private:
  struct Target {
    QString id;
    qint64 offset;
    qint64 size;
    std::unique_ptr<AttachmentFileManager::IncomingFile> file;
  };
  AttachmentFileManager::IncomingFile& _fileOf(Target& target) {
    if (!target.file) target.file = _files.openIncomingFile(_channelDbid, target.id);
    return *target.file;
  }

  static constexpr qsizetype kPieceBytes = AttachmentFileManager::kWritePieceBytes;
  qsizetype _pendingSize() const { return static_cast<qsizetype>(_pending.size()); }
  // The current target's bytes not yet written.
  void _writePending() {
    if (_pending.empty()) return;
    _fileOf(_targets[_current]).append(QByteArrayView(_pending.data(), _pendingSize()));
    _pending.clear();
  }

  AttachmentFileManager& _files;
  const qint64 _channelDbid;
  std::vector<Target> _targets;
  std::size_t _current = 0;
  qint64 _received = 0;
  std::vector<char> _pending;  // of the current target
};

void setStatus(MsgDataAttachments& list, AttachmentStatus status) {
  for (const auto& item : list.items) item->status = static_cast<qint64>(status);
}

}  // namespace

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processAttachmentMessage(InMsgData job,
                                                                           MsgData msg) {
  constexpr auto shown = MsgXtraProcessResult::send_ui;
  const auto log = Zlog::log();
  if (!msg.attachmentData || msg.attachmentData->isEmpty()) {
    log->warning(QStringLiteral("[ATTACH-RX] No attachment data in message"));
    co_return shown;
  }
  QString failure;
  AttachmentFileManager* files = nullptr;
  qint64 channelDbid = -1;
  QStringList written;  // thumbnails on disk, removed again when a later step fails
  try {
    ProcBgActionsAbstract& actions = ProcBgActionsAbstract::instance();
    const auto channel = job.channelState ? job.channelState->channelData : nullptr;
    if (!channel) throw std::invalid_argument("message without a channel");
    channelDbid = channel->dbid;
    MyStowbin& store = actions.store();
    files = store.attachmentFileManager.get();
    if (!files || !store.attachmentsManager) {
      throw std::logic_error("the store has no attachment managers");
    }

    const QByteArray bytes = *msg.attachmentData;
    AttachmentWireResult parsed = AttachmentWireData::fromBytes(bytes);
    if (const auto* error = std::get_if<AttachmentWireError>(&parsed)) {
      log->warning(QStringLiteral("[ATTACH-RX] Dropped notification: ") + error->toString());
      co_return shown;
    }
    AttachmentWireData wire = std::get<AttachmentWireData>(std::move(parsed));
    log->info(QStringLiteral("[ATTACH-RX] Processing notification: %1 attachments")
                  .arg(wire.attachments.count()));

    const qint64 key = msg.timestampMs;
    const QString boxName = channel->attachmentsBoxCuid.value_or(QString());
    std::optional<QString> refusal;
    if (boxName.isEmpty()) {
      refusal = QStringLiteral("channel not configured for attachments");
    } else {
      refusal = refusalOf(wire, *files, channelDbid);
    }
    // A message's list is never replaced by another's.
    if (!refusal && co_await store.attachmentsManager->loadAttachments(channelDbid, boxName, key)) {
      refusal = QStringLiteral("key already holds attachments");
    }
    if (refusal) {
      log->warning(QStringLiteral("[ATTACH-RX] Dropped notification: ") + *refusal);
      co_return shown;
    }

    for (const auto& [name, thumbnail] : wire.thumbnails) {
      co_await files->writeEncryptedFile(channelDbid, name, thumbnail);
      written.append(name);
      log->debug(QStringLiteral("[ATTACH-RX] Wrote thumbnail: %1 (%2 bytes)")
                     .arg(name)
                     .arg(thumbnail.size()));
    }
    auto list = std::make_shared<MsgDataAttachments>(wire.attachments);
    setStatus(*list, AttachmentStatus::pending);
    co_await store.attachmentsManager->storeAttachments(channelDbid, boxName, key, list);
    written.clear();  // the stored list names them now; a deletion takes them

    UIAttachmentReceivedCmd received;
    received.channel = channelDbid;
    received.key = key;
    received.count = list->count();
    actions.pushes().sendUIAttachmentReceivedCmd(received);
    log->info(QStringLiteral("[ATTACH-RX] Notification processed: %1 attachments, key=%2")
                  .arg(list->count())
                  .arg(key));

    const QString transferId = msg.content2.value_or(QString());
    if (transferId.isEmpty()) {
      log->warning(QStringLiteral("[ATTACH-RX] No transferId in message, cannot pull file data"));
      co_return shown;
    }
    log->trace(QStringLiteral("[ATTACH-RX] transferId=%1 sourceRelay=%2 dbid=%3")
                   .arg(relayTransferId(transferId), job.relayName)
                   .arg(job.relayDbid));
    // The relay's cap: the files, the thumbnails and metadata the first chunk carries (both
    // inside the notification), each with the download's margins.
    const qint64 fileBytes = list->totalEncryptedBytes();
    const qint64 chunks =
        std::max<qint64>(1, (fileBytes + kAttachmentChunkBytes - 1) / kAttachmentChunkBytes);
    const AttachmentDownloadBounds bounds =
        AttachmentDownloadBounds::forAnnounced(fileBytes + bytes.size(), chunks);
    startGuarded(
        _pullAttachmentFiles(channelDbid, boxName, key, transferId, list, job.relayDbid, bounds),
        [](std::exception_ptr e) {
          Zlog::log()->error(QStringLiteral("[ATTACH-PULL] Error pulling attachment files: ") +
                             errorText(e));
        });
    co_return shown;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log->error(QStringLiteral("[ATTACH-RX] Error processing attachment message: ") + failure);
  for (const QString& name : written) co_await files->deleteThumbnail(channelDbid, name);
  co_return shown;
}

QCoro::Task<> ProcBgMsgXtra::_pullAttachmentFiles(qint64 channelDbid, QString boxName, qint64 key,
                                                  QString transferId,
                                                  std::shared_ptr<MsgDataAttachments> attachments,
                                                  qint64 relayDbid,
                                                  AttachmentDownloadBounds bounds) {
  const auto log = Zlog::log();
  const QString shownId = relayTransferId(transferId);
  QString failure;
  try {
    ProcBgActionsAbstract& actions = ProcBgActionsAbstract::instance();
    // Held for the whole pull: the worker may let go of them meanwhile.
    const std::shared_ptr<MyStowbin> store = actions.myStowbin;
    const std::shared_ptr<ConnState> connState = actions.connState;
    const ProcBgPushes pushes = actions.pushes();
    log->info(QStringLiteral("[ATTACH-PULL] Starting file pull: transferId=%1, %2 files")
                  .arg(shownId)
                  .arg(attachments->count()));
    const AttachmentTransferCancelToken token = actions._getCancelToken(transferId);
    const qint64 expected = attachments->totalEncryptedBytes();

    setStatus(*attachments, AttachmentStatus::transferring);
    co_await store->attachmentsManager->storeAttachments(channelDbid, boxName, key, attachments);

    IncomingFiles incoming(*store->attachmentFileManager, channelDbid, attachments->items);
    qint64 chunks = 0;
    co_await connState->getAttachmentChunks(
        channelDbid, transferId, token,
        [&](qint64 bytesDone) {
          pushes.sendUIAttachmentProgressCmd(UIAttachmentProgressCmd(
              bytesDone, channelDbid, transferId, QStringLiteral("Receiving..."), 1, expected,
              transferId, true));
        },
        relayDbid, bounds,
        [&](std::span<const QByteArrayView> pieces) {
          for (const QByteArrayView piece : pieces) incoming.append(piece);
          ++chunks;
        });
    if (token.isCancelled()) {
      log->warning(QStringLiteral("[ATTACH-PULL] Transfer cancelled: transferId=") + shownId);
      co_return;
    }
    if (chunks == 0) {
      log->warning(QStringLiteral("[ATTACH-PULL] No chunks received for transferId=") + shownId);
      co_return;
    }
    log->info(QStringLiteral("[ATTACH-PULL] Received %1 chunks, %2 MB total")
                  .arg(chunks)
                  .arg(static_cast<double>(incoming.received()) / 1024 / 1024, 0, 'f', 2));

    for (qsizetype i = 0; i < attachments->items.size(); ++i) {
      AttachmentMeta& item = *attachments->items[i];
      if (!incoming.complete(i)) {
        log->error(QStringLiteral("[ATTACH-PULL] Insufficient data for file %1: need %2 bytes at "
                                  "offset %3, have %4")
                       .arg(item.fileCuid)
                       .arg(transferSizeOf(item))
                       .arg(incoming.offsetOf(i))
                       .arg(incoming.received()));
        break;
      }
      incoming.commit(i);
      item.status = static_cast<qint64>(AttachmentStatus::complete);
      log->debug(QStringLiteral("[ATTACH-PULL] Wrote file %1: %2 bytes")
                     .arg(item.fileCuid)
                     .arg(transferSizeOf(item)));
    }

    co_await store->attachmentsManager->storeAttachments(channelDbid, boxName, key, attachments);
    UIAttachmentReceivedCmd received;
    received.channel = channelDbid;
    received.key = key;
    received.count = attachments->count();
    pushes.sendUIAttachmentReceivedCmd(received);
    pushes.sendUIAttachmentProgressCmd(UIAttachmentProgressCmd(expected, channelDbid, transferId,
                                                               QStringLiteral("Receive complete"),
                                                               2, expected, transferId, true));
    log->info(QStringLiteral("[ATTACH-PULL] File pull complete: %1 files written")
                  .arg(attachments->count()));
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log->error(QStringLiteral("[ATTACH-PULL] Error pulling attachment files: ") + failure);
}

}  // namespace tzm
