// Attachment loading, export and deletion: what the UI asks of the worker to show, hand on and
// delete the attachments of a message. Files and thumbnails lie encrypted in the channel's
// attachment folder and are decrypted here with the channel's one attachment context.
//
// Exports are plain copies: the temporary folder and every file in it are the user's only, and
// the whole folder goes at start and at close.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/utilz/file_sync.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// Serves attachment reads, plain exports and deletion for one channel and message key. The two
// byte loaders share _loadDecrypted and differ in the reader member they pass to it; an export
// runs that loader, then the conversion, then _writeTempExport. Most failures are logged and come
// back as an empty result, while a conversion error and a failed deletion come back as text.
// Deletion works from the outside in: the transfer is cancelled first, then the files go, then the
// list that names them, and the message record last.
constexpr auto kUserOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kUserOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every character that a file system may read as a separator, a device or a wildcard.
QString sanitizedExportName(QString name) {
  // One character is replaced by one underscore, so the length stays the same: "a/b:c.png" becomes
  // "a_b_c.png". With no separator left, the name cannot lead out of the folder it is joined to.
  for (const QChar c : QStringLiteral("/\\:*?\"<>|")) name.replace(c, QLatin1Char('_'));
  return name;
}

}  // namespace

QString AppActionsBG::_tempAttachmentsDir() const {
  return appDataDir + QStringLiteral("/tmp");
}

// ---- loaders

QCoro::Task<std::shared_ptr<MsgDataAttachments>> AppActionsBG::loadAttachmentsMeta(
    qint64 channelDbid, qint64 key) {
  const auto channel = connState->channelStateMap.value(channelDbid);
  if (!channel || !channel->channelData) {
    Zlog::log()->error(QStringLiteral("[AABG] loadAttachmentsMeta() channel not found: ") +
                       QString::number(channelDbid));
    co_return std::shared_ptr<MsgDataAttachments>();
  }
  // The lambda captures by reference, which holds because the task is awaited in this same
  // expression: the lambda, the parameters and the channel pointer all live in this coroutine's
  // frame until it ends. Storing the task and awaiting it later would leave the lambda's captures
  // dangling.
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] loadAttachmentsMeta() error for key %1:\n").arg(key)}, nullptr,
      [&]() -> QCoro::Task<std::shared_ptr<MsgDataAttachments>> {
        const QString boxName = channel->channelData->attachmentsBoxCuid.value_or(QString());
        std::shared_ptr<MsgDataAttachments> list;
        // A channel without an attachments box, or with an empty box name, is no error: the list
        // stays null and the trace line counts 0. A caller therefore sees the same null pointer
        // for "no box" and for "channel not found", and the log tells them apart.
        if (!boxName.isEmpty()) {
          list = co_await myStowbin->attachmentsManager->loadAttachments(channelDbid, boxName, key);
        }
        Zlog::log()->trace(QStringLiteral("[AABG] loadAttachmentsMeta() loaded %1 attachments for "
                                          "key: %2")
                               .arg(list ? list->count() : 0)
                               .arg(key));
        co_return list;
      });
}

QCoro::Task<std::optional<QByteArray>> AppActionsBG::loadAttachmentFile(qint64 channelDbid,
                                                                        QString fileId) {
  // No coroutine of its own: the task of _loadDecrypted is returned as it is. The id is moved into
  // a by-value parameter there, so it lives in that coroutine's frame and does not depend on this
  // call, which has already returned when the task resumes.
  return _loadDecrypted(channelDbid, std::move(fileId), &AttachmentFileManager::readAttachment,
                        "loadAttachmentFile");
}

QCoro::Task<std::optional<QByteArray>> AppActionsBG::loadAttachmentThumbnail(qint64 channelDbid,
                                                                             QString thumbId) {
  return _loadDecrypted(channelDbid, std::move(thumbId), &AttachmentFileManager::readThumbnail,
                        "loadAttachmentThumbnail");
}

QCoro::Task<std::optional<QByteArray>> AppActionsBG::_loadDecrypted(qint64 channelDbid, QString id,
                                                                    AttachmentRead read,
                                                                    const char* operation) {
  const QString prefix = QStringLiteral("[AABG] %1() ").arg(QLatin1String(operation));
  const auto channel = connState->channelStateMap.value(channelDbid);
  if (!channel || !channel->channelData) {
    Zlog::log()->error(prefix + QStringLiteral("channel not found: ") +
                       QString::number(channelDbid));
    co_return std::nullopt;
  }
  co_return co_await tryLogged(
      {prefix + QStringLiteral("error for ") + peerTextForLog(id) + QStringLiteral(":\n")},
      std::nullopt, [&]() -> QCoro::Task<std::optional<QByteArray>> {
        // The context is built anew for each read from the channel state. The reader gets its
        // parameters and its sequence together, so the two come from the same context.
        const AttachmentCryptoContext context =
            co_await AttachmentPreparation::_buildAttachmentCryptoContext(channel);
        // The reader is a pointer to a member function, chosen by the public loader. The raw
        // pointer is taken with get() because the standard smart pointers have no ->* operator.
        const QByteArray bytes = co_await (myStowbin->attachmentFileManager.get()->*read)(
            channelDbid, channel->channelData->uuid, id, context.cipherParams,
            context.cipherSequence);
        Zlog::log()->trace(
            prefix +
            QStringLiteral("read %1 bytes for %2").arg(bytes.size()).arg(peerTextForLog(id)));
        co_return bytes;
      });
}

// ---- export and the temporary folder

QCoro::Task<AppActionsBG::TempExport> AppActionsBG::exportAttachmentToTemp(
    qint64 channelDbid, QString fileId, QString name, ImageExportChoice choice) {
  std::optional<QByteArray> bytes = co_await loadAttachmentFile(channelDbid, fileId);
  // Empty content counts as a failed load, so no export of zero bytes is written. The answer then
  // holds neither a path nor an error text; the reason is in the log.
  if (!bytes || bytes->isEmpty()) {
    Zlog::log()->error(QStringLiteral("[AABG] exportAttachmentToTemp() no bytes for ") +
                       peerTextForLog(fileId));
    co_return TempExport{};
  }
  std::variant<QByteArray, QString> converted =
      co_await convertForExport(std::move(*bytes), name, choice);
  // The variant holds either the converted bytes or an error text. This is the one failure whose
  // text reaches the caller: a failed load or a failed write leaves both fields of the answer
  // empty.
  if (auto* error = std::get_if<QString>(&converted)) co_return TempExport{std::nullopt, *error};
  bytes = std::get<QByteArray>(std::move(converted));
  co_return TempExport{_writeTempExport(name, *bytes, fileId), std::nullopt};
}

std::optional<QString> AppActionsBG::_writeTempExport(const QString& name, const QByteArray& bytes,
                                                      const QString& fileId) {
  return tryLogged(
      {QStringLiteral("[AABG] exportAttachmentToTemp() error for ") + peerTextForLog(fileId) +
       QStringLiteral(":\n")},
      std::nullopt, [&]() -> std::optional<QString> {
        const QString folder = _tempAttachmentsDir();
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
          throw std::runtime_error("Cannot create the temporary folder");
        }
        // Also a folder left by an older run: the decrypted copies are the user's only.
        if (!QFile::setPermissions(folder, kUserOnlyFolder)) {
          throw std::runtime_error("Cannot make the temporary folder private");
        }
        const QString sanitized = sanitizedExportName(name);
        // An export of the same name in the same millisecond takes the next free one: a file the
        // UI is handing on is never overwritten.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QString path;
        QFile file;
        // NewOnly makes the open fail when the file exists, so the check and the creation are one
        // step. If 5000_a.png is there already, the next turn tries 5001_a.png, for up to 1000
        // names in all.
        for (qint64 ms = now; ms < now + 1000; ++ms) {
          path = folder + QLatin1Char('/') + QString::number(ms) + QLatin1Char('_') + sanitized;
          file.setFileName(path);
          if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kUserOnlyFile)) break;
          // Tells a taken name from a real failure. If the open failed and no such file exists, as
          // with a full disk or missing rights, trying further names would not help, so the
          // system's error is thrown at once.
          if (!QFileInfo::exists(path)) throw std::runtime_error(file.errorString().toStdString());
        }
        if (!file.isOpen()) throw std::runtime_error("No free name in the temporary folder");
        // A short write or a failed flush must not leave part of a file behind. The error text is
        // copied first, since closing the file resets it, and the file is closed before it is
        // removed.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
          const QString error = file.errorString();
          file.close();
          file.remove();
          throw std::runtime_error(error.toStdString());
        }
        // The sync needs the file still open and already flushed, hence its place between the
        // flush above and the close below. The path is returned after the sync has succeeded.
        if (!syncToDevice(file)) throw std::runtime_error("Cannot sync the exported file");
        file.close();
        Zlog::log()->info(
            QStringLiteral("[AABG] exportAttachmentToTemp() wrote %1 bytes → ").arg(bytes.size()) +
            peerTextForLog(path, 400));
        return path;
      });
}

QCoro::Task<> AppActionsBG::cleanupTempAttachments() {
  tryLogged({QStringLiteral("[AABG] cleanupTempAttachments() error:\n")}, [&] {
    QDir folder(_tempAttachmentsDir());
    // A folder that was never created, or is gone already, is the normal case when nothing was
    // exported, so this returns without a log line.
    if (!folder.exists()) return;
    if (!folder.removeRecursively()) {
      throw std::runtime_error("Cannot delete every file of the temporary folder");
    }
    Zlog::log()->info(QStringLiteral("[AABG] cleanupTempAttachments() deleted temp dir"));
  });
  co_return;
}

// ---- deletion

QCoro::Task<std::optional<QString>> AppActionsBG::deleteAttachmentMessage(
    qint64 channelDbid, qint64 key, std::optional<qint64> serial,
    std::optional<QString> transferId) {
  const auto channel = connState->channelStateMap.value(channelDbid);
  if (!channel || !channel->channelData) co_return QStringLiteral("Channel not found");
  QString failure;
  try {
    // Cancelled before anything is deleted, so a running transfer does not go on working with
    // files that are about to go. The lambda drops the text that cancelAttachmentTransfer may
    // return; a failure there does not hold up the deletion.
    if (transferId && !transferId->isEmpty()) {
      // A pull or upload of the transfer stops at once, and the relay is asked to drop it.
      co_await tryLogged(
          {QStringLiteral("[AABG] deleteAttachmentMessage() cancel failed, continuing: "),
           LogLevel::warning},
          [&]() -> QCoro::Task<> { co_await cancelAttachmentTransfer(channelDbid, *transferId); });
    }
    const QString boxName = channel->channelData->attachmentsBoxCuid.value_or(QString());
    if (!boxName.isEmpty()) {
      if (const auto list =
              co_await myStowbin->attachmentsManager->loadAttachments(channelDbid, boxName, key)) {
        // The files go before the list, because the list is what names them. If deleting a file
        // throws, the list is still stored and a second attempt can find the files again.
        co_await myStowbin->attachmentFileManager->deleteMessageAttachments(channelDbid, *list);
        co_await myStowbin->attachmentsManager->deleteAttachments(channelDbid, boxName, key);
      }
    }
    // The serial identifies the message record, the key its attachments. Without a serial the
    // attachments are deleted all the same, the record stays, and the answer is the empty optional
    // that also stands for success.
    if (!serial) {
      Zlog::log()->warning(
          QStringLiteral("[AABG] deleteAttachmentMessage() no messageSerial provided, cannot "
                         "delete message record"));
      co_return std::nullopt;
    }
    if (!co_await myStowbin->msgBoxManager->deleteMessage(channelDbid, *serial)) {
      co_return QStringLiteral("Message not found for deletion (serial=%1)").arg(*serial);
    }
    co_return std::nullopt;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[AABG] deleteAttachmentMessage() error: ") + failure);
  co_return failure;
}

}  // namespace tzm
