/*
 * Packs a message's attachment metadata and thumbnails into length-prefixed bytes and reads such
 * bytes back into an AttachmentWireData. The writers check each length against the format's limits
 * before narrowing it, and append section after section to one buffer. Reading runs through a
 * single Cursor in wire order: metadata, files, thumbnails; a failed step throws, so no partly
 * filled envelope gets out. fromBytes turns the three exception types that stand for bad input
 * into an AttachmentWireError, so the type thrown deeper down decides the kind the caller sees.
 */
#include "tessamir_core/data/attachment_wire_data.h"

#include <QtEndian>
#include <string>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

const std::string kPrefix = "AttachmentWireData: ";

// Goes through a byte array so the result does not depend on the host's byte order: 0x0102 is
// appended as 01 02.
void appendU16(QByteArray& out, quint16 v) {
  uchar b[2];
  qToBigEndian(v, b);
  out.append(reinterpret_cast<const char*>(b), 2);
}

void appendU32(QByteArray& out, quint32 v) {
  uchar b[4];
  qToBigEndian(v, b);
  out.append(reinterpret_cast<const char*>(b), 4);
}

void appendSection(QByteArray& out, const BytesByName& entries) {
  appendU32(out, static_cast<quint32>(entries.size()));
  for (const auto& [name, data] : entries) {
    // The limit and the stored length count UTF-8 bytes, not QString characters: "é" is one
    // character but two bytes.
    const QByteArray utf8 = name.toUtf8();
    // Must come before the cast below: a name of 65,536 bytes would be stored with length 0, and
    // the reader would take its text for the next fields. On a throw, out already holds part of
    // the section and has to be dropped, as both callers do with their local buffer.
    if (utf8.size() > AttachmentWireData::kMaxNameBytes) {
      throw stowbin::ArgumentError(kPrefix + "a name of " + std::to_string(utf8.size()) +
                                   " bytes is longer than 65535");
    }
    if (data.size() > AttachmentWireData::kMaxDataBytes) {
      throw stowbin::ArgumentError(kPrefix + "a content of " + std::to_string(data.size()) +
                                   " bytes is longer than 4294967295");
    }
    appendU16(out, static_cast<quint16>(utf8.size()));
    out.append(utf8);
    appendU32(out, static_cast<quint32>(data.size()));
    out.append(data);
  }
}

// Reads forward through the input; every read is checked against what is left before a
// byte is touched or a buffer is made.
class Cursor {
 public:
  // Keeps a bare pointer into bytes and no copy, so the array must outlive the cursor and stay
  // unchanged.
  explicit Cursor(const QByteArray& bytes)
      : _data(reinterpret_cast<const uchar*>(bytes.constData())), _size(bytes.size()) {}

  quint32 u32(const char* what) {
    need(4, what);
    const quint32 v = qFromBigEndian<quint32>(_data + _pos);
    _pos += 4;
    return v;
  }
  quint16 u16(const char* what) {
    need(2, what);
    const quint16 v = qFromBigEndian<quint16>(_data + _pos);
    _pos += 2;
    return v;
  }
  // A view of the next n bytes; valid while the input lives.
  const uchar* take(qint64 n, const char* what) {
    need(n, what);
    const uchar* p = _data + _pos;
    _pos += n;
    return p;
  }
  qint64 offset() const { return _pos; }

 private:
  void need(qint64 n, const char* what) {
    // Compares with what is left instead of adding n to _pos. _pos never passes _size, so the
    // subtraction cannot overflow, and n, taken from unsigned lengths of at most 32 bits, is never
    // negative. The throw comes before _pos moves, so the message gives the offset where the read
    // would have begun.
    if (n > _size - _pos) {
      throw stowbin::RangeError(kPrefix + what + " needs " + std::to_string(n) +
                                " bytes at offset " + std::to_string(_pos) + ", " +
                                std::to_string(_size - _pos) + " left");
    }
  }

  const uchar* _data;
  qint64 _size;
  qint64 _pos = 0;
};

// No reserve by the count: a count is only as good as the entries that follow it.
BytesByName readSection(Cursor& in, const char* section) {
  BytesByName out;
  const quint32 count = in.u32((std::string(section) + " count").c_str());
  // A count of 4294967295 does not keep this loop running: an entry takes at least 6 bytes (2 and
  // 4 for its lengths), so the first one missing throws.
  for (quint32 i = 0; i < count; ++i) {
    // Remembered so that the error can point at the entry without quoting its name.
    const qint64 at = in.offset();
    const quint16 nameLength = in.u16("a name length");
    const uchar* name = in.take(nameLength, "a name");
    // Has to precede the conversion: QString::fromUtf8 replaces bad bytes instead of failing, and
    // two different broken names could then become the same key.
    if (!stowbin::isValidUtf8(name, nameLength)) {
      throw stowbin::FormatError(kPrefix + "the " + section + " name of the entry at offset " +
                                 std::to_string(at) + " is not valid UTF-8");
    }
    const quint32 dataLength = in.u32("a content length");
    const uchar* data = in.take(dataLength, "a content");
    // This constructor copies the content, so the result does not depend on the input array.
    out.insert(QString::fromUtf8(reinterpret_cast<const char*>(name), nameLength),
               QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(dataLength)));
  }
  return out;
}

AttachmentWireData parse(const QByteArray& bytes) {
  Cursor in(bytes);
  const quint32 metadataLength = in.u32("the metadata length");
  const uchar* metadata = in.take(metadataLength, "the metadata");
  QVariantMap map;
  try {
    // Wraps the metadata in place, without a copy; the caller's bytes stay alive throughout this
    // call.
    map = jsontext::decodeObject(QByteArray::fromRawData(reinterpret_cast<const char*>(metadata),
                                                         static_cast<qsizetype>(metadataLength)));
  } catch (const stowbin::FormatError& e) {
    // Thrown again as the same type, since fromBytes picks the error kind by it; only the context
    // is added.
    throw stowbin::FormatError(kPrefix + "metadata: " + e.what());
  } catch (const RecordTypeError& e) {
    throw RecordTypeError(kPrefix + "metadata: " + e.what());
  }
  MsgDataAttachments attachments;
  try {
    attachments = MsgDataAttachments::fromMap(map);
  } catch (const RecordTypeError& e) {
    throw RecordTypeError(kPrefix + "metadata: " + e.what());
  }
  // Files come before thumbnails on the wire, but the constructor takes thumbnails first. Both
  // have the same type, so the compiler would not notice a swap.
  BytesByName files = readSection(in, "file");
  BytesByName thumbnails = readSection(in, "thumbnail");
  return AttachmentWireData(std::move(attachments), std::move(thumbnails), std::move(files));
}

}  // namespace

QString AttachmentWireError::toString() const {
  switch (kind) {
    case Kind::range:
      return QStringLiteral("RangeError: ") + message;
    case Kind::format:
      return QStringLiteral("FormatError: ") + message;
    // Leaves the switch for the return below, so the function has a result on every path.
    case Kind::type:
      break;
  }
  return QStringLiteral("TypeError: ") + message;
}

AttachmentWireData::AttachmentWireData(MsgDataAttachments attachments_, BytesByName thumbnails_,
                                       BytesByName fileData_)
    : attachments(std::move(attachments_)),
      fileData(std::move(fileData_)),
      thumbnails(std::move(thumbnails_)) {}

QByteArray AttachmentWireData::toNotificationBytes() const {
  const QByteArray metadata = jsontext::encode(attachments.toMap());
  if (metadata.size() > kMaxDataBytes) {
    throw stowbin::ArgumentError(kPrefix + "the metadata is longer than 4294967295 bytes");
  }
  QByteArray out;
  appendU32(out, static_cast<quint32>(metadata.size()));
  out.append(metadata);
  // The file count is written even though there are no files: without it the reader would take the
  // thumbnail count for the file count.
  appendU32(out, 0);
  appendSection(out, thumbnails);
  return out;
}

QByteArray AttachmentWireData::thumbnailsToBytes() const {
  QByteArray out;
  appendSection(out, thumbnails);
  return out;
}

AttachmentWireResult AttachmentWireData::fromBytes(const QByteArray& bytes) {
  using Kind = AttachmentWireError::Kind;
  // Only these three types become a result. Others, such as std::bad_alloc, pass through to the
  // caller.
  try {
    return parse(bytes);
  } catch (const stowbin::RangeError& e) {
    return AttachmentWireError{Kind::range, QString::fromUtf8(e.what())};
  } catch (const stowbin::FormatError& e) {
    return AttachmentWireError{Kind::format, QString::fromUtf8(e.what())};
  } catch (const RecordTypeError& e) {
    return AttachmentWireError{Kind::type, QString::fromUtf8(e.what())};
  }
}

qint64 AttachmentWireData::totalBytes() const {
  qint64 total = 0;
  for (const auto& [name, data] : fileData) total += data.size();
  for (const auto& [name, data] : thumbnails) total += data.size();
  return total;
}

QString AttachmentWireData::toString() const {
  return QStringLiteral(
             "AttachmentWireData{attachments: %1, files: %2, thumbs: %3, totalBytes: %4}")
      .arg(attachments.count())
      .arg(fileData.size())
      .arg(thumbnails.size())
      .arg(totalBytes());
}

}  // namespace tzm
