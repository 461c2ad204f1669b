#include "tessamir_core/proc/port/stdio_port.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "tessamir_core/asyncz/thread_executor.h"
#include "tessamir_core/iso_records/bg_log_message.h"
#include "tessamir_core/proc/port/bg_log_lines.h"
#include "tessamir_core/proc/port/iso_frame.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tzm {

namespace {

#ifdef _WIN32
int dupFd(int fd) {
  return _dup(fd);
}
void redirect(int from, int to) {
  _dup2(from, to);
}
int openNullForReading() {
  return _open("NUL", _O_RDONLY);
}
void closeFd(int fd) {
  _close(fd);
}
qsizetype readFd(int fd, char* buf, qsizetype size) {
  return _read(fd, buf, static_cast<unsigned>(size));
}
qsizetype writeFd(int fd, const char* buf, qsizetype size) {
  return _write(fd, buf, static_cast<unsigned>(size));
}
void preparePortFd(int fd) {
  _setmode(fd, _O_BINARY);
}
#else
int dupFd(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}
void redirect(int from, int to) {
  ::dup2(from, to);
}
int openNullForReading() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
void closeFd(int fd) {
  ::close(fd);
}
qsizetype readFd(int fd, char* buf, qsizetype size) {
  return ::read(fd, buf, static_cast<size_t>(size));
}
qsizetype writeFd(int fd, const char* buf, qsizetype size) {
  return ::write(fd, buf, static_cast<size_t>(size));
}
void preparePortFd(int) {}
#endif

constexpr qsizetype kReadChunk = 256 * 1024;
// Frames the reading thread sends wait until its loop has finished the turn that made them, or
// until this many bytes wait: then they leave in one write.
constexpr qsizetype kCoalesceBytes = 64 * 1024;

}  // namespace

// Frames sent on the thread that reads the port's records (the worker's loop) are held until
// that loop's turn is over and leave together: a catch-up's burst of pushes and log lines costs
// one write and one wake-up of the UI context per turn instead of one per record. The turn ends
// when the loop's dispatcher next looks for work (it is about to block or awake again), so a lone
// reply leaves without a post to itself. The log lines of a turn leave as one BgLogLines frame.
// Frames from any other thread leave at once, after whatever is held, so the port keeps the
// order in which records were sent.
struct StdioPort::Shared {
  int inFd = -1;
  int outFd = -1;
  std::mutex writeMutex;
  bool outBroken = false;  // the other side stopped reading: later records are dropped
  QByteArray held;
  // The lines of the turn so far, written at the end of `held` as one frame (its head comes when
  // it closes): a line costs no copy kept and no second pass.
  IsoOpenTextsFrame heldLines{
      {QString::fromLatin1(BgLogMessage::kTypeName), QStringLiteral("line")},
      {QString::fromLatin1(BgLogLines::kTypeName), QStringLiteral("lines")},
      0};
  std::thread::id loopThread;  // none until reading starts, and again once the port is gone

  void send(const IsoEnvelope& record) {
    if (record.is<BgLogMessage>()) {
      sendLine(record.as<BgLogMessage>().line);
      return;
    }
    // Framed outside the lock, so that senders on other threads do not wait for each other.
    const QByteArray frame = encodeIsoFrame(record);
    std::lock_guard lock(writeMutex);
    if (outBroken) return;
    if (std::this_thread::get_id() != loopThread || frame.size() >= kCoalesceBytes) {
      writeHeld();
      writeAll(frame);
      return;
    }
    holdLines();
    held.append(frame);
    if (held.size() >= kCoalesceBytes) writeHeld();
  }

  // As send, the frame appended where it waits when the loop's thread sends it.
  void sendFrame(const IsoSendPort::FrameWriter& write) {
    std::unique_lock lock(writeMutex);
    if (outBroken) return;
    if (std::this_thread::get_id() != loopThread) {
      lock.unlock();
      QByteArray frame;
      write(frame);
      lock.lock();
      if (outBroken) return;
      writeHeld();
      writeAll(frame);
      return;
    }
    holdLines();
    const qsizetype at = held.size();
    try {
      write(held);
    } catch (...) {
      held.resize(at);
      throw;
    }
    if (held.size() >= kCoalesceBytes) writeHeld();
  }

  void sendLine(const QString& line) {
    std::lock_guard lock(writeMutex);
    if (outBroken) return;
    if (std::this_thread::get_id() != loopThread) {
      writeHeld();
      appendLineFrame(held, line);
      writeHeld();
      return;
    }
    heldLines.add(held, line);
    if (held.size() >= kCoalesceBytes) writeHeld();
  }

  // The loop's turn is over, or the loop is going.
  void flush() {
    std::lock_guard lock(writeMutex);
    writeHeld();
  }

  // What it held leaves now, and later frames leave at once.
  void stopHolding() {
    std::lock_guard lock(writeMutex);
    loopThread = std::thread::id();
    writeHeld();
  }

 private:
  // The lines held so far become a frame behind the held ones: a lone line in its own form.
  void holdLines() { heldLines.close(held); }

  static void appendLineFrame(QByteArray& out, const QString& line) {
    static const QString type = QString::fromLatin1(BgLogMessage::kTypeName);
    static const QString key = QStringLiteral("line");
    appendIsoTextFrame(out, type, 0, key, line);
  }

  void writeHeld() {
    holdLines();
    if (held.isEmpty()) return;
    writeAll(held);
    held.resize(0);  // keeps its room for the next turn
  }

  void writeAll(const QByteArray& bytes) {
    if (outBroken) return;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
      const qsizetype n = writeFd(outFd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        outBroken = true;  // never logged here: logging forwards through this very port
        return;
      }
      p += n;
      left -= n;
    }
  }
};

StdioPort::StdioPort(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}
StdioPort::~StdioPort() {
  if (_shared) _shared->stopHolding();
}
StdioPort::StdioPort(StdioPort&&) noexcept = default;
StdioPort& StdioPort::operator=(StdioPort&&) noexcept = default;

StdioPort StdioPort::takeOverStdio() {
  std::fflush(stdout);
  auto shared = std::make_shared<Shared>();
  shared->inFd = dupFd(0);
  shared->outFd = dupFd(1);
  preparePortFd(shared->inFd);
  preparePortFd(shared->outFd);
  redirect(2, 1);
  const int null = openNullForReading();
  if (null >= 0) {
    redirect(null, 0);
    closeFd(null);
  }
  return StdioPort(std::move(shared));
}

IsoSendPort StdioPort::sendPort() const {
  return IsoSendPort(
      [shared = _shared](const IsoEnvelope& record) { shared->send(record); },
      [shared = _shared](const QString& line) { shared->sendLine(line); },
      [shared = _shared](const IsoSendPort::FrameWriter& write) { shared->sendFrame(write); });
}

// Framing, records and the close, all on the thread that reads the port's records.
struct StdioPort::LoopSide {
  ThreadExecutor executor;  // first: destroyed last, after nothing can run any more
  IsoFrameReader reader;
  RecordHandler onRecord;
  ClosedHandler onClosed;
  bool closed = false;
  QObject turnEnds;  // the connections that flush what a turn held; gone with the loop side
#ifndef _WIN32
  std::unique_ptr<QSocketNotifier> notifier;
  bool reading = false;  // records of a read are being handed on
  bool pausedInside = false;
#endif

  void take(const QByteArray& bytes) {
    if (closed) return;
    handOn(reader.feed(bytes));
  }
  void handOn(const QList<IsoEnvelope>& records) {
    for (const IsoEnvelope& record : records) {
      onRecord(record);
      if (closed) return;
    }
    if (reader.failed()) close({reader.error(), 0});
  }
  void close(const Closed& why) {
    if (closed) return;
    closed = true;
#ifndef _WIN32
    if (notifier) notifier->setEnabled(false);
#endif
    onClosed(why);
  }

#ifndef _WIN32
  // Everything the pipe holds now. A handler that runs a nested loop must not read the next
  // bytes before this turn has handed on the earlier ones: the notifier then rests until the
  // read is done. It is not switched off for every read, since each switch wakes the loop.
  void readAvailable(int fd) {
    if (closed) return;
    if (reading) {
      notifier->setEnabled(false);
      pausedInside = true;
      return;
    }
    reading = true;
    readAll(fd);
    reading = false;
    if (!closed && pausedInside) {
      pausedInside = false;
      notifier->setEnabled(true);
    }
  }

  void readAll(int fd) {
    for (;;) {
      // Straight into the reader's buffer: a chunk of our own cost a copy of every byte.
      const qsizetype n = readFd(fd, reader.room(kReadChunk), kReadChunk);
      const int error = errno;
      const QList<IsoEnvelope> records = reader.commit(n > 0 ? n : 0);
      if (n < 0 && error == EINTR) continue;
      if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;
      if (n <= 0) {
        close({QString(), reader.buffered()});
        return;
      }
      handOn(records);
      if (closed || n < kReadChunk) return;  // the pipe is empty: the notifier tells of more
    }
  }
#endif
};

void StdioPort::startReading(RecordHandler onRecord, ClosedHandler onClosed) {
  _loopSide = std::make_unique<LoopSide>();
  _loopSide->onRecord = std::move(onRecord);
  _loopSide->onClosed = std::move(onClosed);
  LoopSide* loop = _loopSide.get();
  // A turn ends when the loop next looks for work: before it would block, or as it starts the
  // next pass. Without a dispatcher to tell, nothing is held.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    const auto flush = [shared = _shared] { shared->flush(); };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop->turnEnds, flush);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop->turnEnds, flush);
    std::lock_guard lock(_shared->writeMutex);
    _shared->loopThread = std::this_thread::get_id();
  }
#ifndef _WIN32
  // The loop watches the pipe itself: a record is read and handled on its thread without a
  // hand-over from a reader thread, which cost a wake-up of its own per record.
  const int fd = _shared->inFd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  loop->notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd),
                                                     QSocketNotifier::Read);
  QObject::connect(loop->notifier.get(), &QSocketNotifier::activated, loop->notifier.get(),
                   [loop, fd] { loop->readAvailable(fd); });
#else
  // An anonymous pipe cannot be watched by the loop: a thread reads it. The posts run only while
  // the loop side (and its executor) exists; the thread itself may stay parked in read() until
  // the other side closes the input, past every owner.
  std::thread([shared = _shared, poster = loop->executor.poster(), loop] {
    QByteArray chunk;
    for (;;) {
      chunk.resize(kReadChunk);
      const qsizetype n = readFd(shared->inFd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      chunk.resize(n);
      poster.post([loop, bytes = chunk] { loop->take(bytes); });
    }
    poster.post([loop] { loop->close({QString(), loop->reader.buffered()}); });
  }).detach();
#endif
}

}  // namespace tzm
