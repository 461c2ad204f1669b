// The encrypted attachment and thumbnail files of every channel:
//   <data directory>/a                     the attachment folder
//   <data directory>/a/<channel dbid>      one folder per channel
//   <data directory>/a/<channel dbid>/<id> one file per attachment (fileCuid) or thumbnail
//                                          (thumbCuid): the cipher chain's output, no header
//
// Ids come from records and from peers: an id that is not of the generated form is refused
// with std::invalid_argument before any disk access, and a path that resolves outside its
// channel folder (through a link) is refused as well. A file is written under a temporary name
// in its folder, synced and renamed over its real name, so the real name only ever holds a
// whole file. Encryption and decryption run on the manager's cipher pool.
//
// Writing and reading log their failures and pass them on; deleting and counting log theirs
// and carry on. Runs on the worker's thread only; callers do not write one id twice at once.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryFile>
#include <memory>

#include "tessamir_core/ccc/ccc_iso_manager.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

class AttachmentFileManager {
 public:
  // Large files are written in pieces of this size: one write of a whole large file costs
  // several times as much on some machines, and many small writes cost too.
  static constexpr qsizetype kWritePieceBytes = 256 * 1024;

  AttachmentFileManager(std::unique_ptr<CryptoIsolateManager> cryptoIsolateManager,
                        QString dataDirectory);
  virtual ~AttachmentFileManager() = default;
  AttachmentFileManager(const AttachmentFileManager&) = delete;
  AttachmentFileManager& operator=(const AttachmentFileManager&) = delete;

  // Starts the cipher pool once; later calls do nothing more.
  QCoro::Task<> initialize();

  QString attachmentsBasePath() const;
  QString getChannelPath(qint64 channelDbid) const;
  // Throw std::invalid_argument for an id that is not of the generated form.
  QString getFilePath(qint64 channelDbid, const QString& id) const;
  QString getThumbnailPath(qint64 channelDbid, const QString& id) const;

  QCoro::Task<> ensureChannelDir(qint64 channelDbid);

  // Encrypts and stores the content; the length of the stored ciphertext. A failed encryption
  // is CryptoProviderError "CCC encryption failed: ..." and writes nothing.
  QCoro::Task<qint64> writeAttachment(qint64 channelDbid, QString channelUuid, QString fileCuid,
                                      QByteArray content, OrderedVariantMap cipherParams,
                                      QList<int> cipherSequence);
  QCoro::Task<qint64> writeThumbnail(qint64 channelDbid, QString channelUuid, QString thumbCuid,
                                     QByteArray content, OrderedVariantMap cipherParams,
                                     QList<int> cipherSequence);
  // Stores bytes that are encrypted already, unchanged.
  QCoro::Task<> writeEncryptedFile(qint64 channelDbid, QString id, QByteArray bytes);

  // An encrypted file that arrives in pieces: appended under a temporary name in its channel
  // folder, and put in place, synced, by commit(). Without a commit nothing takes its name and
  // the temporary file goes with the writer. Failures throw std::filesystem::filesystem_error.
  class IncomingFile {
   public:
    ~IncomingFile();
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    void append(QByteArrayView bytes);
    qint64 size() const { return _size; }
    void commit();

   private:
    friend class AttachmentFileManager;
    IncomingFile(AttachmentFileManager& manager, qint64 channelDbid, QString path);

    AttachmentFileManager& _manager;
    qint64 _channelDbid;
    QString _path;
    std::unique_ptr<QTemporaryFile> _temporary;
    qint64 _size = 0;
    bool _committed = false;
  };
  // The id is checked as for every write; the channel folder is made when missing.
  std::unique_ptr<IncomingFile> openIncomingFile(qint64 channelDbid, const QString& id);

  // Reads and decrypts. A missing file is std::filesystem::filesystem_error "Attachment file not
  // found" ("Thumbnail not found") with the path; a failed decryption is CryptoProviderError
  // "CCC decryption failed: ...".
  QCoro::Task<QByteArray> readAttachment(qint64 channelDbid, QString channelUuid, QString fileCuid,
                                         OrderedVariantMap cipherParams, QList<int> cipherSequence);
  QCoro::Task<QByteArray> readThumbnail(qint64 channelDbid, QString channelUuid, QString thumbCuid,
                                        OrderedVariantMap cipherParams, QList<int> cipherSequence);

  // A missing file is no failure.
  QCoro::Task<> deleteAttachment(qint64 channelDbid, QString fileCuid);
  QCoro::Task<> deleteThumbnail(qint64 channelDbid, QString thumbCuid);
  // Every file and thumbnail of one message, in item order.
  QCoro::Task<> deleteMessageAttachments(qint64 channelDbid, MsgDataAttachments attachments);
  QCoro::Task<> deleteChannelFiles(qint64 channelDbid);
  // The regular files directly in the channel folder; 0 without a folder or on a failure.
  QCoro::Task<qint64> getChannelFileCount(qint64 channelDbid);
  QCoro::Task<> deleteAllFiles();

  CryptoIsolateManager& cryptoIsolateManager() { return *_cryptoIsolateManager; }

 protected:
  // Puts the synced temporary file in place of `path` in one step.
  virtual void _replaceFile(const QString& temporaryPath, const QString& path);

 private:
  enum class Kind { attachment, thumbnail };

  // The file's path once the id and where it resolves to are confirmed.
  QString _checkedPath(qint64 channelDbid, const QString& id) const;
  QCoro::Task<qint64> _write(Kind kind, qint64 channelDbid, QString channelUuid, QString id,
                             QByteArray content, OrderedVariantMap cipherParams,
                             QList<int> cipherSequence);
  QCoro::Task<QByteArray> _read(Kind kind, qint64 channelDbid, QString channelUuid, QString id,
                                OrderedVariantMap cipherParams, QList<int> cipherSequence);
  void _delete(Kind kind, qint64 channelDbid, const QString& id);
  void _storeFile(qint64 channelDbid, const QString& path, const QByteArray& bytes);

  std::unique_ptr<CryptoIsolateManager> _cryptoIsolateManager;
  QString _dataDirectory;
};

}  // namespace tzm
