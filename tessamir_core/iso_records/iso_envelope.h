// One record as it crosses the port: its type name, its id and its map form. The type name
// alone decides how a record is read and dispatched; the id pairs replies with commands.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <string>
#include <utility>

#include "tessamir_core/utilz/record_value.h"

namespace tzm {

struct IsoEnvelope {
  QString type;
  qint64 id = 0;
  QVariantMap payload;

  template <class R>
  static IsoEnvelope of(const R& record) {
    return IsoEnvelope{QString::fromLatin1(R::kTypeName), record.id, record.toMap()};
  }

  template <class R>
  [[nodiscard]] bool is() const {
    return type == QLatin1String(R::kTypeName);
  }

  // The record, its id included. A record of another type, or a field of the wrong kind, is a
  // RecordTypeError.
  template <class R>
  R as() const {
    if (!is<R>()) {
      throw RecordTypeError("Record " + type.toStdString() + " read as " + R::kTypeName);
    }
    R record = R::fromMap(payload);
    record.id = id;
    return record;
  }

  // For logs: the type name and the id, never the payload (it may hold secrets).
  QString toString() const;

  bool operator==(const IsoEnvelope& other) const = default;
};

// Where records go: the other context's port. Copies share the destination. A port without one
// drops what it is given. Safe to call from any thread when its sink is.
class IsoSendPort {
 public:
  using Sink = std::function<void(const IsoEnvelope&)>;
  // Takes a worker's log line (a BgLogMessage push) as its text: a line is logged for every probe
  // of the worker and several for every message, and its record's map was most of a line's cost.
  using LineSink = std::function<void(const QString&)>;
  // Appends a record's whole frame to the bytes given (a port that frames records itself lets a
  // record sent once per message be written without its map). It may run under the port's lock:
  // it sends and logs nothing itself.
  using FrameWriter = std::function<void(QByteArray&)>;
  using FrameSink = std::function<void(const FrameWriter&)>;

  IsoSendPort() = default;
  explicit IsoSendPort(Sink sink, LineSink lineSink = {}, FrameSink frameSink = {})
      : _sink(std::move(sink)), _lineSink(std::move(lineSink)), _frameSink(std::move(frameSink)) {}

  void send(const IsoEnvelope& record) const {
    if (_sink) _sink(record);
  }
  template <class R>
  void send(const R& record) const {
    send(IsoEnvelope::of(record));
  }

  // Whether sendLine may be called; a port without a line sink takes lines as records.
  [[nodiscard]] bool takesLines() const { return static_cast<bool>(_lineSink); }
  void sendLine(const QString& line) const { _lineSink(line); }

  // Whether sendFrame may be called; a port without a frame sink takes records only.
  [[nodiscard]] bool takesFrames() const { return static_cast<bool>(_frameSink); }
  void sendFrame(const FrameWriter& write) const { _frameSink(write); }

  explicit operator bool() const { return static_cast<bool>(_sink); }

 private:
  Sink _sink;
  LineSink _lineSink;
  FrameSink _frameSink;
};

}  // namespace tzm
