// The image converter that preparation and export ask for re-encoding with a resize bound and
// without metadata. The worker's is QtImageConverter: Qt's codecs on the cipher pool, so a big
// picture never stalls the worker's loop. HEIC/HEIF is not read here: such a picture gets no
// converted image, and the option cards say so before anything is sent or exported.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>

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

// Decodes with Qt (orientation applied, declared size bounded), scales to the option's bound
// keeping the aspect ratio and never enlarging, and encodes as asked; a picture needing none of
// that comes back unchanged.
class QtImageConverter final : public NativeImageConverter {
 public:
  // Past it the job runs on to its end, its answer dropped.
  static constexpr std::chrono::seconds kTimeLimit{60};

  [[nodiscard]] bool supportsNativeConversion() const override { return true; }
  // None when the picture cannot be converted (logged).
  QCoro::Task<std::optional<QByteArray>> convert(QByteArray bytes, NativeOutputFormat format,
                                                 MediaImageResizeOption resize,
                                                 bool stripMetadata) const override;

  // The converted bytes, or why not in words for the person (`name` is the file's).
  // `qtFormat` names a format Qt writes ("jpeg", "png", "webp", ...); empty: the picture's own.
  static QCoro::Task<std::variant<QByteArray, QString>> convertOrExplain(
      QByteArray bytes, QByteArray qtFormat, MediaImageResizeOption resize, bool stripMetadata,
      QString name);
};

}  // namespace tzm
