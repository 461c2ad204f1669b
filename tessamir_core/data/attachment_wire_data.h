// The byte envelope in which a message's attachment metadata and thumbnails travel between
// devices (inside the encrypted attachment message, and the thumbnails with the first upload
// chunk). It comes from peers through relays, so the reader trusts no length in it.
//
// Notification form, all integers unsigned big-endian; no magic, version, padding or checksum:
//   metadata length L (4) | metadata (L): compact JSON of the attachment list's map form
//   | file count F (4) | F entries | thumbnail count T (4) | T entries
// Entry: name length K (2) | name, UTF-8 (K) | data length D (4) | data (D)
// Thumbnail block: the thumbnail count and entries alone. Bytes after the last entry are
// ignored; a name given twice in one section keeps its first place and its last content.
#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// Contents by id, in the order they were put in (the writers keep it).
using BytesByName = OrderedMap<QByteArray>;

// Why fromBytes gave no envelope: a length, count or content past the end (range), malformed
// UTF-8 or JSON (format), or metadata of the wrong shape (type). The text holds offsets and
// lengths, never the envelope's content.
struct AttachmentWireError {
  enum class Kind { range, format, type };
  Kind kind;
  QString message;
  // "RangeError: ...", "FormatError: ...", "TypeError: ..."
  QString toString() const;
};

class AttachmentWireData;
// The whole envelope, or the reason there is none; never a part of one.
using AttachmentWireResult = std::variant<AttachmentWireData, AttachmentWireError>;

class AttachmentWireData {
 public:
  static constexpr qsizetype kMaxNameBytes = 0xFFFF;
  static constexpr qint64 kMaxDataBytes = 0xFFFFFFFF;

  AttachmentWireData(MsgDataAttachments attachments, BytesByName thumbnails,
                     BytesByName fileData = {});

  MsgDataAttachments attachments;
  BytesByName fileData;    // by fileCuid
  BytesByName thumbnails;  // by thumbCuid

  // The notification form with a file count of 0: file data never rides in a message.
  // A name over 65,535 UTF-8 bytes or a content over 4 GiB is outside the format and a
  // stowbin::ArgumentError rather than a corrupt envelope.
  QByteArray toNotificationBytes() const;
  QByteArray thumbnailsToBytes() const;
  // Parses the notification form, file entries included.
  [[nodiscard]] static AttachmentWireResult fromBytes(const QByteArray& bytes);

  // Every file and thumbnail content's length; the metadata does not count.
  qint64 totalBytes() const;
  // "AttachmentWireData{attachments: 1, files: 0, thumbs: 1, totalBytes: 3}"
  QString toString() const;

  bool operator==(const AttachmentWireData& other) const {
    return attachments == other.attachments && fileData == other.fileData &&
           thumbnails == other.thumbnails;
  }
};

}  // namespace tzm
