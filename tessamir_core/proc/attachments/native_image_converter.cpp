#include "tessamir_core/proc/attachments/native_image_converter.h"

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

}  // namespace tzm
