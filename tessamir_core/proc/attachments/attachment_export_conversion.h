// What an export under the person's image options makes of one received file: a picture keeps
// its format and name, bounded by the resize option and without metadata when the strip flag
// asks, as in a send. The export mode only names the format made of HEIC/HEIF.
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

// The bytes to write, or why nothing is written, in words for the person (`name` is the file's).
QCoro::Task<std::variant<QByteArray, QString>> convertForExport(QByteArray bytes, QString name,
                                                                ImageExportChoice choice);

}  // namespace tzm
