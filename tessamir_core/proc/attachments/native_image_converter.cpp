/*
 * Converts pictures to PNG or JPEG within a size bound, on the shared crypto pool instead of the
 * calling thread. convertOrExplain() does the work and answers with either the new bytes or a
 * sentence saying why there are none. convert() wraps it for callers that need only the bytes and
 * turns a refusal into an empty optional. The no-op converter gives that same empty answer for
 * every picture, so callers handle both converters alike.
 */
#include "tessamir_core/proc/attachments/native_image_converter.h"

#include "tessamir_core/ccc/ccc_worker_pool.h"
#include "tessamir_core/imagez/image_conversion.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QString nativeOutputFormatText(NativeOutputFormat format) {
  return format == NativeOutputFormat::png ? QStringLiteral("NativeOutputFormat.png")
                                           : QStringLiteral("NativeOutputFormat.jpeg");
}

QCoro::Task<std::optional<QByteArray>> NoOpNativeImageConverter::convert(QByteArray,
                                                                         NativeOutputFormat,
                                                                         MediaImageResizeOption,
                                                                         bool) const {
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> QtImageConverter::convert(QByteArray bytes,
                                                                 NativeOutputFormat format,
                                                                 MediaImageResizeOption resize,
                                                                 bool stripMetadata) const {
  std::variant<QByteArray, QString> converted = co_await convertOrExplain(
      std::move(bytes), format == NativeOutputFormat::png ? "png" : "jpeg", resize, stripMetadata,
      QStringLiteral("the picture"));
  if (auto* out = std::get_if<QByteArray>(&converted)) co_return std::move(*out);
  co_return std::nullopt;
}

QCoro::Task<std::variant<QByteArray, QString>> QtImageConverter::convertOrExplain(
    QByteArray bytes, QByteArray qtFormat, MediaImageResizeOption resize, bool stripMetadata,
    QString name) {
  const ImageConversion conversion{qtFormat, mediaImageResizeOptionMaxSide(resize), stripMetadata};
  std::optional<std::variant<QByteArray, ImageRefused>> answer =
      // Below the message ciphers on the shared pool: a large picture's decode must not hold a
      // message back.
      co_await CryptoWorkerPool::runWithin(
          CryptoWorkerPool::shared(), WorkPriority::regular, kTimeLimit,
          [input = std::move(bytes), conversion]() noexcept
          -> std::variant<QByteArray, ImageRefused> {
            // The task is noexcept, so an exception leaving it would end the process. Caught here,
            // it becomes an ordinary refusal with its text as the reason.
            try {
              return convertImage(input, conversion);
            } catch (const std::exception& e) {
              return ImageRefused{QString::fromUtf8(e.what())};
            }
          });
  QString reason;
  // No value means the time limit passed, which is different from a conversion that ran and was
  // refused.
  if (!answer) {
    reason = QStringLiteral("it took longer than %1 s").arg(kTimeLimit.count());
  } else if (auto* out = std::get_if<QByteArray>(&*answer)) {
    co_return std::move(*out);
  } else {
    reason = std::get<ImageRefused>(*answer).reason;
  }
  // The log gets the name through peerTextForLog(), while the returned sentence carries it as it
  // was given.
  Zlog::log()->warning(QStringLiteral("[ATTACH-PROC] Image not converted: ") +
                       peerTextForLog(name) + QStringLiteral(": ") + reason);
  co_return name + QStringLiteral(" could not be converted (") + reason +
      QStringLiteral("); nothing was written for it.");
}

}  // namespace tzm
