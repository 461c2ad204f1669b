// ProcBgAttachments: what one outgoing attachment's metadata needs of its bytes: a fresh file
// id, the MIME type from the bytes' signature (the name's extension only as a fall-back) and,
// for a picture, its upright pixel size and a small JPEG thumbnail made on the cipher pool
// (imagez/attachment_thumbnail_worker.h), so decoding never blocks the worker's loop.
//
// Stateless: callers make one per operation. Runs on the worker's thread; only the thumbnail
// job leaves it, with a copy of the bytes, and its answer map comes back.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <optional>

#include "tessamir_core/proc/attachments/native_image_converter.h"

namespace tzm {

struct AttachmentProcessResult {
  QByteArray bytes;  // the input, unchanged
  std::optional<QByteArray> thumbBytes;
  QString mimeType;
  std::optional<int> width;  // upright size; none for no picture or one that does not decode
  std::optional<int> height;
  qint64 sizeBytes = 0;
  QString fileCuid;                  // fresh for every call
  std::optional<QString> thumbCuid;  // present exactly when thumbBytes is
};

class ProcBgAttachments {
 public:
  // The pool job's limit: generous (a 268-megapixel JPEG takes seconds); past it the picture
  // goes without thumbnail while the job runs on to its end.
  static constexpr std::chrono::seconds thumbnailTimeLimit{60};

  // `pool` null: the process-wide cipher pool.
  explicit ProcBgAttachments(QThreadPool* pool = nullptr);

  // The worker's converter (native_image_converter.h).
  static const NativeImageConverter& nativeConverter();
  [[nodiscard]] static bool supportsNativeConversion() {
    return nativeConverter().supportsNativeConversion();
  }

  // Never throws. `name` serves only the MIME fall-back and the log.
  QCoro::Task<AttachmentProcessResult> processBytes(QByteArray bytes, QString name);

  // The signature table, then mimeTypeForExtension of the lower-cased extension.
  static QString _detectMimeType(const QByteArray& bytes, const QString& name);
  // After the last "."; empty without a dot or when the dot ends the name. Case kept.
  static QString _getExtension(const QString& name);

  QCoro::Task<AttachmentProcessResult> _processImage(QByteArray bytes, QString mimeType,
                                                     qint64 size, QString fileCuid);
  QCoro::Task<AttachmentProcessResult> _processImageInPool(QByteArray bytes, QString mimeType,
                                                           qint64 size, QString fileCuid);
  // The pool is started with the store (CryptoIsolateManager::initialize) or on first use;
  // nothing to wait for beyond that.
  static QCoro::Task<> _ensureWorkers();

 private:
  QThreadPool& _pool() const;

  QThreadPool* _poolOverride;
};

}  // namespace tzm
