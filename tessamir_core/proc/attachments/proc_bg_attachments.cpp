/*
 * Turns one file's bytes into the metadata of an attachment. processBytes names the MIME type
 * first, and that choice steers the rest: an image type goes through _processImage to a pool job
 * for size and thumbnail, anything else returns at once. A job that times out, cannot decode or
 * throws still yields a result with bytes, type, size and file id, just without dimensions or
 * thumbnail. The thumbnail and its id are set and cleared together.
 */
#include "tessamir_core/proc/attachments/proc_bg_attachments.h"

#include <exception>

#include "tessamir_core/ccc/ccc_worker_pool.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/imagez/attachment_thumbnail_worker.h"
#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The length is passed because some signatures contain a zero byte, as "II*\0" does. The size test
// must come first: sliced requires a range inside the array.
bool startsWith(const QByteArray& bytes, qsizetype offset, const char* magic, qsizetype length) {
  return bytes.size() >= offset + length &&
         QByteArrayView(bytes).sliced(offset, length) == QByteArrayView(magic, length);
}

// Rule 7: an ISO base media file, told apart by its major brand.
QString mimeTypeForBrand(const QByteArray& bytes) {
  // The brand fills bytes 8 to 11, so a shorter file has none to read and gets the same answer as
  // an unknown brand.
  if (bytes.size() < 12) return QStringLiteral("video/mp4");
  const QByteArray brand = bytes.mid(8, 4);
  if (brand == "heic" || brand == "heix") return QStringLiteral("image/heic");
  if (brand == "mif1" || brand == "hevc" || brand == "hevx") return QStringLiteral("image/heif");
  if (brand == "avif" || brand == "avis") return QStringLiteral("image/avif");
  // Brands are four characters padded with spaces, so the trailing spaces here and in "M4A "
  // belong to the comparison.
  if (brand == "qt  ") return QStringLiteral("video/quicktime");
  if (brand == "M4A ") return QStringLiteral("audio/mp4");
  return QStringLiteral("video/mp4");
}

// The first match wins. Under 8 bytes nothing is tried, even where a shorter signature would fit:
// the 7 bytes "%PDF-1." give none, and the caller falls back to the name.
std::optional<QString> mimeTypeBySignature(const QByteArray& b) {
  if (b.size() < 8) return std::nullopt;
  if (startsWith(b, 0, "\xFF\xD8\xFF", 3)) return QStringLiteral("image/jpeg");
  if (startsWith(b, 0, "\x89PNG\r\n\x1A\n", 8)) return QStringLiteral("image/png");
  if (startsWith(b, 0, "GIF8", 4)) return QStringLiteral("image/gif");
  // RIFF is a container shared with other formats such as WAVE, so the form name at offset 8 has
  // to match too. This takes 12 bytes; an 11-byte "RIFF....WEB" falls through.
  if (startsWith(b, 0, "RIFF", 4) && startsWith(b, 8, "WEBP", 4))
    return QStringLiteral("image/webp");
  if (startsWith(b, 0, "BM", 2)) return QStringLiteral("image/bmp");
  // The two TIFF byte orders: little-endian starts with II, big-endian with MM.
  if (startsWith(b, 0, "II*\0", 4) || startsWith(b, 0, "MM\0*", 4))
    return QStringLiteral("image/tiff");
  // The box type follows a 4-byte box size, hence offset 4. From here on an answer is certain, so
  // the extension is not consulted for such files.
  if (startsWith(b, 4, "ftyp", 4)) return mimeTypeForBrand(b);
  if (startsWith(b, 0, "%PDF", 4)) return QStringLiteral("application/pdf");
  // MP3 data starts either with a bare MPEG frame header or with an ID3 tag.
  if (startsWith(b, 0, "\xFF\xFB", 2) || startsWith(b, 0, "\xFF\xFA", 2) ||
      startsWith(b, 0, "ID3", 3))
    return QStringLiteral("audio/mpeg");
  return std::nullopt;
}

}  // namespace

ProcBgAttachments::ProcBgAttachments(QThreadPool* pool) : _poolOverride(pool) {}

// The override is borrowed, not owned: it must outlive this object and the jobs started on it.
QThreadPool& ProcBgAttachments::_pool() const {
  return _poolOverride ? *_poolOverride : CryptoWorkerPool::shared();
}

const NativeImageConverter& ProcBgAttachments::nativeConverter() {
  // One converter for the whole process, built on the first call; C++ makes that initialization
  // thread-safe.
  static const QtImageConverter converter;
  return converter;
}

QString ProcBgAttachments::_getExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // Without the second test a name such as "a." would still give an empty result, but only by way
  // of mid past the end.
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1);
}

QString ProcBgAttachments::_detectMimeType(const QByteArray& bytes, const QString& name) {
  if (auto bySignature = mimeTypeBySignature(bytes)) return *bySignature;
  return mimeTypeForExtension(_getExtension(name).toLower());
}

// The arguments are taken by value because the coroutine can suspend while the caller's own
// objects go away.
QCoro::Task<AttachmentProcessResult> ProcBgAttachments::processBytes(QByteArray bytes,
                                                                     QString name) {
  // Read before the bytes are moved into the result or the image path.
  const qint64 size = bytes.size();
  const QString fileCuid = Cuid::generate();
  const QString mimeType = _detectMimeType(bytes, name);
  Zlog::log()->debug(QStringLiteral("[ATTACH-PROC] Processing file: ") + name);
  Zlog::log()->debug(
      QStringLiteral("[ATTACH-PROC]   Size: %1 bytes, MIME: %2").arg(size).arg(mimeType));
  // The type may also come from the extension, so text named "x.png" enters the image path, fails
  // to decode there and returns without dimensions.
  if (mimeType.startsWith(QStringLiteral("image/"))) {
    co_return co_await _processImage(std::move(bytes), mimeType, size, fileCuid);
  }
  AttachmentProcessResult result;
  result.bytes = std::move(bytes);
  result.mimeType = mimeType;
  result.sizeBytes = size;
  result.fileCuid = fileCuid;
  co_return result;
}

QCoro::Task<AttachmentProcessResult> ProcBgAttachments::_processImage(QByteArray bytes,
                                                                      QString mimeType, qint64 size,
                                                                      QString fileCuid) {
  // The thumbnail search of the pool job is our own in any case: the converter only re-encodes.
  AttachmentProcessResult result =
      co_await _processImageInPool(std::move(bytes), mimeType, size, fileCuid);
  // Only reported: the result is returned all the same, and the caller sees the missing thumbnail
  // from its empty fields.
  if (!result.thumbBytes || !result.thumbCuid) {
    Zlog::log()->error(
        QStringLiteral("[ATTACH-PROC] ⚠ THUMBNAIL GENERATION FAILED COMPLETELY: MIME=%1, size=%2, "
                       "fileCuid=%3. No thumbnail could be produced for this image.")
            .arg(mimeType)
            .arg(size)
            .arg(fileCuid));
  }
  co_return result;
}

QCoro::Task<AttachmentProcessResult> ProcBgAttachments::_processImageInPool(QByteArray bytes,
                                                                            QString mimeType,
                                                                            qint64 size,
                                                                            QString fileCuid) {
  // What holds in every outcome is filled in first, so each early return below hands back a usable
  // result.
  AttachmentProcessResult result;
  result.bytes = bytes;
  result.mimeType = mimeType;
  result.sizeBytes = size;
  result.fileCuid = fileCuid;
  try {
    co_await _ensureWorkers();
    // The job holds its own QByteArray because it can run on after the time limit, when this
    // coroutine is already gone. It is noexcept, so an exception escaping the worker function
    // would end the process and never reach the catch below.
    std::optional<QVariantMap> answer = co_await CryptoWorkerPool::runWithin(
        _pool(), WorkPriority::high, thumbnailTimeLimit, [input = bytes]() noexcept {
          return procBgAttachmentsThumbnailWorker(thumbnail_job::defaultParams(input));
        });
    if (!answer) {
      Zlog::log()->error(
          QStringLiteral("[ATTACH-PROC] Error processing image: no answer within %1 s")
              .arg(thumbnailTimeLimit.count()));
      co_return result;
    }
    // A missing key reads as false too, so an answer without the flag counts as a failed decode.
    if (!answer->value(thumbnail_job::ok).toBool()) {
      Zlog::log()->warning(QStringLiteral(
          "[ATTACH-PROC] Failed to decode image (worker), returning without dimensions"));
      co_return result;
    }
    // toInt gives 0 for a missing or non-numeric value; the flags keep that 0 from being stored as
    // a real dimension.
    bool wOk = false;
    bool hOk = false;
    const int w = answer->value(thumbnail_job::width).toInt(&wOk);
    const int h = answer->value(thumbnail_job::height).toInt(&hOk);
    if (wOk) result.width = w;
    if (hOk) result.height = h;
    if (wOk && hOk) {
      Zlog::log()->debug(QStringLiteral("[ATTACH-PROC]   Dimensions: %1x%2").arg(w).arg(h));
    }
    const QVariant thumb = answer->value(thumbnail_job::thumbBytes);
    // The type is checked because toByteArray on a missing value would give an empty array, which
    // would then pass for a thumbnail and get an id.
    if (thumb.typeId() == QMetaType::QByteArray) {
      result.thumbBytes = thumb.toByteArray();
      result.thumbCuid = Cuid::generate();
      Zlog::log()->debug(QStringLiteral("[ATTACH-PROC]   Thumbnail: %1 bytes, CUID: %2")
                             .arg(result.thumbBytes->size())
                             .arg(*result.thumbCuid));
    }
  } catch (...) {
    Zlog::log()->error(QStringLiteral("[ATTACH-PROC] Error processing image: ") +
                       errorText(std::current_exception()));
    // The exception may come after some of these were set, for example between the thumbnail and
    // its id, so all four are cleared to keep them consistent.
    result.width.reset();
    result.height.reset();
    result.thumbBytes.reset();
    result.thumbCuid.reset();
  }
  co_return result;
}

QCoro::Task<> ProcBgAttachments::_ensureWorkers() {
  co_return;
}

}  // namespace tzm
