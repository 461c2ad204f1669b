#include "tessamir_core/proc/attachments/attachment_export_conversion.h"

#include "tessamir_core/proc/attachments/native_image_converter.h"
#include "tessamir_core/proc/attachments/proc_bg_attachments.h"
#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {

QByteArray exportFormatFor(const QByteArray& sourceFormat, MediaImageExportMode mode) {
  return mode == MediaImageExportMode::compatibleJpgOnly ? QByteArray("jpeg") : sourceFormat;
}

QCoro::Task<std::variant<ExportedFile, QString>> convertForExport(QByteArray bytes, QString name,
                                                                  ImageExportChoice choice) {
  const QByteArray source =
      isHeicHeifBytes(bytes) ? QByteArray()
                             : convertibleImageFormat(ProcBgAttachments::_detectMimeType(bytes, name));
  if (source.isEmpty()) co_return ExportedFile{std::move(bytes), name};
  const QByteArray format = exportFormatFor(source, choice.mode);
  std::variant<QByteArray, QString> converted = co_await QtImageConverter::convertOrExplain(
      std::move(bytes), format, choice.resize, choice.stripMetadata, name);
  if (auto* error = std::get_if<QString>(&converted)) co_return std::move(*error);
  co_return ExportedFile{std::get<QByteArray>(std::move(converted)),
                         nameForImageFormat(name, format)};
}

}  // namespace tzm
