// What attachment preparation keeps in the worker's memory between the picker's first command
// and the send: one package per picker selection, one item per prepared output file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// One prepared output of one picked file.
struct PreparedAttachmentItem {
  QString sourcePath;    // as the UI sent it; the key in the package
  QString originalName;  // the export name resolved for the source file
  QString outputName;    // the name this output travels under
  QString displayTitle;
  QString fileCuid;  // always empty at preparation: the send draws the file id
  std::optional<QString> thumbCuid;
  QString mimeType;
  qint64 sizeBytes = 0;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<qint64> thumbSizeBytes;  // of the encrypted thumbnail file
  qint64 encryptedSizeBytes = 0;         // always 0 at preparation

  // The twelve keys in field order, an absent value as null.
  OrderedVariantMap toMap() const;
};

// One output of the input pipeline for one picked file.
struct PreparedAttachmentInput {
  QByteArray bytes;
  QString exportName;
  // compatibleJpgOnly asked for a JPEG of a HEIC/HEIF file and nothing could convert it.
  bool heicSentAsIs = false;
  // Stripping was asked and this picture still goes out with its metadata (a format only a
  // converter could re-encode, or a JPEG whose metadata segments could not be cut out).
  bool metadataKept = false;
};

// One picker selection: the channel it was made for and its items by source path.
struct PreparedAttachmentPackage {
  qint64 channelDbid = 0;
  QString channelUuid;  // secret: never logged
  QMap<QString, QList<PreparedAttachmentItem>> itemsBySource;
};

}  // namespace tzm
