/*
 * Passes the bytes through untouched when they are no convertible picture or when nothing is asked
 * of them, and otherwise hands them to QtImageConverter, whose bytes or explanation become the
 * answer.
 */
#include "tessamir_core/proc/attachments/attachment_export_conversion.h"

#include "tessamir_core/proc/attachments/native_image_converter.h"
#include "tessamir_core/proc/attachments/proc_bg_attachments.h"
#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {

QCoro::Task<std::variant<QByteArray, QString>> convertForExport(QByteArray bytes, QString name,
                                                                ImageExportChoice choice) {
  const bool convertible =
      !isHeicHeifBytes(bytes) &&
      isConvertibleImageMime(ProcBgAttachments::_detectMimeType(bytes, name));
  // Original size without a strip skips the converter, so such a picture is not re-encoded.
  if (!convertible ||
      (choice.resize == MediaImageResizeOption::original && !choice.stripMetadata)) {
    co_return std::move(bytes);
  }
  co_return co_await QtImageConverter::convertOrExplain(std::move(bytes), QByteArray(),
                                                        choice.resize, choice.stripMetadata, name);
}

}  // namespace tzm
