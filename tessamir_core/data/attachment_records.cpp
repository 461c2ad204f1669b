/*
 * Holds the record of one attachment and the list of attachments that belongs to a message, with
 * their schemas, map reading, comparison and log text. MsgDataAttachments leans on AttachmentMeta
 * item by item: its fromMap, toMap and equality call the same operation on each entry, and its
 * totals are summed from the entries' sizes on demand. Status is stored as a plain integer and
 * becomes an enum value only through attachmentStatusFromIndex. The list's methods dereference its
 * pointers unchecked, so an item must never be null.
 */
#include "tessamir_core/data/attachment_records.h"

#include <QStringList>
#include <array>

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {
namespace {

// Looked up by the enum's numeric value, so the order here must follow the order of
// AttachmentStatus.
constexpr std::array<const char*, kAttachmentStatusCount> kStatusNames = {
    "pending", "transferring", "complete", "error", "expired"};
constexpr std::array<const char*, 5> kKindNames = {"image", "video", "audio", "text", "document"};

// Sizes come from peers: sums wrap like 64-bit two's complement instead of overflowing.
qint64 wrappingAdd(qint64 a, qint64 b) {
  // Signed overflow is undefined behaviour, so the addition is done unsigned: the largest qint64
  // plus 1 comes out as the smallest. A total can therefore be negative.
  return static_cast<qint64>(static_cast<quint64>(a) + static_cast<quint64>(b));
}

// File names and titles are message content: their length only.
std::string lengthText(const QString& s) {
  // QString::size counts UTF-16 code units, so an emoji outside the basic plane counts as 2.
  return "[" + std::to_string(s.size()) + " chars]";
}

}  // namespace

QString attachmentStatusName(AttachmentStatus s) {
  // No range check here: a stored number has to pass through attachmentStatusFromIndex first.
  return QString::fromLatin1(kStatusNames[static_cast<std::size_t>(s)]);
}

QString attachmentStatusText(AttachmentStatus s) {
  return QStringLiteral("AttachmentStatus.") + attachmentStatusName(s);
}

AttachmentStatus attachmentStatusFromIndex(qint64 index) {
  // Both -1 and kAttachmentStatusCount itself read as pending, which keeps the result within
  // kStatusNames.
  if (index < 0 || index >= kAttachmentStatusCount) return AttachmentStatus::pending;
  return static_cast<AttachmentStatus>(index);
}

QString attachmentKindText(AttachmentKind k) {
  return QStringLiteral("AttachmentKind.") +
         QString::fromLatin1(kKindNames[static_cast<std::size_t>(k)]);
}

const RecordSchema<AttachmentMeta>& AttachmentMeta::schema() {
  static const RecordSchema<AttachmentMeta> s = [] {
    RecordSchema<AttachmentMeta> r;
    r.required(0, "fileCuid", &AttachmentMeta::fileCuid)
        .keep(1, "thumbCuid", &AttachmentMeta::thumbCuid)
        .required(2, "originalName", &AttachmentMeta::originalName)
        .required(3, "mimeType", &AttachmentMeta::mimeType)
        .required(4, "sizeBytes", &AttachmentMeta::sizeBytes)
        .keep(5, "width", &AttachmentMeta::width)
        .keep(6, "height", &AttachmentMeta::height)
        .withDefault(7, "status", &AttachmentMeta::status, 0)
        .keep(8, "durationMs", &AttachmentMeta::durationMs)
        .keep(9, "thumbSizeBytes", &AttachmentMeta::thumbSizeBytes)
        .keep(10, "encryptedSizeBytes", &AttachmentMeta::encryptedSizeBytes)
        .keep(11, "displayTitle", &AttachmentMeta::displayTitle);
    return r;
  }();
  return s;
}

// The first test that matches wins, and document is what remains when none does.
AttachmentKind AttachmentMeta::kind() const {
  if (isImage()) return AttachmentKind::image;
  if (isVideo()) return AttachmentKind::video;
  if (isAudio()) return AttachmentKind::audio;
  if (isText()) return AttachmentKind::text;
  return AttachmentKind::document;
}

std::optional<QString> AttachmentMeta::fileExtension() const {
  const qsizetype dot = originalName.lastIndexOf(QLatin1Char('.'));
  // Only the part after the last dot counts: "a.tar.gz" gives "GZ", ".profile" gives "PROFILE",
  // and "picture." gives none because its dot at 7 is the last of 8 characters.
  if (dot < 0 || dot == originalName.size() - 1) return std::nullopt;
  return originalName.mid(dot + 1).toUpper();
}

AttachmentMeta AttachmentMeta::fromMap(const QVariantMap& map) {
  using namespace mapread;
  AttachmentMeta m;
  m.fileCuid = requiredString(map, QStringLiteral("fileCuid"));
  m.thumbCuid = strictOptionalString(map, QStringLiteral("thumbCuid"));
  m.originalName = requiredString(map, QStringLiteral("originalName"));
  m.mimeType = requiredString(map, QStringLiteral("mimeType"));
  m.sizeBytes = requiredInt(map, QStringLiteral("sizeBytes"));
  m.width = strictOptionalInt(map, QStringLiteral("width"));
  m.height = strictOptionalInt(map, QStringLiteral("height"));
  // Taken as a raw number, 0 when missing; its range is not checked until it is turned into an
  // enum value.
  m.status = strictInt(map, QStringLiteral("status"), 0);
  m.durationMs = strictOptionalInt(map, QStringLiteral("durationMs"));
  m.thumbSizeBytes = strictOptionalInt(map, QStringLiteral("thumbSizeBytes"));
  m.encryptedSizeBytes = strictOptionalInt(map, QStringLiteral("encryptedSizeBytes"));
  m.displayTitle = strictOptionalString(map, QStringLiteral("displayTitle"));
  return m;
}

bool AttachmentMeta::operator==(const AttachmentMeta& o) const {
  return fileCuid == o.fileCuid && thumbCuid == o.thumbCuid && originalName == o.originalName &&
         mimeType == o.mimeType && sizeBytes == o.sizeBytes && width == o.width &&
         height == o.height && status == o.status && durationMs == o.durationMs &&
         thumbSizeBytes == o.thumbSizeBytes && encryptedSizeBytes == o.encryptedSizeBytes &&
         displayTitle == o.displayTitle;
}

bool AttachmentMeta::equals(const stowbin::TypedValue& other) const {
  // The cast yields null for a value of another type, which then compares unequal.
  auto* o = dynamic_cast<const AttachmentMeta*>(&other);
  return o && *this == *o;
}

QString AttachmentMeta::toString() const {
  // Name and title appear as lengths, but the fileCuid and MIME type are printed in full. A status
  // number out of range shows as pending.
  return toQString(
      "AttachmentMeta{fileCuid: " + toStdString(fileCuid) + ", name: " + lengthText(originalName) +
      ", title: " + (displayTitle ? lengthText(*displayTitle) : std::string("null")) +
      ", type: " + toStdString(mimeType) + ", size: " + std::to_string(sizeBytes) +
      ", status: " + toStdString(attachmentStatusName(attachmentStatusFromIndex(status))) + "}");
}

const RecordSchema<MsgDataAttachments>& MsgDataAttachments::schema() {
  static const RecordSchema<MsgDataAttachments> s = [] {
    RecordSchema<MsgDataAttachments> r;
    r.withDefault(0, "items", &MsgDataAttachments::items, QList<std::shared_ptr<AttachmentMeta>>{});
    return r;
  }();
  return s;
}

qint64 MsgDataAttachments::totalBytes() const {
  qint64 total = 0;
  for (const auto& item : items) total = wrappingAdd(total, item->sizeBytes);
  return total;
}

qint64 MsgDataAttachments::totalEncryptedBytes() const {
  qint64 total = 0;
  for (const auto& item : items) {
    // An item without an encrypted size counts with its plain size: sizes 100 (encrypted 116) and
    // 50 (none) add up to 166.
    total = wrappingAdd(total, item->encryptedSizeBytes.value_or(item->sizeBytes));
  }
  return total;
}

bool MsgDataAttachments::hasErrors() const {
  for (const auto& item : items) {
    // Compares the stored number directly, so a number out of range is not an error.
    if (item->status == static_cast<qint64>(AttachmentStatus::error)) return true;
  }
  return false;
}

OrderedVariantMap MsgDataAttachments::toMap() const {
  QVariantList list;
  list.reserve(items.size());
  for (const auto& item : items) list.append(QVariant::fromValue(item->toMap()));
  return OrderedVariantMap{{QStringLiteral("items"), list}};
}

MsgDataAttachments MsgDataAttachments::fromMap(const QVariantMap& map) {
  MsgDataAttachments out;
  if (mapread::isAbsent(map, QStringLiteral("items"))) return out;
  const QVariant items = map.value(QStringLiteral("items"));
  // Checked by exact type because toList() on a value that isn't a list would quietly return an
  // empty one, hiding malformed input.
  if (items.metaType().id() != QMetaType::QVariantList) {
    throw RecordTypeError(std::string("Map entry items must be a list, found ") + items.typeName());
  }
  for (const QVariant& e : items.toList()) {
    if (e.metaType().id() != QMetaType::QVariantMap) {
      // An invalid QVariant has no type name to append, so the message says "null" instead.
      throw RecordTypeError(std::string("Map entry items must hold maps, found ") +
                            (e.isValid() ? e.typeName() : "null"));
    }
    // One bad entry throws out of the whole call, so the caller never gets a partly filled list.
    out.items.append(std::make_shared<AttachmentMeta>(AttachmentMeta::fromMap(e.toMap())));
  }
  return out;
}

bool MsgDataAttachments::operator==(const MsgDataAttachments& o) const {
  if (items.size() != o.items.size()) return false;
  for (qsizetype i = 0; i < items.size(); ++i) {
    // Compares the records behind the pointers; comparing the shared pointers would only tell
    // whether both lists hold the same objects. Order matters too.
    if (!(*items[i] == *o.items[i])) return false;
  }
  return true;
}

bool MsgDataAttachments::equals(const stowbin::TypedValue& other) const {
  auto* o = dynamic_cast<const MsgDataAttachments*>(&other);
  return o && *this == *o;
}

QString MsgDataAttachments::toString() const {
  std::string names;
  for (const auto& item : items) {
    // Works as a test for the first item because lengthText never returns an empty string: even an
    // empty name adds "[0 chars]".
    if (!names.empty()) names += ", ";
    names += lengthText(item->originalName);
  }
  return toQString("MsgDataAttachments{count: " + std::to_string(items.size()) +
                   ", totalBytes: " + std::to_string(totalBytes()) + ", items: [" + names + "]}");
}

}  // namespace tzm
