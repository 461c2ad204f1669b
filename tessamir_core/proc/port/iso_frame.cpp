#include "tessamir_core/proc/port/iso_frame.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

namespace {

constexpr auto kStreamVersion = QDataStream::Qt_6_0;
constexpr quint32 kNullLength = 0xffffffffu;
// Bodies up to this size are written by BodyWriter, larger ones by Qt's stream. An exactly sized
// megabyte frame moved glibc's dynamic mmap and trim thresholds in a host on its default
// allocator, which then trimmed and regrew its heap every round (a 1 MiB round trip 2.5 -> 4.7
// ms); below the default mmap threshold a frame's size changes nothing there.
constexpr qsizetype kWrittenByHandBytes = 64 * 1024;

// The value as the stream carries it; IsoFrameError for a kind that does not travel.
QVariant portable(const QVariant& v, int depth) {
  switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return QVariant();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
      return v;
    case QMetaType::Long:
      return QVariant::fromValue(static_cast<qint64>(v.value<long>()));
    case QMetaType::ULong:
      return QVariant::fromValue(static_cast<quint64>(v.value<unsigned long>()));
    case QMetaType::QVariantList: {
      if (depth >= kMaxNesting) throw IsoFrameError("Record nests too deep");
      QVariantList out;
      const QVariantList in = v.toList();
      out.reserve(in.size());
      for (const QVariant& e : in) out.append(portable(e, depth + 1));
      return out;
    }
    case QMetaType::QVariantMap: {
      if (depth >= kMaxNesting) throw IsoFrameError("Record nests too deep");
      QVariantMap out = v.toMap();
      for (auto it = out.begin(); it != out.end(); ++it) *it = portable(*it, depth + 1);
      return out;
    }
    default:
      if (v.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
        return portable(toVariantMap(v.value<OrderedVariantMap>()), depth);
      }
      throw IsoFrameError(std::string("A value of kind ") + v.metaType().name() +
                          " cannot travel in a record");
  }
}

// Whether the value is of the kinds the stream carries as they are, all the way down: then it
// needs no portable copy (the usual case, and a copy per record is most of a small record's
// cost). Anything else, a kind that cannot travel included, takes portable()'s way.
bool travelsAsIs(const QVariant& v, int depth) {
  switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
      return true;
    case QMetaType::QVariantList: {
      if (depth >= kMaxNesting) return false;
      const QVariantList& list = *static_cast<const QVariantList*>(v.constData());
      return std::all_of(list.begin(), list.end(),
                         [depth](const QVariant& e) { return travelsAsIs(e, depth + 1); });
    }
    case QMetaType::QVariantMap: {
      if (depth >= kMaxNesting) return false;
      const QVariantMap& map = *static_cast<const QVariantMap*>(v.constData());
      return std::all_of(map.begin(), map.end(),
                         [depth](const QVariant& e) { return travelsAsIs(e, depth + 1); });
    }
    default:
      return false;
  }
}

// Writes what BodyReader reads, byte for byte as Qt's data stream writes it, into a frame sized
// beforehand: one allocation per frame and no stream device around it (that device, made and
// destroyed per frame, was a third of a small record's round trip on either side).
class BodyWriter {
 public:
  explicit BodyWriter(char* out) : _p(reinterpret_cast<uchar*>(out)) {}

  [[nodiscard]] const char* end() const { return reinterpret_cast<const char*>(_p); }

  static qsizetype stringBytes(const QString& s) { return 4 + (s.isNull() ? 0 : 2 * s.size()); }
  static qsizetype mapBytes(const QVariantMap& map) {
    qsizetype n = 4;
    for (auto it = map.begin(); it != map.end(); ++it)
      n += stringBytes(it.key()) + variantBytes(*it);
    return n;
  }

  template <class T>
  void number(T v) {
    qToBigEndian<T>(v, _p);
    _p += sizeof(T);
  }

  void string(const QString& s) {
    if (s.isNull()) {
      number(kNullLength);
      return;
    }
    number(static_cast<quint32>(2 * s.size()));
    // Not utf16(), which copies a literal's text to give it a terminating zero.
    qToBigEndian<char16_t>(reinterpret_cast<const char16_t*>(s.constData()), s.size(), _p);
    _p += 2 * s.size();
  }

  void map(const QVariantMap& map) {
    number(static_cast<quint32>(map.size()));
    for (auto it = map.begin(); it != map.end(); ++it) {
      string(it.key());
      variant(*it);
    }
  }

 private:
  // Only the kinds that travel as they are (travelsAsIs): anything else was made portable first.
  static qsizetype variantBytes(const QVariant& v) {
    constexpr qsizetype head = 4 + 1;  // type and null flag
    switch (v.metaType().id()) {
      case QMetaType::Bool:
        return head + 1;
      case QMetaType::Int:
      case QMetaType::UInt:
        return head + 4;
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Double:
        return head + 8;
      case QMetaType::QString:
        return head + stringBytes(*static_cast<const QString*>(v.constData()));
      case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(v.constData());
        return head + 4 + (bytes.isNull() ? 0 : bytes.size());
      }
      case QMetaType::QStringList: {
        qsizetype n = head + 4;
        for (const QString& e : *static_cast<const QStringList*>(v.constData()))
          n += stringBytes(e);
        return n;
      }
      case QMetaType::QVariantList: {
        qsizetype n = head + 4;
        for (const QVariant& e : *static_cast<const QVariantList*>(v.constData())) {
          n += variantBytes(e);
        }
        return n;
      }
      case QMetaType::QVariantMap:
        return head + mapBytes(*static_cast<const QVariantMap*>(v.constData()));
      default:  // no value: only its type and flag
        return head;
    }
  }

  void variant(const QVariant& v) {
    const int type = v.metaType().id();
    number(static_cast<quint32>(type));
    number(static_cast<quint8>(v.isNull() ? 1 : 0));
    const void* data = v.constData();
    switch (type) {
      case QMetaType::Bool:
        number(static_cast<qint8>(*static_cast<const bool*>(data) ? 1 : 0));
        return;
      case QMetaType::Int:
        number(*static_cast<const qint32*>(data));
        return;
      case QMetaType::UInt:
        number(*static_cast<const quint32*>(data));
        return;
      case QMetaType::LongLong:
        number(*static_cast<const qint64*>(data));
        return;
      case QMetaType::ULongLong:
        number(*static_cast<const quint64*>(data));
        return;
      case QMetaType::Double: {
        quint64 bits;
        std::memcpy(&bits, data, sizeof bits);
        number(bits);
        return;
      }
      case QMetaType::QString:
        string(*static_cast<const QString*>(data));
        return;
      case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(data);
        if (bytes.isNull()) {
          number(kNullLength);
          return;
        }
        number(static_cast<quint32>(bytes.size()));
        if (!bytes.isEmpty()) std::memcpy(_p, bytes.constData(), static_cast<size_t>(bytes.size()));
        _p += bytes.size();
        return;
      }
      case QMetaType::QStringList: {
        const QStringList& list = *static_cast<const QStringList*>(data);
        number(static_cast<quint32>(list.size()));
        for (const QString& e : list) string(e);
        return;
      }
      case QMetaType::QVariantList: {
        const QVariantList& list = *static_cast<const QVariantList*>(data);
        number(static_cast<quint32>(list.size()));
        for (const QVariant& e : list) variant(e);
        return;
      }
      case QMetaType::QVariantMap:
        map(*static_cast<const QVariantMap*>(data));
        return;
      default:
        return;
    }
  }

  uchar* _p;
};

constexpr qsizetype kVariantHead = 4 + 1;  // type and null flag

// Field names repeat in every record: a short key is made a QString once per thread and shared
// after, instead of made and freed again in every frame. The table is bounded: keys beyond it,
// or longer ones (a uuid), are made afresh. Only keys are kept, never values.
class KeyTable {
 public:
  static constexpr quint32 kLongestBytes = 2 * 32;
  static constexpr qsizetype kKept = 128;

  // The kept key whose stream form is these bytes, else a null text.
  [[nodiscard]] QString find(const uchar* bytes, quint32 size) const {
    for (const Known& k : _known) {
      if (k.size == size && std::memcmp(k.bytes.data(), bytes, size) == 0) return k.text;
    }
    return QString();
  }

  void keep(const QString& key) {
    if (_known.size() >= static_cast<size_t>(kKept)) return;
    Known k;
    k.size = static_cast<quint32>(2 * key.size());
    qToBigEndian<char16_t>(reinterpret_cast<const char16_t*>(key.constData()), key.size(),
                           k.bytes.data());
    k.text = key;
    _known.push_back(std::move(k));
  }

 private:
  struct Known {
    quint32 size = 0;
    std::array<uchar, kLongestBytes> bytes{};
    QString text;
  };
  std::vector<Known> _known;
};

// Reads the stream's encoding of the kinds above, and nothing else.
class BodyReader {
 public:
  BodyReader(const char* data, qsizetype size)
      : _p(reinterpret_cast<const uchar*>(data)), _end(_p + size) {}

  [[nodiscard]] qsizetype left() const { return _end - _p; }

  template <class T>
  T number() {
    need(sizeof(T));
    const T v = qFromBigEndian<T>(_p);
    _p += sizeof(T);
    return v;
  }

  QString string() { return text(number<quint32>()); }

  // A map's key: a short one read before on this thread is shared from its table.
  QString key() {
    const quint32 bytes = number<quint32>();
    if (bytes == 0 || bytes > KeyTable::kLongestBytes || bytes % 2 != 0 || bytes > left()) {
      return text(bytes);  // made afresh, or refused as string() refuses it
    }
    thread_local KeyTable table;
    QString key = table.find(_p, bytes);
    if (key.isNull()) {
      key = text(bytes);
      table.keep(key);
    } else {
      _p += bytes;
    }
    return key;
  }

  QByteArray bytes() {
    const quint32 size = number<quint32>();
    if (size == kNullLength) return QByteArray();
    need(size);
    QByteArray out(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(size));
    _p += size;
    return out;
  }

  QVariantMap map(int depth) {
    if (depth > kMaxNesting) throw IsoFrameError("Record nests too deep");
    const quint32 n = count(4 + 5);  // a key and a value take at least 9 bytes
    if (n == 0) return QVariantMap();
    // Filled as the standard map it wraps, each entry moved in: QMap's own insert copies both
    // and checks for sharing at every entry.
    std::map<QString, QVariant> out;
    for (quint32 i = 0; i < n; ++i) {
      QString key = this->key();
      // A map's entries come in key order: each goes in at the end without a search (a key out
      // of order is searched for, a repeated one replaces the earlier value, as QMap's insert).
      out.insert_or_assign(out.end(), std::move(key), variant(depth));
    }
    return QVariantMap(std::move(out));
  }

 private:
  // The text after its length.
  QString text(quint32 bytes) {
    if (bytes == kNullLength) return QString();
    if (bytes % 2 != 0) throw IsoFrameError("Text of odd length");
    need(bytes);
    QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = qFromBigEndian<char16_t>(_p + 2 * i);
    _p += bytes;
    return text;
  }

  void need(qsizetype n) const {
    if (n > left()) throw IsoFrameError("Record body ends early");
  }

  // An element count, checked against the bytes left before anything is reserved.
  quint32 count(qsizetype minElementBytes) {
    const quint32 n = number<quint32>();
    if (static_cast<qsizetype>(n) * minElementBytes > left()) {
      throw IsoFrameError("Record declares more elements than it holds");
    }
    return n;
  }

  QVariant variant(int depth) {
    const quint32 type = number<quint32>();
    (void)number<quint8>();  // the null flag: the value follows regardless
    switch (type) {
      case QMetaType::UnknownType:
      case QMetaType::Nullptr:
        return QVariant();
      case QMetaType::Bool:
        return number<quint8>() != 0;
      case QMetaType::Int:
        return number<qint32>();
      case QMetaType::UInt:
        return number<quint32>();
      case QMetaType::LongLong:
        return QVariant::fromValue(number<qint64>());
      case QMetaType::ULongLong:
        return QVariant::fromValue(number<quint64>());
      case QMetaType::Double: {
        const quint64 bits = number<quint64>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      case QMetaType::QString:
        return string();
      case QMetaType::QByteArray:
        return bytes();
      case QMetaType::QStringList: {
        const quint32 n = count(4);
        QStringList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) out.append(string());
        return out;
      }
      case QMetaType::QVariantList: {
        if (depth + 1 > kMaxNesting) throw IsoFrameError("Record nests too deep");
        const quint32 n = count(5);  // a type and a null flag at least
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) out.append(variant(depth + 1));
        return out;
      }
      case QMetaType::QVariantMap:
        return map(depth + 1);
      default:
        throw IsoFrameError("Record holds a value of kind " + std::to_string(type));
    }
  }

  const uchar* _p;
  const uchar* _end;
};

}  // namespace

QByteArray encodeIsoFrame(const IsoEnvelope& record) {
  const bool asIs = std::all_of(record.payload.begin(), record.payload.end(),
                                [](const QVariant& v) { return travelsAsIs(v, 1); });
  const QVariantMap payload = asIs ? record.payload : portable(record.payload, 0).toMap();
  const qsizetype size = BodyWriter::stringBytes(record.type) + 8 + BodyWriter::mapBytes(payload);
  if (size <= kWrittenByHandBytes) {
    QByteArray frame(kFrameHeaderBytes + size, Qt::Uninitialized);
    BodyWriter writer(frame.data());
    writer.number(static_cast<quint32>(size));
    writer.string(record.type);
    writer.number(static_cast<qint64>(record.id));
    writer.map(payload);
    Q_ASSERT(writer.end() == frame.constData() + frame.size());
    return frame;
  }
  QByteArray frame;
  {
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << quint32(0) << record.type << static_cast<qint64>(record.id) << payload;
    if (stream.status() != QDataStream::Ok) throw IsoFrameError("Record could not be written");
  }
  const qsizetype body = frame.size() - kFrameHeaderBytes;
  if (body > static_cast<qsizetype>(kMaxFrameBytes)) {
    throw IsoFrameError("Record of " + std::to_string(body) + " bytes exceeds the frame bound");
  }
  qToBigEndian(static_cast<quint32>(body), frame.data());
  return frame;
}

namespace {

// A frame of one entry whose value `value` writes; `out` keeps nothing of it when it fails.
template <class WriteValue>
void appendOneEntryFrame(QByteArray& out, const QString& type, qint64 id, const QString& key,
                         WriteValue&& value) {
  const qsizetype at = out.size();
  try {
    IsoFrameWriter writer(out, type, id, 1);
    writer.key(key);
    value(writer);
    writer.finish();
  } catch (...) {
    out.resize(at);
    throw;
  }
}

}  // namespace

void appendIsoTextFrame(QByteArray& out, const QString& type, qint64 id, const QString& key,
                        const QString& text) {
  appendOneEntryFrame(out, type, id, key, [&text](IsoFrameWriter& w) { w.text(text); });
}

void appendIsoTextsFrame(QByteArray& out, const QString& type, qint64 id, const QString& key,
                         const QStringList& texts) {
  appendOneEntryFrame(out, type, id, key, [&texts](IsoFrameWriter& w) { w.texts(texts); });
}

IsoOpenTextsFrame::IsoOpenTextsFrame(Form one, Form many, qint64 id)
    : _one(std::move(one)), _many(std::move(many)), _id(id) {
  _room = std::max(headBytes(1), headBytes(2));
}

// Length, type, id, the entry count, the key, the value's type and null flag, and for a list
// its count.
qsizetype IsoOpenTextsFrame::headBytes(quint32 count) const {
  const Form& form = count == 1 ? _one : _many;
  return kFrameHeaderBytes + BodyWriter::stringBytes(form.type) + 8 + 4 +
         BodyWriter::stringBytes(form.key) + kVariantHead + (count == 1 ? 0 : 4);
}

void IsoOpenTextsFrame::add(QByteArray& out, const QString& text) {
  if (_count == 0) {
    _start = out.size();
    out.resize(_start + _room);
    _firstNull = QVariant(text).isNull();
  }
  const qsizetype at = out.size();
  out.resize(at + BodyWriter::stringBytes(text));
  BodyWriter(out.data() + at).string(text);
  ++_count;
}

void IsoOpenTextsFrame::close(QByteArray& out) {
  if (_count == 0) return;
  const quint32 count = std::exchange(_count, 0);
  const qsizetype head = headBytes(count);
  const qsizetype textsAt = _start + _room;
  const qsizetype textBytes = out.size() - textsAt;
  const qsizetype body = head - kFrameHeaderBytes + textBytes;
  if (body > static_cast<qsizetype>(kMaxFrameBytes)) {
    out.resize(_start);
    throw IsoFrameError("Record of " + std::to_string(body) + " bytes exceeds the frame bound");
  }
  if (head != _room) {
    std::memmove(out.data() + _start + head, out.constData() + textsAt,
                 static_cast<size_t>(textBytes));
    out.resize(_start + head + textBytes);
  }
  const Form& form = count == 1 ? _one : _many;
  BodyWriter writer(out.data() + _start);
  writer.number(static_cast<quint32>(body));
  writer.string(form.type);
  writer.number(_id);
  writer.number(quint32(1));
  writer.string(form.key);
  if (count == 1) {
    writer.number(static_cast<quint32>(QMetaType::QString));
    writer.number(static_cast<quint8>(_firstNull ? 1 : 0));
  } else {
    writer.number(static_cast<quint32>(QMetaType::QStringList));
    writer.number(quint8(0));
    writer.number(count);
  }
  Q_ASSERT(writer.end() == out.constData() + _start + head);
}

IsoFrameWriter::IsoFrameWriter(QByteArray& out, const QString& type, qint64 id, quint32 entries)
    : _out(out), _start(out.size()), _used(out.size()) {
  const qsizetype head = kFrameHeaderBytes + BodyWriter::stringBytes(type) + 8 + 4;
  BodyWriter writer(reinterpret_cast<char*>(room(head)));
  writer.number(quint32(0));  // the body's length, once known
  writer.string(type);
  writer.number(id);
  writer.number(entries);
}

// Grows `_out` by doubling, then cuts it to what was written at the end: one or two
// allocations per frame, none when `_out` has room (a port's buffer keeps its room).
uchar* IsoFrameWriter::room(qsizetype n) {
  if (_out.size() - _used < n) _out.resize(std::max(2 * _out.size(), _used + n + 256));
  uchar* at = reinterpret_cast<uchar*>(_out.data()) + _used;
  _used += n;
  return at;
}

void IsoFrameWriter::key(const QString& key) {
  BodyWriter(reinterpret_cast<char*>(room(BodyWriter::stringBytes(key)))).string(key);
}

void IsoFrameWriter::map(quint32 entries) {
  BodyWriter writer(reinterpret_cast<char*>(room(kVariantHead + 4)));
  writer.number(static_cast<quint32>(QMetaType::QVariantMap));
  writer.number(quint8(0));
  writer.number(entries);
}

void IsoFrameWriter::null() {
  BodyWriter writer(reinterpret_cast<char*>(room(kVariantHead)));
  writer.number(static_cast<quint32>(QMetaType::UnknownType));
  writer.number(quint8(1));
}

void IsoFrameWriter::boolean(bool v) {
  BodyWriter writer(reinterpret_cast<char*>(room(kVariantHead + 1)));
  writer.number(static_cast<quint32>(QMetaType::Bool));
  writer.number(quint8(0));
  writer.number(static_cast<qint8>(v ? 1 : 0));
}

void IsoFrameWriter::integer(qint64 v) {
  BodyWriter writer(reinterpret_cast<char*>(room(kVariantHead + 8)));
  writer.number(static_cast<quint32>(QMetaType::LongLong));
  writer.number(quint8(0));
  writer.number(v);
}

void IsoFrameWriter::text(const QString& v) {
  BodyWriter writer(reinterpret_cast<char*>(room(kVariantHead + BodyWriter::stringBytes(v))));
  writer.number(static_cast<quint32>(QMetaType::QString));
  writer.number(static_cast<quint8>(QVariant(v).isNull() ? 1 : 0));
  writer.string(v);
}

void IsoFrameWriter::texts(const QStringList& v) {
  qsizetype size = kVariantHead + 4;
  for (const QString& e : v) size += BodyWriter::stringBytes(e);
  BodyWriter writer(reinterpret_cast<char*>(room(size)));
  writer.number(static_cast<quint32>(QMetaType::QStringList));
  writer.number(quint8(0));
  writer.number(static_cast<quint32>(v.size()));
  for (const QString& e : v) writer.string(e);
}

void IsoFrameWriter::finish() {
  const qsizetype body = _used - _start - kFrameHeaderBytes;
  _out.resize(_used);
  if (body > static_cast<qsizetype>(kMaxFrameBytes)) {
    throw IsoFrameError("Record of " + std::to_string(body) + " bytes exceeds the frame bound");
  }
  qToBigEndian(static_cast<quint32>(body), _out.data() + _start);
}

IsoEnvelope decodeIsoFrameBody(const char* data, qsizetype size) {
  BodyReader reader(data, size);
  IsoEnvelope record;
  record.type = reader.string();
  record.id = reader.number<qint64>();
  record.payload = reader.map(0);
  if (reader.left() != 0) throw IsoFrameError("Record body has trailing bytes");
  return record;
}

QList<IsoEnvelope> IsoFrameReader::feed(const QByteArray& bytes) {
  if (failed()) return {};
  if (!bytes.isEmpty()) {
    std::memcpy(room(bytes.size()), bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return commit(bytes.size());
}

char* IsoFrameReader::room(qsizetype n) {
  const qsizetype at = _buffer.size() - _room;
  _buffer.resize(at + n);
  _room = n;
  return _buffer.data() + at;
}

QList<IsoEnvelope> IsoFrameReader::commit(qsizetype written) {
  QList<IsoEnvelope> records;
  _buffer.resize(_buffer.size() - _room + written);
  _room = 0;
  if (failed()) {
    _buffer = QByteArray();
    return records;
  }
  while (_buffer.size() - _start >= kFrameHeaderBytes) {
    const quint32 length = qFromBigEndian<quint32>(_buffer.constData() + _start);
    if (length > kMaxFrameBytes) {
      _error = QStringLiteral("Frame of %1 bytes exceeds the bound").arg(length);
      break;
    }
    if (_buffer.size() - _start - kFrameHeaderBytes < static_cast<qsizetype>(length)) break;
    try {
      records.append(decodeIsoFrameBody(_buffer.constData() + _start + kFrameHeaderBytes,
                                        static_cast<qsizetype>(length)));
    } catch (const IsoFrameError& e) {
      _error = QString::fromUtf8(e.what());
      break;
    }
    _start += kFrameHeaderBytes + static_cast<qsizetype>(length);
  }
  if (failed()) {
    _buffer = QByteArray();
    _start = 0;
  } else if (_start == _buffer.size()) {
    _buffer.resize(0);
    _start = 0;
  } else if (_start > _buffer.size() / 2) {
    // Moved down within the buffer, not cut off its front: a cut front is room lost until the
    // next allocation.
    const qsizetype rest = _buffer.size() - _start;
    std::memmove(_buffer.data(), _buffer.constData() + _start, static_cast<size_t>(rest));
    _buffer.resize(rest);
    _start = 0;
  }
  return records;
}

}  // namespace tzm
