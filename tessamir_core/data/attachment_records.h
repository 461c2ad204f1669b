// One attachment's metadata and the attachment list of a message: what the channel's
// attachment box keeps, what the attachment envelope carries as JSON, what the UI receives.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// Stored as its index in AttachmentMeta::status.
enum class AttachmentStatus { pending, transferring, complete, error, expired };
inline constexpr int kAttachmentStatusCount = 5;
QString attachmentStatusName(AttachmentStatus s);
// "AttachmentStatus.complete"
QString attachmentStatusText(AttachmentStatus s);
// An index out of range stands for the first value.
AttachmentStatus attachmentStatusFromIndex(qint64 index);

// Derived from the MIME type; never stored.
enum class AttachmentKind { image, video, audio, text, document };
// "AttachmentKind.image"
QString attachmentKindText(AttachmentKind k);

class AttachmentMeta final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kAttachmentMeta;

  QString fileCuid;  // the encrypted file's id, also its name in the upload and the envelope
  std::optional<QString> thumbCuid;
  QString originalName;
  QString mimeType;
  qint64 sizeBytes = 0;  // of the plain content
  std::optional<qint64> width;
  std::optional<qint64> height;
  qint64 status = 0;  // an AttachmentStatus index
  std::optional<qint64> durationMs;
  std::optional<qint64> thumbSizeBytes;      // of the stored, encrypted thumbnail file
  std::optional<qint64> encryptedSizeBytes;  // of the stored, encrypted file
  std::optional<QString> displayTitle;
  // UI only, never stored nor in the map form: the thumbnail bytes once a view has loaded them,
  // so later views of the same attachment need not ask again.
  std::optional<QByteArray> cachedThumbnail;

  // Exact, case-sensitive prefix tests of the MIME type.
  [[nodiscard]] bool isImage() const { return mimeType.startsWith(QLatin1String("image/")); }
  [[nodiscard]] bool isVideo() const { return mimeType.startsWith(QLatin1String("video/")); }
  [[nodiscard]] bool isAudio() const { return mimeType.startsWith(QLatin1String("audio/")); }
  [[nodiscard]] bool isText() const { return mimeType.startsWith(QLatin1String("text/")); }
  AttachmentKind kind() const;
  // The upper-cased text after the name's last "."; nothing when there is none after it.
  [[nodiscard]] std::optional<QString> fileExtension() const;

  // Keys in field order, absent values as null.
  OrderedVariantMap toMap() const { return schema().toOrderedMap(*this); }
  // Required keys missing or any key of another kind: RecordTypeError; other keys are ignored.
  static AttachmentMeta fromMap(const QVariantMap& map);

  bool operator==(const AttachmentMeta& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return qHash(fileCuid); }
  // "AttachmentMeta{fileCuid: c, name: [9 chars], title: null, type: image/png, size: 3,
  // status: pending}": the file name and title are message content and show as their length.
  QString toString() const;

  static const RecordSchema<AttachmentMeta>& schema();
  static std::shared_ptr<AttachmentMeta> forRead() { return std::make_shared<AttachmentMeta>(); }
};

class MsgDataAttachments final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kMsgDataAttachments;

  MsgDataAttachments() = default;
  explicit MsgDataAttachments(QList<std::shared_ptr<AttachmentMeta>> items_)
      : items(std::move(items_)) {}

  QList<std::shared_ptr<AttachmentMeta>> items;  // in sending order; never null

  qsizetype count() const { return items.size(); }
  qint64 totalBytes() const;
  // An item without an encrypted size counts its plain size.
  qint64 totalEncryptedBytes() const;
  [[nodiscard]] bool hasErrors() const;

  // {"items": [the items' map forms]}
  OrderedVariantMap toMap() const;
  // "items" absent or null: no items; else a list of maps, each read by AttachmentMeta::fromMap.
  static MsgDataAttachments fromMap(const QVariantMap& map);

  bool operator==(const MsgDataAttachments& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return std::hash<qsizetype>{}(items.size()); }
  // "MsgDataAttachments{count: 2, totalBytes: 150, items: [[5 chars], [9 chars]]}"
  QString toString() const;

  static const RecordSchema<MsgDataAttachments>& schema();
  static std::shared_ptr<MsgDataAttachments> forRead() {
    return std::make_shared<MsgDataAttachments>();
  }
};

using AttachmentMetaAdapter = RecordAdapter<AttachmentMeta>;
using MsgDataAttachmentsAdapter = RecordAdapter<MsgDataAttachments>;

}  // namespace tzm
