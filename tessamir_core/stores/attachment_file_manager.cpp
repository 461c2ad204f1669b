/*
 * Keeps attachments and thumbnails as encrypted files, one per id, in a folder per channel below
 * the data directory. Writing checks the id, encrypts through the CryptoIsolateManager and stores
 * the result under a temporary name that is synced and then renamed; reading checks the id, loads
 * the whole file and decrypts it. Content that is already encrypted skips the cipher, either in
 * one call or piece by piece through an IncomingFile, which must be committed to take its real
 * name. Folders are created on demand, so deleting them leaves the manager usable.
 */
#include "tessamir_core/stores/attachment_file_manager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/file_sync.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tzm {
namespace {

namespace fs = std::filesystem;

constexpr char kTag[] = "[ATTACH-FILE] ";

// Goes through UTF-16, which std::filesystem converts to the platform's own form. A plain
// std::string would be read in the local code page on Windows and could garble names outside it.
fs::path fsPath(const QString& path) {
  return fs::path(path.toStdU16String());
}

QString kindName(bool thumbnail) {
  return thumbnail ? QStringLiteral("thumbnail") : QStringLiteral("attachment");
}

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// The error code is io_error whatever the cause; the real reason is in the text. A missing file is
// reported by _read() with a code of its own, so callers can tell the two apart.
[[noreturn]] void throwFileError(const char* what, const QString& path, const QString& detail) {
  throw fs::filesystem_error(std::string(what) + ": " + detail.toStdString(), fsPath(path),
                             std::make_error_code(std::errc::io_error));
}

// The file's bytes on the storage device before it takes the real name.
void syncOrThrow(QFile& file) {
  // Throwing here keeps the callers from reaching their rename, so a file whose bytes may not have
  // arrived does not replace a good one.
  if (!syncToDevice(file)) throwFileError("Cannot sync file", file.fileName(), file.errorString());
}

// The folder's entry for a renamed file, where the platform keeps one apart.
void syncFolder(const QString& folder) {
#ifndef Q_OS_WIN
  // On POSIX systems a rename changes the folder, and syncing the file does not cover that.
  // Without this step the new name could be missing after a power loss although the file's bytes
  // were stored.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  // The file already has its real name at this point, so a folder that cannot be opened is passed
  // over instead of turning a finished write into a failure.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  Q_UNUSED(folder);
#endif
}

}  // namespace

AttachmentFileManager::AttachmentFileManager(
    std::unique_ptr<CryptoIsolateManager> cryptoIsolateManager, QString dataDirectory)
    : _cryptoIsolateManager(std::move(cryptoIsolateManager)),
      _dataDirectory(std::move(dataDirectory)) {
  // Tests the member and not the parameter, which is empty after the move. Refusing null here lets
  // the other methods use the pointer without a check.
  if (!_cryptoIsolateManager) {
    throw std::invalid_argument("AttachmentFileManager needs a CryptoIsolateManager");
  }
}

// Prepares the crypto manager and nothing else; the folders are made when a channel gets its first
// file.
QCoro::Task<> AttachmentFileManager::initialize() {
  co_await _cryptoIsolateManager->initialize();
}

// deleteAllFiles() removes this folder with everything in it, so nothing that should outlive the
// attachments belongs below it.
QString AttachmentFileManager::attachmentsBasePath() const {
  return _dataDirectory + QStringLiteral("/a");
}

// The name is the plain decimal number, so it cannot contain a separator: channel 7 gives the data
// directory followed by /a/7.
QString AttachmentFileManager::getChannelPath(qint64 channelDbid) const {
  return attachmentsBasePath() + QLatin1Char('/') + QString::number(channelDbid);
}

QString AttachmentFileManager::getFilePath(qint64 channelDbid, const QString& id) const {
  // Only the generated form: no separators, dots, drive letters, device names or blanks.
  if (!Cuid::isGeneratedId(id)) {
    // The message gives the length and not the id, because _checkedPath() writes this text to the
    // log. For "../../tzm_32" it says 12 chars.
    throw std::invalid_argument("Invalid attachment file id (" + std::to_string(id.size()) +
                                " chars): not a generated id");
  }
  return getChannelPath(channelDbid) + QLatin1Char('/') + id;
}

// Thumbnails lie in the same folder under the same kind of name. Only the id tells the two apart,
// so a thumbnail that shared its attachment's id would overwrite it.
QString AttachmentFileManager::getThumbnailPath(qint64 channelDbid, const QString& id) const {
  return getFilePath(channelDbid, id);
}

// The methods that read, write or delete a single file call this first. It throws
// std::invalid_argument both for an id of the wrong form and for a path that leads elsewhere,
// after logging a warning.
QString AttachmentFileManager::_checkedPath(qint64 channelDbid, const QString& id) const {
  try {
    const QString path = getFilePath(channelDbid, id);
    // Where the file would really be: a link in the folder must not lead out of it.
    std::error_code folderError;
    std::error_code fileError;
    // weakly_canonical() resolves links in the part of the path that exists and keeps the rest, so
    // the comparison also works before the first write, when neither folder nor file is there yet.
    const fs::path folder = fs::weakly_canonical(fsPath(getChannelPath(channelDbid)), folderError);
    const fs::path file = fs::weakly_canonical(fsPath(path), fileError);
    // Folder and file are both resolved, so a data directory that is itself reached through a link
    // still passes. If the folder is /d/a/7 and the entry is a link to /etc/x, the file's parent
    // becomes /etc, which differs, and the path is refused.
    if (folderError || fileError || file.parent_path() != folder) {
      throw std::invalid_argument("Attachment file path lies outside its channel folder");
    }
    // The path as built, not the resolved one, so later steps act on the entry in the channel
    // folder itself.
    return path;
  } catch (const std::invalid_argument& e) {
    // The id came from outside: it is not repeated here.
    Zlog::log()->warning(QString::fromLatin1(kTag) + QStringLiteral("Refused file id: ") +
                         errorText(e));
    throw;
  }
}

QCoro::Task<> AttachmentFileManager::ensureChannelDir(qint64 channelDbid) {
  const QString path = getChannelPath(channelDbid);
  // The usual case after a channel's first file. Otherwise mkpath() creates the missing parents
  // too, including the base folder after deleteAllFiles().
  if (QFileInfo(path).isDir()) co_return;
  if (!QDir().mkpath(path)) {
    throw fs::filesystem_error("Cannot create channel directory", fsPath(path),
                               std::make_error_code(std::errc::io_error));
  }
  Zlog::log()->debug(QString::fromLatin1(kTag) + QStringLiteral("Created channel directory: ") +
                     path);
}

// Puts the bytes under the real name in one step at the end, so a failure on the way leaves an
// earlier file of that name untouched. The channel folder must exist already; both callers await
// ensureChannelDir() first. Throws if a step before the rename, or the rename itself, fails.
void AttachmentFileManager::_storeFile(qint64 channelDbid, const QString& path,
                                       const QByteArray& bytes) {
  const QString folder = getChannelPath(channelDbid);
  // A hidden name of its own beside the real one; removed unless it was renamed.
  QTemporaryFile temporary(folder + QStringLiteral("/.") + QFileInfo(path).fileName() +
                           QStringLiteral(".XXXXXX"));
  if (!temporary.open()) {
    throwFileError("Cannot create temporary file", folder, temporary.errorString());
  }
  // In pieces: one write of a large file costs several times as much on some machines.
  for (qsizetype at = 0; at < bytes.size(); at += kWritePieceBytes) {
    const qsizetype n = std::min(kWritePieceBytes, bytes.size() - at);
    // A short write counts as a failure too; otherwise a full disk could leave a truncated file
    // that is then renamed.
    if (temporary.write(bytes.constData() + at, n) != n) {
      throwFileError("Cannot write file", temporary.fileName(), temporary.errorString());
    }
  }
  // Hands what QFile still buffers to the system. It has to come before the sync, which can only
  // cover bytes that the system already has.
  if (!temporary.flush()) {
    throwFileError("Cannot write file", temporary.fileName(), temporary.errorString());
  }
  syncOrThrow(temporary);
  temporary.close();
  // The rename comes after the sync. In the other order a power loss could leave the real name on
  // a file whose bytes were not yet stored, with the earlier version gone.
  _replaceFile(temporary.fileName(), path);
  // Reached only when the rename succeeded. If anything above throws, automatic removal is still
  // on and the destructor deletes the temporary file.
  temporary.setAutoRemove(false);
  syncFolder(folder);
}

void AttachmentFileManager::_replaceFile(const QString& temporaryPath, const QString& path) {
  // Replaces an existing file of that name, which QFile::rename() would refuse to do.
  fs::rename(fsPath(temporaryPath), fsPath(path));
}

// The arguments are taken by value because a coroutine can outlive the caller's expressions;
// references could dangle once it suspends. Returns the size of the encrypted file, not that of
// the content.
QCoro::Task<qint64> AttachmentFileManager::_write(Kind kind, qint64 channelDbid,
                                                  QString channelUuid, QString id,
                                                  QByteArray content,
                                                  OrderedVariantMap cipherParams,
                                                  QList<int> cipherSequence) {
  // The kind changes just the wording of the log; both kinds are encrypted and stored alike.
  const bool thumbnail = kind == Kind::thumbnail;
  // Stays outside the try block: a refused id has already been logged without its text, and the
  // handler below would write it out.
  const QString path = _checkedPath(channelDbid, id);
  qint64 length = 0;
  try {
    co_await ensureChannelDir(channelDbid);
    // The content, the channel uuid and the sequence are moved into the call and must not be used
    // after it.
    const CryptoResult result = co_await _cryptoIsolateManager->encrypt(
        std::move(content), std::move(channelUuid), std::move(cipherSequence), false, std::nullopt,
        toVariantMap(cipherParams));
    // The crypto manager can report failure in its result. Turning that into an exception sends it
    // through the same logging as a thrown error and keeps the empty or partial data from being
    // stored.
    if (!result.success) {
      throw CryptoProviderError("CCC encryption failed: " +
                                result.error.value_or(QString()).toStdString());
    }
    _storeFile(channelDbid, path, result.data);
    length = result.data.size();
  } catch (const std::exception& e) {
    Zlog::log()->error(QString::fromLatin1(kTag) + QStringLiteral("Failed to write ") +
                       kindName(thumbnail) + QStringLiteral(": ") + id + QLatin1Char('\n') +
                       errorText(e));
    // Logged and passed on, so the caller does not take a missing file for a stored one.
    throw;
  }
  Zlog::log()->debug(QString::fromLatin1(kTag) + QStringLiteral("Wrote ") + kindName(thumbnail) +
                     QStringLiteral(": ") + id + QStringLiteral(" (%1 bytes)").arg(length));
  co_return length;
}

QCoro::Task<qint64> AttachmentFileManager::writeAttachment(qint64 channelDbid, QString channelUuid,
                                                           QString fileCuid, QByteArray content,
                                                           OrderedVariantMap cipherParams,
                                                           QList<int> cipherSequence) {
  co_return co_await _write(Kind::attachment, channelDbid, std::move(channelUuid),
                            std::move(fileCuid), std::move(content), std::move(cipherParams),
                            std::move(cipherSequence));
}

QCoro::Task<qint64> AttachmentFileManager::writeThumbnail(qint64 channelDbid, QString channelUuid,
                                                          QString thumbCuid, QByteArray content,
                                                          OrderedVariantMap cipherParams,
                                                          QList<int> cipherSequence) {
  co_return co_await _write(Kind::thumbnail, channelDbid, std::move(channelUuid),
                            std::move(thumbCuid), std::move(content), std::move(cipherParams),
                            std::move(cipherSequence));
}

// Stores the bytes as they come. For readAttachment() or readThumbnail() to open the file later,
// they must have been encrypted with the channel uuid, sequence and cipher parameters that will be
// passed there.
QCoro::Task<> AttachmentFileManager::writeEncryptedFile(qint64 channelDbid, QString id,
                                                        QByteArray bytes) {
  const QString path = _checkedPath(channelDbid, id);
  try {
    co_await ensureChannelDir(channelDbid);
    _storeFile(channelDbid, path, bytes);
  } catch (const std::exception& e) {
    Zlog::log()->error(QString::fromLatin1(kTag) +
                       QStringLiteral("Failed to write encrypted file: ") + id + QLatin1Char('\n') +
                       errorText(e));
    throw;
  }
  Zlog::log()->debug(QString::fromLatin1(kTag) + QStringLiteral("Wrote pre-encrypted file: ") + id +
                     QStringLiteral(" (%1 bytes)").arg(bytes.size()));
}

// Keeps a reference to the manager, which must therefore outlive this object. The path is taken as
// given: openIncomingFile() has checked it before.
AttachmentFileManager::IncomingFile::IncomingFile(AttachmentFileManager& manager,
                                                  qint64 channelDbid, QString path)
    : _manager(manager), _channelDbid(channelDbid), _path(std::move(path)) {
  const QString folder = _manager.getChannelPath(_channelDbid);
  // The same work as ensureChannelDir(), done here directly because a constructor cannot await a
  // coroutine.
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
    throwFileError("Cannot create channel directory", folder, QStringLiteral("mkpath failed"));
  }
  _temporary = std::make_unique<QTemporaryFile>(
      folder + QStringLiteral("/.") + QFileInfo(_path).fileName() + QStringLiteral(".XXXXXX"));
  if (!_temporary->open()) {
    throwFileError("Cannot create temporary file", folder, _temporary->errorString());
  }
}

// Without a commit() the temporary file still has automatic removal on, so dropping the object
// discards a partly received file.
AttachmentFileManager::IncomingFile::~IncomingFile() = default;

void AttachmentFileManager::IncomingFile::append(QByteArrayView bytes) {
  // After the commit the file stands under its real name and counts as complete.
  if (_committed) throw std::logic_error("IncomingFile appended after its commit");
  if (_temporary->write(bytes.data(), bytes.size()) != bytes.size()) {
    throwFileError("Cannot write file", _temporary->fileName(), _temporary->errorString());
  }
  // Grows after a full write only, so a failed append is not included in the size.
  _size += bytes.size();
}

// Gives the received bytes their real name, with the same order as _storeFile(): flush, sync,
// rename, and only then automatic removal off. A second call after a success does nothing.
void AttachmentFileManager::IncomingFile::commit() {
  if (_committed) return;
  if (!_temporary->flush()) {
    throwFileError("Cannot write file", _temporary->fileName(), _temporary->errorString());
  }
  syncOrThrow(*_temporary);
  _temporary->close();
  _manager._replaceFile(_temporary->fileName(), _path);
  _temporary->setAutoRemove(false);
  // Set as soon as the rename has succeeded. If an earlier step throws it stays false, and the
  // destructor removes the temporary file.
  _committed = true;
  syncFolder(_manager.getChannelPath(_channelDbid));
}

std::unique_ptr<AttachmentFileManager::IncomingFile> AttachmentFileManager::openIncomingFile(
    qint64 channelDbid, const QString& id) {
  // An id of the wrong form throws here, before a folder or a temporary file is created.
  const QString path = _checkedPath(channelDbid, id);
  return std::unique_ptr<IncomingFile>(new IncomingFile(*this, channelDbid, path));
}

// Loads the whole file into memory and decrypts it in one call. The uuid, sequence and parameters
// must be those used for writing. As in _write(), the id is checked outside the try block and
// failures are logged and thrown again.
QCoro::Task<QByteArray> AttachmentFileManager::_read(Kind kind, qint64 channelDbid,
                                                     QString channelUuid, QString id,
                                                     OrderedVariantMap cipherParams,
                                                     QList<int> cipherSequence) {
  const bool thumbnail = kind == Kind::thumbnail;
  const QString path = _checkedPath(channelDbid, id);
  QByteArray plain;
  try {
    QFile file(path);
    // Checked before opening so that a missing file gets no_such_file_or_directory, while a file
    // that exists but cannot be opened gets io_error. A folder of that name counts as not found.
    if (!QFileInfo(path).isFile()) {
      throw fs::filesystem_error(thumbnail ? "Thumbnail not found" : "Attachment file not found",
                                 fsPath(path),
                                 std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (!file.open(QIODevice::ReadOnly)) {
      throwFileError("Cannot open file", path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and has no failure value of its own. Without this check a
    // read error would pass on a shortened file, to show up later as a decryption failure.
    if (file.error() != QFileDevice::NoError) {
      throwFileError("Cannot read file", path, file.errorString());
    }
    file.close();
    const CryptoResult result = co_await _cryptoIsolateManager->decrypt(
        std::move(bytes), std::move(channelUuid), std::move(cipherSequence), std::nullopt,
        toVariantMap(cipherParams));
    if (!result.success) {
      throw CryptoProviderError("CCC decryption failed: " +
                                result.error.value_or(QString()).toStdString());
    }
    plain = result.data;
  } catch (const std::exception& e) {
    Zlog::log()->error(QString::fromLatin1(kTag) + QStringLiteral("Failed to read ") +
                       kindName(thumbnail) + QStringLiteral(": ") + id + QLatin1Char('\n') +
                       errorText(e));
    throw;
  }
  Zlog::log()->debug(QString::fromLatin1(kTag) + QStringLiteral("Read ") + kindName(thumbnail) +
                     QStringLiteral(": ") + id + QStringLiteral(" (%1 bytes)").arg(plain.size()));
  co_return plain;
}

QCoro::Task<QByteArray> AttachmentFileManager::readAttachment(qint64 channelDbid,
                                                              QString channelUuid, QString fileCuid,
                                                              OrderedVariantMap cipherParams,
                                                              QList<int> cipherSequence) {
  co_return co_await _read(Kind::attachment, channelDbid, std::move(channelUuid),
                           std::move(fileCuid), std::move(cipherParams), std::move(cipherSequence));
}

QCoro::Task<QByteArray> AttachmentFileManager::readThumbnail(qint64 channelDbid,
                                                             QString channelUuid, QString thumbCuid,
                                                             OrderedVariantMap cipherParams,
                                                             QList<int> cipherSequence) {
  co_return co_await _read(Kind::thumbnail, channelDbid, std::move(channelUuid),
                           std::move(thumbCuid), std::move(cipherParams),
                           std::move(cipherSequence));
}

// The id is checked outside tryLogged(), so a refused id throws to the caller, while errors of the
// removal itself are handled there with a warning.
void AttachmentFileManager::_delete(Kind kind, qint64 channelDbid, const QString& id) {
  const bool thumbnail = kind == Kind::thumbnail;
  const QString path = _checkedPath(channelDbid, id);
  tryLogged({QString::fromLatin1(kTag) + QStringLiteral("Failed to delete ") + kindName(thumbnail) +
                 QStringLiteral(": ") + id + QLatin1Char('\n'),
             LogLevel::warning},
            [&] {
              // fs::remove() returns false when there was nothing to delete. That is not an error,
              // so deleting twice is harmless and the second time logs nothing.
              if (fs::remove(fsPath(path))) {
                Zlog::log()->debug(QString::fromLatin1(kTag) + QStringLiteral("Deleted ") +
                                   kindName(thumbnail) + QStringLiteral(": ") + id);
              }
            });
}

QCoro::Task<> AttachmentFileManager::deleteAttachment(qint64 channelDbid, QString fileCuid) {
  _delete(Kind::attachment, channelDbid, fileCuid);
  // Nothing is awaited here; co_return is what makes the function a coroutine, as its return type
  // needs.
  co_return;
}

QCoro::Task<> AttachmentFileManager::deleteThumbnail(qint64 channelDbid, QString thumbCuid) {
  _delete(Kind::thumbnail, channelDbid, thumbCuid);
  co_return;
}

QCoro::Task<> AttachmentFileManager::deleteMessageAttachments(qint64 channelDbid,
                                                              MsgDataAttachments attachments) {
  // Goes through the items in order. A file that is already gone does not stop the loop, but a
  // refused id throws out of it, and the items after it are not visited.
  for (const auto& item : attachments.items) {
    co_await deleteAttachment(channelDbid, item->fileCuid);
    if (item->thumbCuid) co_await deleteThumbnail(channelDbid, *item->thumbCuid);
  }
  Zlog::log()->debug(QString::fromLatin1(kTag) +
                     QStringLiteral("Deleted %1 attachments for message").arg(attachments.count()));
}

QCoro::Task<> AttachmentFileManager::deleteChannelFiles(qint64 channelDbid) {
  tryLogged({QString::fromLatin1(kTag) + QStringLiteral("Failed to delete channel directory: ") +
                 QString::number(channelDbid) + QLatin1Char('\n'),
             LogLevel::warning},
            [&] {
              const fs::path folder = fsPath(getChannelPath(channelDbid));
              // symlink_status() looks at the entry itself, so a link whose target is gone is
              // still found. remove_all() likewise removes a link and not what it points to.
              if (fs::exists(fs::symlink_status(folder))) {
                fs::remove_all(folder);
                Zlog::log()->info(QString::fromLatin1(kTag) +
                                  QStringLiteral("Deleted channel directory: ") +
                                  QString::number(channelDbid));
              }
            });
  co_return;
}

QCoro::Task<qint64> AttachmentFileManager::getChannelFileCount(qint64 channelDbid) {
  qint64 count = 0;
  try {
    const fs::path folder = fsPath(getChannelPath(channelDbid));
    // A channel without a folder simply has no files yet, so this returns 0 without a warning.
    if (!fs::is_directory(folder)) co_return 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      // is_regular_file() follows links, so a link to a file would count without the second test.
      if (entry.is_regular_file() && !entry.is_symlink()) ++count;
    }
  } catch (const std::exception& e) {
    Zlog::log()->warning(QString::fromLatin1(kTag) +
                         QStringLiteral("Failed to count channel files: ") +
                         QString::number(channelDbid) + QStringLiteral(", ") + errorText(e));
    // A failure also gives 0, so a caller cannot take 0 as proof that the folder is empty; the
    // warning in the log makes the difference.
    co_return 0;
  }
  co_return count;
}

QCoro::Task<> AttachmentFileManager::deleteAllFiles() {
  tryLogged({QString::fromLatin1(kTag) +
                 QStringLiteral("Failed to delete all attachments directory") + QLatin1Char('\n'),
             LogLevel::warning},
            [&] {
              const fs::path base = fsPath(attachmentsBasePath());
              // As for a single channel, the entry itself is tested and a link is removed without
              // following it. The next write creates the base folder again together with its
              // channel folder.
              if (fs::exists(fs::symlink_status(base))) {
                fs::remove_all(base);
                Zlog::log()->info(QString::fromLatin1(kTag) +
                                  QStringLiteral("Deleted all attachments directory"));
              }
            });
  co_return;
}

}  // namespace tzm
