#include "tessamir_core/imagez/attachment_thumbnail_worker.h"

#include <QBuffer>
#include <cmath>
#include <exception>

#include "tessamir_core/imagez/image_conversion.h"
#include "tessamir_core/imagez/upright_image.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace thumbnail_job {
QVariantMap defaultParams(const QByteArray& input) {
  return {{bytes, input},
          {maxDim, defaultMaxDim},
          {maxSize, defaultMaxSize},
          {quality, defaultQuality},
          {minQuality, defaultMinQuality}};
}
}  // namespace thumbnail_job

namespace {

namespace job = thumbnail_job;

// The thumbnail's size for target side `t`: the longer side becomes t (when it is larger), the
// other keeps the aspect ratio, rounded half away from zero, at least one pixel.
QSize thumbnailSize(int w, int h, int t) {
  if (w > h) {
    const int nw = w > t ? t : w;
    return {nw, qMax(1, int(std::lround(double(h) * nw / w)))};
  }
  const int nh = h > t ? t : h;
  return {qMax(1, int(std::lround(double(w) * nh / h))), nh};
}

QVariantMap answerOk(int w, int h, const QByteArray& thumb) {
  QVariantMap answer{{job::ok, true}, {job::width, w}, {job::height, h}};
  if (!thumb.isEmpty()) answer.insert(job::thumbBytes, thumb);
  return answer;
}

}  // namespace

QVariantMap procBgAttachmentsThumbnailWorker(const QVariantMap& params) noexcept {
  const QVariantMap failed{{job::ok, false}};
  try {
    const int maxDim = params.value(job::maxDim, job::defaultMaxDim).toInt();
    const int maxSize = params.value(job::maxSize, job::defaultMaxSize).toInt();
    const int quality = params.value(job::quality, job::defaultQuality).toInt();
    const int minQuality = params.value(job::minQuality, job::defaultMinQuality).toInt();
    if (maxDim < 1) return failed;

    // A JPEG far larger than the thumbnail decodes at twice its size: the smooth reduction
    // below still has pixels to average, and a 100-megapixel photo costs megabytes, not 400.
    auto decoded = decodeUprightImage(params.value(job::bytes).toByteArray(), 2 * maxDim);
    if (const auto* refused = std::get_if<ImageRefused>(&decoded)) {
      Zlog::log()->warning(QStringLiteral("[ATTACH-PROC] Image not decoded: ") + refused->reason);
      return failed;
    }
    const UprightImage& upright = std::get<UprightImage>(decoded);
    const QImage picture = opaqueOnWhite(upright.image);
    const int w = upright.uprightSize.width();
    const int h = upright.uprightSize.height();

    int side = qMin(qMax(w, h), maxDim);
    QByteArray last;
    for (int pass = 0; pass < job::maxPasses; ++pass) {
      const QSize size = thumbnailSize(w, h, side);
      // Never enlarge; a reduced decode is scaled to the exact size as well.
      const QImage scaled =
          (w > side || h > side || picture.size() != QSize(w, h))
              ? picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              : picture;
      for (int q = quality; q >= minQuality; q -= 10) {
        QByteArray encoded = encodeImage(scaled, "jpeg", q);
        if (encoded.isEmpty()) return failed;
        last = encoded;
        if (last.size() <= maxSize) {
          QVariantMap answer = answerOk(w, h, last);
          answer.insert(job::thumbQuality, q);
          return answer;
        }
      }
      if (side <= job::smallestSide) break;
      side = qMax(job::smallestSide, int(std::lround(side * 0.85)));
    }
    return answerOk(w, h, last);
  } catch (const std::exception& e) {
    Zlog::log()->warning(QStringLiteral("[ATTACH-PROC] Thumbnail job failed: ") +
                         QString::fromUtf8(e.what()));
    return failed;
  } catch (...) {
    return failed;
  }
}

}  // namespace tzm
