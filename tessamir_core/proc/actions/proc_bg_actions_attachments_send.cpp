// Attachment sending: the picked files are encrypted into the channel's attachment folder, their
// metadata stored, the encrypted files uploaded as one stream of chunks to one relay of the
// channel's pool (one replacement relay when it fails), and only then the attachment message
// sent on that relay. Also the retry and the cancel of a transfer, and the per-transfer state:
// its cancel token (shared with the receiving side's pull) and the relay that carries it.
//
// A picked file is read with room for what its encryption adds and encrypted in that buffer; the
// upload reads its chunks from the encrypted files on disk as it sends them. A send thus holds at
// most one file's bytes (while encrypting it) and one chunk at a time.
// Transfer ids hold the channel uuid: log lines show the id the relay knows them by.
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/data/attachment_wire_data.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/proc/attachments/proc_bg_attachments.h"
#include "tessamir_core/relay/relay_limits.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/attachment_naming_utils.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Carries an attachment transfer from picked files to the sent message, and repeats or stops it on
// request. sendAttachmentsFromUI wraps _sendAttachments, turns whatever it throws into an answer
// and then cleans up the prepared package; retryAttachmentTransfer starts from the stored list and
// the encrypted files instead. Both upload through _uploadWithReplacement, which reports the relay
// that was used last. Two maps keyed by transfer id, the cancel tokens and the relay ids, let
// cancelAttachmentTransfer reach a running upload, so the relay is tracked before the upload
// starts and both entries are dropped when it ends.
constexpr qint64 kLargeAttachmentBytes = 3'145'728;
constexpr std::chrono::seconds kSendLimitPerFile{5};
const QString kUploadCancelled = QStringLiteral("Attachment upload cancelled");

// Counts in units of 1024 * 1024 bytes with two decimals: 3,145,728 bytes gives "3.00".
QString megabytes(qint64 bytes) {
  return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 2);
}

// The picked file's bytes, with the room behind them that its encryption adds: the cipher chain
// then encrypts them where they are, so a send holds the file's size once rather than twice.
QByteArray readPickedFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  const qint64 size = file.size();
  // The second test is written as a subtraction so that size plus room cannot overflow qsizetype
  // in the reserve below. A reported size of zero goes to readAll() as well, since some files
  // report no size yet still have content.
  if (size <= 0 || size > std::numeric_limits<qsizetype>::max() - ccc_iso::inPlaceRoomBytes) {
    return file.readAll();  // no size known beforehand (or too large to hold anyway)
  }
  QByteArray bytes;
  // Reserving before resizing gives one allocation that already includes the room. The resize then
  // sets the length to the file's size and leaves the extra capacity unused behind it.
  bytes.reserve(qsizetype(size) + ccc_iso::inPlaceRoomBytes);
  bytes.resize(qsizetype(size));
  qint64 done = 0;
  // One read may return fewer bytes than were asked for, so the loop goes on from where the last
  // one stopped until the size is reached.
  while (done < size) {
    const qint64 n = file.read(bytes.data() + done, size - done);
    if (n < 0) {
      throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                               file.errorString().toStdString());
    }
    if (n == 0) break;  // shorter now than it was when opened
    done += n;
  }
  // Cuts off the part that was never filled. A file of 1000 bytes at opening that yields 900 gives
  // 900 bytes, not 900 and a tail of zeros or leftovers. Shrinking keeps the capacity, so the room
  // is still there.
  bytes.truncate(qsizetype(done));
  return bytes;
}

// The encrypted files of one transfer joined in item order and cut into chunks, read from disk
// when a chunk is asked for. A file that is shorter than it was when the upload began fails the
// read: the receiver cuts the joined bytes by the announced sizes.
class JoinedFiles {
 public:
  // The size is the one found when the transfer was put together. The chunk borders and the total
  // rest on it, so it is not read again from disk during the upload.
  struct Part {
    QString path;
    qint64 size = 0;
  };

  explicit JoinedFiles(QList<Part> parts) : _parts(std::move(parts)) {
    // Sums over the member, because the parameter has been moved from by now.
    for (const Part& part : _parts) _total += part.size;
  }

  qint64 total() const { return _total; }

  AttachmentUploadChunks chunks() const {
    // Division rounded up: with a chunk size of 100, a total of 200 gives 2 chunks and 201 gives
    // 3. A total of zero still gives one chunk, which _read returns empty.
    const qsizetype count =
        _total == 0 ? 1 : qsizetype((_total + kAttachmentChunkBytes - 1) / kAttachmentChunkBytes);
    // The reader captures a copy of this object rather than a pointer to it, so the chunks stay
    // readable after the JoinedFiles they came from is gone.
    return AttachmentUploadChunks(count, [self = *this](qsizetype i) { return self._read(i); });
  }

 private:
  QByteArray _read(qsizetype index) const {
    // Maps a chunk to the files it overlaps. With a chunk size of 100 and parts of 70 and 60
    // bytes, chunk 0 takes all 70 of the first and 30 of the second; chunk 1 covers 100 to 130, so
    // it seeks to 30 in the second part and reads the last 30. The index is widened before
    // multiplying so the offset is computed in 64 bits.
    const qint64 begin = qint64(index) * kAttachmentChunkBytes;
    const qint64 end = std::min(_total, begin + kAttachmentChunkBytes);
    QByteArray chunk;
    if (end <= begin) return chunk;
    chunk.resize(end - begin);
    qint64 partStart = 0;
    for (const Part& part : _parts) {
      const qint64 partEnd = partStart + part.size;
      const qint64 from = std::max(begin, partStart);
      const qint64 to = std::min(end, partEnd);
      // The overlap is empty for parts that lie before the chunk and for parts of size zero; those
      // files are not opened at all.
      if (from < to) {
        QFile file(part.path);
        // The file is opened anew for each chunk, so no handle stays open between two chunks.
        // Unbuffered, because the bytes go straight into the chunk and a buffer would only add a
        // copy.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
            !file.seek(from - partStart)) {
          throw std::runtime_error("Encrypted file not readable: " + part.path.toStdString());
        }
        if (file.read(chunk.data() + (from - begin), to - from) != to - from) {
          throw std::runtime_error("Encrypted file changed during upload: " +
                                   part.path.toStdString());
        }
      }
      partStart = partEnd;
      // The chunk is full once a part reaches its end, so the files behind it need not be looked
      // at.
      if (partStart >= end) break;
    }
    return chunk;
  }

  QList<Part> _parts;
  qint64 _total = 0;
};

// What the relay is told of a transfer: how many files and their encrypted sizes, nothing more.
QString relayMetadataJson(const MsgDataAttachments& list, qint64 total) {
  QVariantList sizes;
  // An item without a known size is listed as 0 rather than left out, so the sizes stay in item
  // order and match the count.
  for (const auto& item : list.items) sizes.append(item->encryptedSizeBytes.value_or(0));
  OrderedVariantMap map;
  map.insert(QStringLiteral("count"), qint64(list.items.size()));
  map.insert(QStringLiteral("sizes"), sizes);
  map.insert(QStringLiteral("totalBytes"), total);
  return QString::fromUtf8(jsontext::encode(map));
}

// The encrypted files and thumbnails of a stored list as they lie on disk.
struct StoredTransferFiles {
  QList<JoinedFiles::Part> files;
  BytesByName thumbnails;
  qint64 total = 0;
};

}  // namespace

// ---- per-transfer state

AttachmentTransferCancelToken AppActionsBG::_getCancelToken(const QString& transferId) {
  // Returns the token for this id, creating it on first use. The caller gets a copy, and
  // cancelAttachmentTransfer calls cancel() on such a copy, so this relies on all copies of a
  // token sharing one cancelled state.
  auto it = _cancelTokens.find(transferId);
  if (it == _cancelTokens.end()) it = _cancelTokens.insert(transferId, {});
  return *it;
}

void AppActionsBG::_clearCancelToken(const QString& transferId) {
  // Removes the map's entry and nothing else. An upload that runs holds its own copy of the token
  // and still sees a cancel after the entry is gone; the next _getCancelToken for this id creates
  // a new one.
  _cancelTokens.remove(transferId);
}

void AppActionsBG::_trackTransferRelay(const QString& transferId,
                                       const std::shared_ptr<RelayState>& relay) {
  // Stores the relay's id, not the object, so a tracked relay is looked up in the pool again and
  // its state checked when it is needed. A null relay leaves an earlier entry as it is.
  if (relay) _transferRelays.insert(transferId, relay->dbid());
}

void AppActionsBG::_clearTransferState(const QString& transferId) {
  _clearCancelToken(transferId);
  _transferRelays.remove(transferId);
}

std::optional<qint64> AppActionsBG::_attachmentKeyFromTransferId(const QString& transferId) {
  // The key is the part behind the last underscore: "abc_1700000000000" gives 1700000000000,
  // however many underscores come before. An id with no underscore, or with a last part that is
  // not a number, gives nothing.
  const QStringList parts = transferId.split(u'_');
  if (parts.size() < 2) return std::nullopt;
  bool ok = false;
  const qint64 key = parts.last().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return key;
}

// ---- the relay

std::shared_ptr<RelayState> AppActionsBG::_selectRelayForAttachment(
    const std::shared_ptr<ChannelState>& channel) const {
  const std::shared_ptr<RelayPoolState> pool = channel ? channel->relayPoolState() : nullptr;
  return pool ? pool->selectRelayForAttachment() : nullptr;
}

std::shared_ptr<RelayState> AppActionsBG::_reselectRelayForAttachment(
    const std::shared_ptr<ChannelState>& channel, const std::shared_ptr<RelayState>& failed) const {
  const std::shared_ptr<RelayPoolState> pool = channel ? channel->relayPoolState() : nullptr;
  if (!pool) return nullptr;
  // A relay whose client closes after a failed call still shows connected until the close has
  // run; the failed upload comes back first. It is no longer a candidate.
  QSet<qint64> going;
  for (const std::shared_ptr<RelayState>& relay : pool->relayStates()) {
    if (relay->hasRpc() && (relay->rpc().closing() || !relay->rpc().connectedFlag()))
      going.insert(relay->dbid());
  }
  std::shared_ptr<RelayState> pick = pool->selectRelayForAttachment(going);
  // Null means there is no point in a second attempt: either the pool has no candidate left, or it
  // names the very relay that just failed.
  if (!pick || (failed && pick->dbid() == failed->dbid())) return nullptr;
  return pick;
}

std::shared_ptr<RelayState> AppActionsBG::_getTrackedRelay(
    const std::shared_ptr<ChannelState>& channel, const QString& transferId) const {
  const std::shared_ptr<RelayPoolState> pool = channel ? channel->relayPoolState() : nullptr;
  if (!pool || !_transferRelays.contains(transferId)) return nullptr;
  const std::shared_ptr<RelayState>* relay = pool->relays.find(_transferRelays.value(transferId));
  // A tracked relay counts only while it is connected. On null the callers fall back to a fresh
  // selection from the pool.
  if (!relay || !*relay || (*relay)->status != RelayConnectionStatus::connected) return nullptr;
  return *relay;
}

QCoro::Task<AppActionsBG::UploadOutcome> AppActionsBG::_uploadWithReplacement(
    std::shared_ptr<ChannelState> channel, std::shared_ptr<RelayState> relay,
    AttachmentUploadData upload) {
  // The token and the id are copied out first because the upload is moved away in the second
  // attempt, while both are still needed around it.
  const AttachmentTransferCancelToken token = upload.cancelToken;
  const QString transferId = upload.transferId;
  // Passed as a copy, since the same upload may be needed once more for the replacement. An empty
  // result is success, a text is the error.
  std::optional<QString> error = co_await relay->sendAttachmentRPC(upload);
  // A cancel that came while the relay was taking the last chunks has dropped them there: no
  // message may announce them.
  if (!error && token.isCancelled()) error = kUploadCancelled;
  // A cancelled upload is not tried again, whatever error it ended with; otherwise the replacement
  // relay would be given files the user has just withdrawn.
  if (!error || token.isCancelled()) co_return UploadOutcome{error, relay};
  const std::shared_ptr<RelayState> replacement = _reselectRelayForAttachment(channel, relay);
  if (!replacement) co_return UploadOutcome{error, relay};
  Zlog::log()->warning(QStringLiteral("[AABG] Upload failed on relay %1 (%2), once more on %3")
                           .arg(relay->dbid())
                           .arg(*error)
                           .arg(replacement->dbid()));
  // Tracked before the second attempt starts, so that a cancel during it goes to the relay that is
  // now taking the chunks.
  _trackTransferRelay(transferId, replacement);
  error = co_await replacement->sendAttachmentRPC(std::move(upload));
  if (!error && token.isCancelled()) error = kUploadCancelled;
  // The relay is part of the outcome because the attachment message has to go out on the one that
  // holds the chunks.
  co_return UploadOutcome{error, replacement};
}

// ---- status

QCoro::Task<> AppActionsBG::_markAttachmentsStatus(qint64 channelDbid, QString boxName, qint64 key,
                                                   AttachmentStatus status) {
  const std::shared_ptr<MsgDataAttachments> list =
      co_await myStowbin->attachmentsManager->loadAttachments(channelDbid, boxName, key);
  // With no list stored under the key there is nothing to mark, and the UI is not told either. A
  // cancel for a transfer that never got as far as storing its list ends here.
  if (!list) co_return;
  for (const std::shared_ptr<AttachmentMeta>& item : list->items) item->status = qint64(status);
  // Stored before the push, so a UI that reloads the list on the push finds the new status. All
  // items carry the same status, because they travel as one transfer.
  co_await myStowbin->attachmentsManager->storeAttachments(channelDbid, boxName, key, list);
  UIAttachmentReceivedCmd push;
  push.channel = channelDbid;
  push.key = key;
  push.count = list->items.size();
  pushes().sendUIAttachmentReceivedCmd(push);
}

// ---- the send

AppActionsBG::AttachmentSendLimit AppActionsBG::attachmentSendLimit(const SendAttachmentsCmd& cmd) {
  qint64 total = 0;
  for (const QString& path : cmd.files) {
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) total += info.size();
  }
  AttachmentSendLimit limit;
  limit.sizeMiB = double(total) / double(relaylimits::kMiB);
  // The time grows with the bytes and with the number of files. The per-file share counts every
  // picked path: with three paths of which one is missing, the bytes of two are summed but 15
  // seconds are added.
  limit.limit = relaylimits::transferAllowance(total) + kSendLimitPerFile * cmd.files.size();
  return limit;
}

QCoro::Task<AppActionsBG::SendAttachmentsAnswer> AppActionsBG::sendAttachmentsFromUI(
    SendAttachmentsCmd cmd) {
  const QString packageId = cmd.package;
  const qint64 channelDbid = cmd.channel;
  // Filled by _sendAttachments while it runs and read here afterwards. Being shared, it keeps what
  // was noted before a throw, so the clean-up learns of the reused thumbnails after a failed send
  // too.
  auto reused = std::make_shared<QSet<QString>>();
  QElapsedTimer clock;
  clock.start();
  SendAttachmentsAnswer answer;
  try {
    answer = co_await _sendAttachments(std::move(cmd), reused);
  } catch (...) {
    const QString error = errorText(std::current_exception());
    Zlog::log()->error(QStringLiteral("[AABG] ========== ATTACHMENT SEND FAILED =========="));
    Zlog::log()->error(
        QStringLiteral("[AABG] Error after %1ms: %2").arg(clock.elapsed()).arg(error));
    answer = SendAttachmentsAnswer{false, std::nullopt, error};
  }
  // Runs after success and failure alike. It stands behind the try block because co_await is not
  // allowed inside a catch handler, and it uses the copied package id because cmd has been moved
  // away.
  if (!packageId.isEmpty()) {
    // The send's answer stands: thumbnails left behind are only disk space.
    try {
      co_await attachmentPreparation()._cleanupPreparedPackageAfterSend(channelDbid, packageId,
                                                                        *reused);
    } catch (...) {
      Zlog::log()->error(QStringLiteral("[AABG] Prepared package clean-up failed: ") +
                         errorText(std::current_exception()));
    }
  }
  co_return answer;
}

QCoro::Task<AppActionsBG::SendAttachmentsAnswer> AppActionsBG::_sendAttachments(
    SendAttachmentsCmd cmd, std::shared_ptr<QSet<QString>> reused) {
  const auto log = Zlog::log();
  // The deadline is fixed before any file is read, so time spent on preparing and encrypting comes
  // off the time left for the upload.
  const auto notAfter = std::chrono::steady_clock::now() + attachmentSendLimit(cmd).limit;
  const qint64 channelDbid = cmd.channel;
  const qint64 key = cmd.ts;
  const QString transferId = cmd.transferId;
  const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
  if (!channel || !channel->channelData) {
    log->info(QStringLiteral("[AABG] sendAttachmentsFromUI() channel not found: ") +
              QString::number(channelDbid));
    co_return SendAttachmentsAnswer{false, std::nullopt, QStringLiteral("Channel not found")};
  }
  const std::shared_ptr<ChannelData> record = channel->channelData;
  AttachmentFileManager* files = myStowbin->attachmentFileManager.get();
  if (!files) throw std::runtime_error("The store has no attachment file manager");

  // 2. What was picked.
  log->info(QStringLiteral("[AABG] ========== ATTACHMENT SEND START =========="));
  log->info(QStringLiteral("[AABG] Files: %1").arg(cmd.files.size()));
  qint64 pickedTotal = 0;
  for (const QString& path : cmd.files) {
    const QFileInfo info(path);
    if (!info.isFile()) continue;
    pickedTotal += info.size();
    log->info(QStringLiteral("[AABG]   %1: %2 MB")
                  .arg(path.mid(path.lastIndexOf(u'/') + 1), megabytes(info.size())));
  }
  // Warns and goes on: a total above 3 * 1024 * 1024 bytes does not stop the send here.
  if (pickedTotal > kLargeAttachmentBytes) {
    log->warning(QStringLiteral("[AABG] Large attachment: %1 MB (wire limit 3.0 MB)")
                     .arg(megabytes(pickedTotal)));
    log->warning(
        QStringLiteral("[AABG] Transfer may be slow or fail. Consider using smaller files."));
  }

  // 3, 4. Settings and the prepared package.
  const MediaImageExportMode mode = AttachmentPreparation::_safeImageExportMode(cmd.mode);
  const MediaImageResizeOption resize = AttachmentPreparation::_safeImageResizeOption(cmd.resize);
  std::shared_ptr<PreparedAttachmentPackage> package;
  if (!cmd.package.isEmpty()) {
    package = attachmentPreparation()._preparedPackages.value(cmd.package);
    // A package prepared for another channel must not lend its thumbnails to this one. It is
    // dropped and the send goes on without it, using the thumbnails made during processing.
    if (package && (package->channelDbid != channelDbid || package->channelUuid != record->uuid)) {
      log->warning(
          QStringLiteral("[AABG] sendAttachmentsFromUI() prepared package/channel mismatch, "
                         "package=") +
          cmd.package);
      package = nullptr;
    }
  }

  // 5. Each picked file: its outputs processed, encrypted and written.
  auto progress = [this, channelDbid, transferId](const QString& file, qint64 done, qint64 total,
                                                  qint64 status, const QString& message) {
    // The status numbers used below are 0 while encrypting, 1 while sending, 2 when complete and 3
    // on failure. The captures are copies, since the upload calls this through its own stored
    // callback.
    pushes().sendUIAttachmentProgressCmd(
        UIAttachmentProgressCmd(done, channelDbid, file, message, status, total, transferId));
  };
  auto list = std::make_shared<MsgDataAttachments>();
  QHash<QString, qsizetype> uses;  // of each path's prepared items
  const qsizetype n = cmd.files.size();
  qsizetype k = 0;
  qint64 plainDone = 0;
  for (qsizetype j = 0; j < n; ++j) {
    const QString path = cmd.files[j];
    try {
      log->info(QStringLiteral("[AABG] [%1/%2] Processing: %3")
                    .arg(j + 1)
                    .arg(n)
                    .arg(path.mid(path.lastIndexOf(u'/') + 1)));
      if (!QFileInfo(path).isFile()) {
        log->warning(QStringLiteral("[AABG] File not found, skipping: ") + path);
        continue;
      }
      const QString given = j < cmd.names.size() ? cmd.names[j] : QString();
      // A missing or blank name falls back to the last part of the path: "/home/u/cat.png" gives
      // "cat.png". Without a slash, lastIndexOf returns -1 and mid(0) takes the whole path.
      const QString name = given.trimmed().isEmpty() ? path.mid(path.lastIndexOf(u'/') + 1) : given;
      QByteArray bytes = readPickedFile(path);
      // The names are resolved while the bytes are still here; the next call takes the buffer
      // over.
      const ResolvedAttachmentNames names = co_await resolveAttachmentNames(path, name, bytes);
      QList<PreparedAttachmentInput> inputs =
          co_await attachmentPreparation()._prepareAttachmentInputs(
              path, mode, resize, names.exportName, std::move(bytes), cmd.strip);
      if (inputs.isEmpty()) {
        log->warning(QStringLiteral("[AABG] No prepared inputs, skipping: ") + names.exportName);
        continue;
      }
      for (qsizetype i = 0; i < inputs.size(); ++i) {
        // Takes the input out of the list, so its buffer is freed when this output is done and
        // does not wait for the other outputs of the same file.
        PreparedAttachmentInput input = std::exchange(inputs[i], {});
        std::optional<PreparedAttachmentItem> prepared;
        if (package) {
          // Prepared items are matched by path and by order of use. A path picked twice takes
          // items[0] for its first output and items[1] for the next; once they run out, the
          // thumbnail made here is used. The count moves on even when no item was found.
          const QList<PreparedAttachmentItem> items = package->itemsBySource.value(path);
          const qsizetype use = uses.value(path, 0);
          if (use < items.size()) prepared = items[use];
          uses.insert(path, use + 1);
        }
        QElapsedTimer outputClock;
        outputClock.start();
        AttachmentProcessResult r =
            co_await ProcBgAttachments().processBytes(std::move(input.bytes), input.exportName);
        if (r.mimeType.startsWith(QStringLiteral("image/")) && !(r.thumbBytes && r.thumbCuid)) {
          log->fatal(QStringLiteral("[AABG] FATAL: THUMBNAIL NOT GENERATED during "
                                    "sendAttachmentsFromUI file=%1, mime=%2, bytes=%3, channel=%4")
                         .arg(input.exportName, r.mimeType)
                         .arg(r.sizeBytes)
                         .arg(channelDbid));
        }
        ++k;
        progress(r.fileCuid, plainDone, pickedTotal, 0,
                 QStringLiteral("Encrypting %1/%2...").arg(k).arg(n));
        const AttachmentCryptoContext context =
            co_await AttachmentPreparation::_buildAttachmentCryptoContext(channel);
        auto meta = std::make_shared<AttachmentMeta>();
        meta->fileCuid = r.fileCuid;
        // The plain bytes are handed over and r.bytes is empty from here on, which is why the
        // later lines take the length from r.sizeBytes. The returned value is the encrypted size,
        // the one the relay is told.
        meta->encryptedSizeBytes = co_await files->writeAttachment(
            channelDbid, record->uuid, r.fileCuid, std::exchange(r.bytes, {}), context.cipherParams,
            context.cipherSequence);
        // A thumbnail from the prepared package is taken over by its id, without writing it again.
        // Its id is noted in reused, because the stored list now refers to it when the package is
        // cleaned up.
        if (prepared && prepared->thumbCuid) {
          meta->thumbCuid = prepared->thumbCuid;
          meta->thumbSizeBytes = prepared->thumbSizeBytes;
          reused->insert(*prepared->thumbCuid);
        } else if (r.thumbBytes && r.thumbCuid) {
          meta->thumbSizeBytes =
              co_await files->writeThumbnail(channelDbid, record->uuid, *r.thumbCuid, *r.thumbBytes,
                                             context.cipherParams, context.cipherSequence);
          meta->thumbCuid = r.thumbCuid;
        }
        meta->originalName = input.exportName;
        meta->mimeType = r.mimeType;
        meta->sizeBytes = r.sizeBytes;
        if (r.width) meta->width = *r.width;
        if (r.height) meta->height = *r.height;
        meta->status = qint64(AttachmentStatus::transferring);
        meta->displayTitle =
            adjustDisplayTitleForHeicConversion(names.displayTitle, input.exportName);
        // Appended after the file and its thumbnail have been written, so an exception leaves no
        // half-finished entry. Outputs of the same source that were finished earlier stay in the
        // list.
        list->items.append(meta);
        plainDone += r.sizeBytes;
        progress(r.fileCuid, plainDone, pickedTotal, 0,
                 QStringLiteral("Encrypted %1/%2").arg(k).arg(n));
        log->info(QStringLiteral("[AABG] Encrypted %1 (%2, %3 KB) in %4 ms")
                      .arg(input.exportName, r.mimeType,
                           QString::number(double(r.sizeBytes) / 1024.0, 'f', 1))
                      .arg(outputClock.elapsed()));
      }
    } catch (...) {
      // A file that fails is reported and the loop goes on with the next one; the send as a whole
      // fails here only when no output at all was made.
      log->error(QStringLiteral("[AABG] Error processing attachment ") + path +
                 QStringLiteral(": ") + errorText(std::current_exception()));
      progress(QStringLiteral("error"), 0, 0, 3, QStringLiteral("Processing failed"));
    }
  }

  // 6, 7. Stored as the message's attachment list.
  if (list->items.isEmpty()) {
    log->info(QStringLiteral("[AABG] sendAttachmentsFromUI() no files processed successfully"));
    co_return SendAttachmentsAnswer{false, std::nullopt,
                                    QStringLiteral("No files could be processed")};
  }
  if (!record->attachmentsBoxCuid)
    throw std::runtime_error("Channel not configured for attachments");
  const QString boxName = *record->attachmentsBoxCuid;
  // Stored with the status transferring before any byte is sent. A cancel or a later retry loads
  // this list by its key, so it has to exist by the time the upload runs.
  co_await myStowbin->attachmentsManager->storeAttachments(channelDbid, boxName, key, list);

  // 8 to 11. The token, then the transfer as it lies on disk.
  const AttachmentTransferCancelToken token = _getCancelToken(transferId);
  QList<JoinedFiles::Part> parts;
  BytesByName thumbnails;
  for (const std::shared_ptr<AttachmentMeta>& item : list->items) {
    const QString filePath = files->getFilePath(channelDbid, item->fileCuid);
    const QFileInfo info(filePath);
    if (info.isFile()) {
      parts.append({filePath, info.size()});
    } else {
      log->info(QStringLiteral("[AABG] Encrypted file not found: ") + filePath);
    }
    if (item->thumbCuid) {
      QFile thumb(files->getThumbnailPath(channelDbid, *item->thumbCuid));
      if (thumb.open(QIODevice::ReadOnly)) thumbnails.insert(*item->thumbCuid, thumb.readAll());
    }
  }
  const JoinedFiles joined(std::move(parts));
  // From here on progress counts encrypted bytes, while the encrypting steps above counted the
  // plain ones, so the two totals need not agree.
  const qint64 encryptedTotal = joined.total();
  const AttachmentWireData bundle(*list, thumbnails);

  // 12. The attachment message.
  // The payload names the sender the envelope carries (the own identity), or members drop it.
  MsgData message(cmd.text, MsgType::attachment, procMsg->_myIdentifier(),
                  QDateTime::fromMSecsSinceEpoch(key));
  // The message names the transfer by its id, the same id under which the relay receives the
  // chunks.
  message.content2 = transferId;
  message.attachmentData = bundle.toNotificationBytes();

  // 13. The relay.
  std::shared_ptr<RelayState> relay = _selectRelayForAttachment(channel);
  if (!relay) {
    co_return SendAttachmentsAnswer{false, key, QStringLiteral("Relay pool not connected")};
  }
  _trackTransferRelay(transferId, relay);

  // 14, 15. The upload.
  AttachmentUploadData upload;
  upload.channelDbid = channelDbid;
  upload.transferId = transferId;
  upload.metadataJson = relayMetadataJson(*list, encryptedTotal);
  upload.thumbnailData = bundle.thumbnailsToBytes();
  upload.chunks = joined.chunks();
  upload.totalBytes = encryptedTotal;
  upload.cancelToken = token;
  upload.onProgress = [progress, transferId, encryptedTotal](qint64 sent) {
    progress(transferId, sent, encryptedTotal, 1, QStringLiteral("Sending..."));
  };
  upload.notAfter = notAfter;
  const UploadOutcome uploaded = co_await _uploadWithReplacement(channel, relay, std::move(upload));
  // Takes over the replacement, if there was one; the message and any cancel below must go to that
  // relay and not to the first choice.
  relay = uploaded.relay;
  // A cancelled upload comes through here too, with the cancel text as its error. The stored list
  // is marked before the transfer state is cleared.
  if (uploaded.error) {
    log->error(QStringLiteral("[AABG] ========== CHUNK UPLOAD FAILED =========="));
    log->error(QStringLiteral("[AABG] Upload error: ") + *uploaded.error);
    progress(transferId, 0, encryptedTotal, 3, QStringLiteral("Send failed"));
    co_await _markAttachmentsStatus(channelDbid, boxName, key, AttachmentStatus::error);
    _clearTransferState(transferId);
    co_return SendAttachmentsAnswer{false, key,
                                    QStringLiteral("File upload failed: ") + *uploaded.error};
  }

  // 16 to 18. The attachment message, on the relay that holds the chunks.
  progress(transferId, encryptedTotal, encryptedTotal, 1,
           QStringLiteral("Sent, sending notification..."));
  const std::optional<RelayMsgData> relayMsg =
      co_await procMsg->buildRelayMsgForOut(OutMsgData(channelDbid, message));
  // Without a message nobody would be told of the chunks, so the relay is asked to drop them
  // before the list is marked as failed.
  if (!relayMsg) {
    co_await relay->cancelAttachmentRPC(transferId);
    co_await _markAttachmentsStatus(channelDbid, boxName, key, AttachmentStatus::error);
    _clearTransferState(transferId);
    co_return SendAttachmentsAnswer{false, key,
                                    QStringLiteral("Failed to build notification message")};
  }
  const std::optional<QString> sent = co_await relay->sendMsgRPC(*relayMsg);
  // A text here is the error, an empty optional is success. The uploaded chunks are withdrawn as
  // above, and the UI is also told that the message itself was not sent.
  if (sent) {
    co_await relay->cancelAttachmentRPC(transferId);
    sendUISentStatus(channelDbid, key, false);
    co_await _markAttachmentsStatus(channelDbid, boxName, key, AttachmentStatus::error);
    _clearTransferState(transferId);
    co_return SendAttachmentsAnswer{false, key,
                                    QStringLiteral("Notification send failed: ") + *sent};
  }
  // Marked complete after the relay has taken the message, not when the upload ends: until then
  // the transfer can still be undone by the branches above.
  co_await _markAttachmentsStatus(channelDbid, boxName, key, AttachmentStatus::complete);
  progress(transferId, encryptedTotal, encryptedTotal, 2, QStringLiteral("Transfer complete"));
  _clearTransferState(transferId);
  log->info(QStringLiteral("[AABG] ========== ATTACHMENT SEND COMPLETE =========="));
  log->info(QStringLiteral("[AABG] Sent %1 attachments, %2 bytes in %3 chunks")
                .arg(list->items.size())
                .arg(encryptedTotal)
                .arg(joined.chunks().size()));
  co_return SendAttachmentsAnswer{true, key, std::nullopt};
}

// ---- retry

QCoro::Task<std::optional<QString>> AppActionsBG::retryAttachmentTransfer(
    qint64 channelDbid, qint64 key, std::optional<QString> transferIdGiven) {
  if (!transferIdGiven || transferIdGiven->isEmpty())
    co_return QStringLiteral("Missing transferId");
  const QString transferId = *transferIdGiven;
  const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
  if (!channel || !channel->channelData) co_return QStringLiteral("Channel not found");
  const std::optional<QString> boxName = channel->channelData->attachmentsBoxCuid;
  if (!boxName) co_return QStringLiteral("Channel not configured for attachments");
  auto progress = [this, channelDbid, transferId](qint64 done, qint64 total, qint64 status,
                                                  const QString& message) {
    pushes().sendUIAttachmentProgressCmd(
        UIAttachmentProgressCmd(done, channelDbid, transferId, message, status, total, transferId));
  };
  // Declared outside the try block so the failure report can still use it. If two files of 10 and
  // 20 bytes are found and the third is missing, the failed progress shows a total of 30.
  qint64 readSoFar = 0;
  QString failure;
  try {
    const std::shared_ptr<MsgDataAttachments> list =
        co_await myStowbin->attachmentsManager->loadAttachments(channelDbid, *boxName, key);
    if (!list || list->items.isEmpty()) co_return QStringLiteral("Attachments not found");

    // The relay that carried the transfer before is preferred, as it may still hold chunks of it.
    // If it is no longer tracked or not connected, the pool chooses.
    std::shared_ptr<RelayState> relay = _getTrackedRelay(channel, transferId);
    if (!relay) relay = _selectRelayForAttachment(channel);
    if (!relay) co_return QStringLiteral("Relay pool not connected");
    _trackTransferRelay(transferId, relay);
    try {
      // Asks the relay to drop what an earlier attempt left under this id before the same id is
      // uploaded again. A failure here is tolerated, whether thrown or returned as text.
      co_await relay->cancelAttachmentRPC(transferId);
    } catch (...) {
      Zlog::log()->warning(
          QStringLiteral("[AABG] retryAttachmentTransfer() cancel failed, continuing: ") +
          errorText(std::current_exception()));
    }
    // Cleared before it is fetched, so the retry gets a fresh token. With the old one, a transfer
    // that had been cancelled would count as cancelled again from the start.
    _clearCancelToken(transferId);
    const AttachmentTransferCancelToken token = _getCancelToken(transferId);
    co_await _markAttachmentsStatus(channelDbid, *boxName, key, AttachmentStatus::transferring);

    AttachmentFileManager* files = myStowbin->attachmentFileManager.get();
    if (!files) throw std::runtime_error("The store has no attachment file manager");
    QList<JoinedFiles::Part> parts;
    BytesByName thumbnails;
    for (const std::shared_ptr<AttachmentMeta>& item : list->items) {
      const QString filePath = files->getFilePath(channelDbid, item->fileCuid);
      const QFileInfo info(filePath);
      // A retry needs the whole list: one missing file ends it before anything is uploaded, since
      // the receiver cuts the joined bytes by the sizes of all items.
      if (!info.isFile())
        throw std::runtime_error("Encrypted file not found: " + filePath.toStdString());
      parts.append({filePath, info.size()});
      readSoFar += info.size();
      if (item->thumbCuid) {
        const QString thumbPath = files->getThumbnailPath(channelDbid, *item->thumbCuid);
        QFile thumb(thumbPath);
        if (!thumb.open(QIODevice::ReadOnly))
          throw std::runtime_error("Encrypted thumbnail not found: " + thumbPath.toStdString());
        thumbnails.insert(*item->thumbCuid, thumb.readAll());
      }
    }
    const JoinedFiles joined(std::move(parts));
    const qint64 total = joined.total();
    AttachmentUploadData upload;
    upload.channelDbid = channelDbid;
    upload.transferId = transferId;
    upload.metadataJson = relayMetadataJson(*list, total);
    upload.thumbnailData = AttachmentWireData(*list, thumbnails).thumbnailsToBytes();
    upload.chunks = joined.chunks();
    upload.totalBytes = total;
    upload.cancelToken = token;
    upload.onProgress = [progress, total](qint64 sent) {
      progress(sent, total, 1, QStringLiteral("Sending..."));
    };
    const UploadOutcome uploaded =
        co_await _uploadWithReplacement(channel, relay, std::move(upload));
    // An upload that ends with an error text is settled here and returns. The common handling at
    // the end is for exceptions, such as a missing file or a failing store.
    if (uploaded.error) {
      progress(0, total, 3, QStringLiteral("Send failed"));
      co_await _markAttachmentsStatus(channelDbid, *boxName, key, AttachmentStatus::error);
      _clearTransferState(transferId);
      co_return QStringLiteral("File upload failed: ") + *uploaded.error;
    }
    co_await _markAttachmentsStatus(channelDbid, *boxName, key, AttachmentStatus::complete);
    progress(total, total, 2, QStringLiteral("Transfer complete"));
    _clearTransferState(transferId);
    co_return std::nullopt;
  } catch (...) {
    // The text is kept and the handling done below the handler, because marking the status needs
    // co_await, which a catch handler may not contain.
    failure = errorText(std::current_exception());
  }
  Zlog::log()->error(QStringLiteral("[AABG] retryAttachmentTransfer() error: ") + failure);
  progress(0, readSoFar, 3, QStringLiteral("Send failed"));
  try {
    // Its own try block, so that a store that fails again neither replaces the first error nor
    // skips the clearing of the transfer state.
    co_await _markAttachmentsStatus(channelDbid, *boxName, key, AttachmentStatus::error);
  } catch (...) {
    // The failure in hand is the answer.
  }
  _clearTransferState(transferId);
  co_return failure;
}

// ---- cancel

QCoro::Task<std::optional<QString>> AppActionsBG::cancelAttachmentTransfer(qint64 channelDbid,
                                                                           QString transferId) {
  // Comes before the first await, so a running upload or pull sees the cancel even if the store or
  // the relay is slow or fails. An id without a token gets one here; every way out of this method
  // clears it again.
  _getCancelToken(transferId).cancel();
  try {
    const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
    if (!channel || !channel->channelData) {
      _clearTransferState(transferId);
      co_return QStringLiteral("Channel not found");
    }
    const std::optional<qint64> key = _attachmentKeyFromTransferId(transferId);
    // An id without a readable key, or a channel without a box, skips the marking, but the relay
    // is still asked to drop the transfer.
    if (key && channel->channelData->attachmentsBoxCuid) {
      co_await _markAttachmentsStatus(channelDbid, *channel->channelData->attachmentsBoxCuid, *key,
                                      AttachmentStatus::error);
    }
    std::shared_ptr<RelayState> relay = _getTrackedRelay(channel, transferId);
    if (!relay) relay = _selectRelayForAttachment(channel);
    if (!relay) {
      _clearTransferState(transferId);
      co_return QStringLiteral("Relay pool not connected");
    }
    std::optional<QString> answer = co_await relay->cancelAttachmentRPC(transferId);
    // A text means the relay did not carry out the cancel, for example because its connection is
    // closing. One other relay is then asked, and its answer replaces the first.
    if (answer) {
      if (const std::shared_ptr<RelayState> other = _reselectRelayForAttachment(channel, relay)) {
        _trackTransferRelay(transferId, other);
        answer = co_await other->cancelAttachmentRPC(transferId);
      }
    }
    _clearTransferState(transferId);
    co_return answer;
  } catch (...) {
    // The state is cleared before the exception goes on, so no stale token or relay id is left for
    // the next transfer of this id. The caller has to handle the exception.
    _clearTransferState(transferId);
    throw;
  }
}

}  // namespace tzm
