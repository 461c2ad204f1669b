/*
 * Turns small tables of literal rows into attachment lists. Each public function passes its rows
 * to one helper, which makes a new record per row, so a caller can change statuses or sizes
 * without touching another list.
 */
#include "tessamir/devtoolz/test_attachment_lists.h"

namespace tzm {

namespace {

// Each encrypted size is the plain one and 48 bytes more.
constexpr qint64 kEncryptionOverhead = 48;

struct Row {
  const char* fileCuid;
  const char* name;
  const char* mimeType;
  qint64 sizeBytes;
  // Left empty for files that are not images, and for placeholders whose dimensions are not known
  // yet.
  std::optional<qint64> width;
  std::optional<qint64> height;
};

std::shared_ptr<MsgDataAttachments> listOf(std::initializer_list<Row> rows, bool encrypted) {
  auto list = std::make_shared<MsgDataAttachments>();
  for (const Row& row : rows) {
    auto meta = std::make_shared<AttachmentMeta>();
    meta->fileCuid = QString::fromLatin1(row.fileCuid);
    meta->originalName = QString::fromLatin1(row.name);
    meta->mimeType = QString::fromLatin1(row.mimeType);
    meta->sizeBytes = row.sizeBytes;
    meta->width = row.width;
    meta->height = row.height;
    meta->status = static_cast<qint64>(AttachmentStatus::pending);
    // Without encryption the field stays unset rather than 0 or 48. With it, 8,388,608 bytes
    // become 8,388,656.
    if (encrypted) meta->encryptedSizeBytes = row.sizeBytes + kEncryptionOverhead;
    list->items.append(std::move(meta));
  }
  return list;
}

}  // namespace

std::shared_ptr<MsgDataAttachments> realSizeTestAttachments() {
  // The plain sizes add up to 8,388,608 + 16,777,216 + 6,291,456 = 31,457,280, which is
  // kFallbackTotalBytes: change one and the other has to follow.
  return listOf({{"file_001", "vacation_photo.jpg", "image/jpeg", 8'388'608, 4032, 3024},
                 {"file_002", "sunset_panorama.png", "image/png", 16'777'216, 8192, 2048},
                 {"file_003", "family_dinner.heic", "image/heic", 6'291'456, 3024, 4032}},
                true);
}

std::shared_ptr<MsgDataAttachments> mixedTestAttachments() {
  // The plain sizes add up to 40,370,176 bytes, 38.5 MB.
  return listOf({{"file_m1", "report_2026.pdf", "application/pdf", 2'097'152, {}, {}},
                 {"file_m2", "screenshot.png", "image/png", 4'194'304, 1920, 1080},
                 {"file_m3", "notes.txt", "text/plain", 524'288, {}, {}},
                 {"file_m4", "large_backup.zip", "application/zip", 33'554'432, {}, {}}},
                true);
}

std::shared_ptr<MsgDataAttachments> zeroSizeTestAttachments() {
  return listOf({{"pending_0", "vacation_photo.jpg", "image/jpeg", 0, {}, {}},
                 {"pending_1", "sunset_panorama.png", "image/png", 0, {}, {}},
                 {"pending_2", "family_dinner.heic", "image/heic", 0, {}, {}}},
                false);
}

}  // namespace tzm
