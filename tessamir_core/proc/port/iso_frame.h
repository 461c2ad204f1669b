// Records on the port between the UI context and the worker, one frame each:
//
//   length (4 bytes, big-endian): the size of the body that follows, at most kMaxFrameBytes
//   body: QDataStream (version Qt_6_0) of
//         type name (QString) | id (qint64) | payload (QVariantMap)
//
// A payload holds only the kinds the records use: null, bool, int, uint, long long, unsigned
// long long, double, QString, QByteArray, QStringList, QVariantList and QVariantMap (nested at
// most kMaxNesting deep). The reader is strict: a length beyond the bound, a body that does not
// decode exactly, or any other kind fails the stream, and a count in the body is checked against
// the bytes present before anything is reserved, so no declared size is ever allocated.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "tessamir_core/iso_records/iso_envelope.h"

namespace tzm {

class IsoFrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest record is a decrypted attachment for the viewer: 100 MiB per message, so 256 MiB
// leaves room for the map around it.
constexpr quint32 kMaxFrameBytes = 256u << 20;
constexpr int kMaxNesting = 32;
constexpr int kFrameHeaderBytes = 4;

// The whole frame, length prefix included. IsoFrameError when a payload value is of a kind that
// does not travel or the body would exceed the bound.
QByteArray encodeIsoFrame(const IsoEnvelope& record);

// Appends the frame of a record whose map holds one text under one key (a log line): the bytes
// encodeIsoFrame gives for it, without the map built and taken apart on the way. IsoFrameError
// when the body would exceed the bound.
void appendIsoTextFrame(QByteArray& out, const QString& type, qint64 id, const QString& key,
                        const QString& text);
// The same for one list of texts under one key (a turn's log lines).
void appendIsoTextsFrame(QByteArray& out, const QString& type, qint64 id, const QString& key,
                         const QStringList& texts);

// A frame of texts left open while they come one at a time (a worker's log lines of one turn of
// its loop): each text is written where it stays, and close() puts the head before them, that of
// the frame appendIsoTextFrame gives when one text came, else appendIsoTextsFrame's. Nothing
// else may be appended to the bytes while the frame is open.
class IsoOpenTextsFrame {
 public:
  struct Form {
    QString type;
    QString key;
  };
  IsoOpenTextsFrame(Form one, Form many, qint64 id);

  // The first text opens the frame at the end of `out`.
  void add(QByteArray& out, const QString& text);
  // Nothing when no text came. IsoFrameError when the body would exceed the bound: `out` then
  // holds nothing of the frame.
  void close(QByteArray& out);

 private:
  qsizetype headBytes(quint32 count) const;

  Form _one;
  Form _many;
  qint64 _id;
  qsizetype _room;       // reserved for the head: the larger of the two
  qsizetype _start = 0;  // where the frame begins in the bytes
  quint32 _count = 0;
  bool _firstNull = false;  // a lone text's null flag
};

// Appends one frame written field by field, for a record sent so often that building its map
// only to write it was most of its cost. The caller gives each map's entry count before its
// entries and the entries in ascending key order (a QVariantMap's): the bytes are then those
// encodeIsoFrame gives for the same map (integers as qint64). finish() completes the frame;
// IsoFrameError when the body exceeds the bound (`out` then holds a partial frame: the caller
// cuts it off).
class IsoFrameWriter {
 public:
  IsoFrameWriter(QByteArray& out, const QString& type, qint64 id, quint32 entries);

  void key(const QString& key);
  void map(quint32 entries);  // a QVariantMap value, whose entries follow
  void null();                // QVariant()
  void boolean(bool v);
  void integer(qint64 v);
  void text(const QString& v);
  void texts(const QStringList& v);
  void finish();

 private:
  uchar* room(qsizetype n);

  QByteArray& _out;
  qsizetype _start;  // where the frame begins in _out
  qsizetype _used;   // bytes of _out written so far
};

// Decodes one body (without its length prefix). IsoFrameError when it does not decode exactly.
IsoEnvelope decodeIsoFrameBody(const char* data, qsizetype size);

// Cuts a byte stream into records.
class IsoFrameReader {
 public:
  // Takes the next bytes of the stream and gives the records they complete, in order. After the
  // first bad frame the reader has failed: it keeps the error, drops its buffer and everything
  // fed later, and gives the records completed before the bad one only.
  QList<IsoEnvelope> feed(const QByteArray& bytes);
  // Room for up to `n` more bytes of the stream where they will be framed, to read into without
  // a copy of their own; `commit` then takes the `written` bytes put there as feed takes bytes.
  // Every room is committed before the next is asked for.
  [[nodiscard]] char* room(qsizetype n);
  QList<IsoEnvelope> commit(qsizetype written);

  [[nodiscard]] bool failed() const { return !_error.isEmpty(); }
  [[nodiscard]] const QString& error() const { return _error; }
  // Bytes of an incomplete frame held so far.
  [[nodiscard]] qsizetype buffered() const { return _buffer.size() - _room - _start; }

 private:
  QByteArray _buffer;
  qsizetype _start = 0;  // where the next frame begins in _buffer
  qsizetype _room = 0;   // bytes of room at the end of _buffer, not yet committed
  QString _error;
};

}  // namespace tzm
