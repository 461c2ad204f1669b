// The platform image converter that preparation asks for HEIC/HEIF to JPEG, re-encoding with a
// resize bound and dropping metadata. The UI context's converter is a stateless toolkit object
// that does not cross into the worker process, and converts nothing anyway: the worker uses
// NoOpNativeImageConverter, so every conversion step takes its "no converted image" branch.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "tessamir_core/data/media_settings_data.h"

namespace tzm {

enum class NativeOutputFormat { png, jpeg };

// "NativeOutputFormat.png", "NativeOutputFormat.jpeg"
QString nativeOutputFormatText(NativeOutputFormat format);

class NativeImageConverter {
 public:
  virtual ~NativeImageConverter() = default;
  [[nodiscard]] virtual bool supportsNativeConversion() const = 0;
  // The converted picture, or none.
  virtual QCoro::Task<std::optional<QByteArray>> convert(QByteArray bytes,
                                                         NativeOutputFormat format,
                                                         MediaImageResizeOption resize,
                                                         bool stripMetadata) const = 0;
};

class NoOpNativeImageConverter final : public NativeImageConverter {
 public:
  [[nodiscard]] bool supportsNativeConversion() const override { return false; }
  QCoro::Task<std::optional<QByteArray>> convert(QByteArray, NativeOutputFormat,
                                                 MediaImageResizeOption, bool) const override;
};

}  // namespace tzm
