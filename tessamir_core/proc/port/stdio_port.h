// The worker's end of its port to the UI context: the standard input and output it inherited.
// Frames only ever go to the port's output; once the port has taken over, anything else that
// writes to standard output lands on standard error, and standard input reads as empty.
//
//   StdioPort port = StdioPort::takeOverStdio();   // once, first thing in the worker
//   params.sendPort = port.sendPort();             // any thread may send
//   port.startReading(onRecord, onClosed);         // records arrive on this thread's loop
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "tessamir_core/iso_records/iso_envelope.h"

namespace tzm {

class StdioPort {
 public:
  // Why reading ended: the other side closed the input, or it sent what is no frame (then
  // `error` says why). `pendingBytes` are those of a frame the input ended in.
  struct Closed {
    QString error;
    qsizetype pendingBytes = 0;
  };
  using RecordHandler = std::function<void(const IsoEnvelope&)>;
  using ClosedHandler = std::function<void(const Closed&)>;

  // Moves the port to descriptors of its own and points standard output at standard error and
  // standard input at the null device.
  static StdioPort takeOverStdio();

  ~StdioPort();
  StdioPort(StdioPort&&) noexcept;
  StdioPort& operator=(StdioPort&&) noexcept;

  // Writes each record as one frame, whole, from any thread, in the order sent. Records sent on
  // the reading thread once reading has started wait for the end of its loop's turn (or for
  // 64 KiB of them) and leave in one write; the port's destruction writes what still waits. A
  // port whose reader has gone drops records silently; a record that cannot be framed is an
  // IsoFrameError to the caller.
  IsoSendPort sendPort() const;

  // Hands each record to onRecord on the calling thread (which runs a Qt event loop), in order;
  // then onClosed once. The loop watches the input itself (a thread reads it where a pipe cannot
  // be watched). After a bad frame nothing more is read into records. Call once; nothing is
  // handed on once the port is destroyed.
  void startReading(RecordHandler onRecord, ClosedHandler onClosed);

 private:
  struct Shared;
  struct LoopSide;
  explicit StdioPort(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> _shared;      // with the sending threads (and a reader thread)
  std::unique_ptr<LoopSide> _loopSide;  // on the reading thread
};

}  // namespace tzm
