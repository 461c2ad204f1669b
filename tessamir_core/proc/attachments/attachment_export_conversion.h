// What an export under the person's image options makes of one received file. The format
// follows the export mode: "Compatible: JPG only" writes JPEG, the other modes keep the
// picture's own format (for "Hybrid" the UI asks a second time for the JPEG copy); the resize
// bound and the strip flag apply as in a send. The name's extension follows the format written.
//
// Pictures this program cannot re-encode (HEIC/HEIF, GIF, SVG, ICO, AVIF) and files that are no
// picture go out as they are: the options card has told the person before the export started.
// A picture of a convertible type that does not decode is an error, and nothing is written.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <variant>

#include "tessamir_core/data/media_settings_data.h"

namespace tzm {

struct ExportedFile {
  QByteArray bytes;
  QString name;
};

// The Qt format an export writes for a picture of `sourceFormat` (convertibleImageFormat).
QByteArray exportFormatFor(const QByteArray& sourceFormat, MediaImageExportMode mode);

// The file to write, or why nothing is written, in words for the person.
QCoro::Task<std::variant<ExportedFile, QString>> convertForExport(QByteArray bytes, QString name,
                                                                  ImageExportChoice choice);

}  // namespace tzm
