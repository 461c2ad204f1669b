#include "tessamir_core/proc/port/stdio_port.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "tessamir_core/asyncz/thread_executor.h"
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

}  // namespace

struct StdioPort::Shared {
  int inFd = -1;
  int outFd = -1;
  std::mutex writeMutex;
  bool outBroken = false;  // the other side stopped reading: later records are dropped

  void write(const QByteArray& frame) {
    std::lock_guard lock(writeMutex);
    if (outBroken) return;
    const char* p = frame.constData();
    qsizetype left = frame.size();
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
StdioPort::~StdioPort() = default;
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
      [shared = _shared](const IsoEnvelope& record) { shared->write(encodeIsoFrame(record)); });
}

// Framing, records and the close, all on the thread that reads the port's records.
struct StdioPort::LoopSide {
  ThreadExecutor executor;  // first: destroyed last, after nothing can run any more
  IsoFrameReader reader;
  RecordHandler onRecord;
  ClosedHandler onClosed;
  bool closed = false;

  void take(const QByteArray& bytes) {
    if (closed) return;
    for (const IsoEnvelope& record : reader.feed(bytes)) {
      onRecord(record);
      if (closed) return;
    }
    if (reader.failed()) close({reader.error(), 0});
  }
  void close(const Closed& why) {
    if (closed) return;
    closed = true;
    onClosed(why);
  }
};

void StdioPort::startReading(RecordHandler onRecord, ClosedHandler onClosed) {
  _loopSide = std::make_unique<LoopSide>();
  _loopSide->onRecord = std::move(onRecord);
  _loopSide->onClosed = std::move(onClosed);
  LoopSide* loop = _loopSide.get();
  // The posts run only while the loop side (and its executor) exists; the thread itself may stay
  // parked in read() until the other side closes the input, past every owner.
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
}

}  // namespace tzm
