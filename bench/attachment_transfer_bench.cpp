// One file sent and received between two worker processes (the program `tessamir` with its
// worker argument, each on its own data directory seeded with the same two loopback relays and
// support channels) through a loopback relay in this process, driven as the UI would. Run a
// Release build by hand.
//
//   attachment_transfer_bench [--mib=50] [--rounds=3] [--cold-relay]
//
// Each round: the sender's SendAttachmentsCmd until the receiver's "Receive complete" (the
// sender encrypts and uploads, sends the attachment message; the receiver stores the metadata
// and pulls the chunks to disk), in MB/s of the file's size; the sender's phases by its progress
// pushes (reading the file, encrypting and storing it, the upload, the attachment message) and
// the receiver's share after the send's answer; the peak RSS of each worker above its RSS when
// the round began; and the receiver's stored file compared with the sender's. The first round
// runs in workers that have not yet held a file of this size (a 64 KiB file sent before it loads
// the code of a transfer); later rounds reuse their memory.
// Every round names the load average: on a shared machine the figures move with it. The relays'
// heap is warmed first, as a long-running server's would be; --cold-relay leaves it cold.
// TZM_BENCH_WORKER names another worker program than the one built with this benchmark (an
// older build's, or one run with another allocator, for paired figures from the same run).
#include <malloc.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "bench_stats.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "testing/relay/test_relay.h"
#include "worker_bench_support.h"

namespace {

using namespace tzm;
using namespace tzm::bench;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 120s;
constexpr auto kReplyLimit = 60s;
constexpr auto kTransferLimit = 600s;
constexpr double kMiB = 1024.0 * 1024.0;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "attachment_transfer_bench: %s\n", what);
  std::exit(1);
}

// A field of /proc/<pid>/status ("VmHWM", "VmRSS") in bytes; 0 when absent.
qint64 statusBytes(qint64 pid, const char* field) {
  return std::max<qint64>(procStatusKiB(pid, field), 0) * 1024;
}

// Starts counting the process's peak RSS from now.
bool resetPeak(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/clear_refs").arg(pid));
  return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

struct Peer {
  Peer(QString root, const char* name) : root(std::move(root)), name(name) {}

  QString root;
  const char* name;
  IsoHost host;
  qint64 lobbyDbid = -1;
  QList<qint64> relayDbids;
  qint64 nextId = 100;

  QString dataDir() const { return root + "/data"; }

  bool seed(int port1, int port2) const { return seedWorkerData(dataDir(), port1, port2); }

  std::optional<qsizetype> waitFor(const IsoHost::Match& match, qsizetype from = 0,
                                   std::chrono::milliseconds limit = kReplyLimit) {
    return sync(host.waitFor(match, limit, from));
  }

  void start() {
    if (!sync(host.start({.program = qEnvironmentVariable("TZM_BENCH_WORKER", QStringLiteral(TZM_WORKER_PROGRAM)),
                          .args = {.dataDir = dataDir(), .testKeyFolder = root + "/keys"},
                          .readyLimit = kStartLimit}))) {
      fail("a worker did not start");
    }
    const auto init =
        waitFor([](const IsoEnvelope& r) { return r.is<IsoInitResult>(); }, 0, kStartLimit);
    if (!init) fail("a worker never initialised");
    const IsoInitResult result = host.received()[*init].as<IsoInitResult>();
    for (const QVariantMap& map : result.channelList()) {
      const ChannelStateUI channel = ChannelStateUI::fromMap(map);
      if (channel.uuid == kLobby) lobbyDbid = channel.dbid;
    }
    if (lobbyDbid < 0) fail("the lobby is missing");
    const auto state = waitFor([](const IsoEnvelope& r) { return r.is<IsoRelayState>(); });
    if (!state) fail("no relay state");
    const IsoRelayState relays = host.received()[*state].as<IsoRelayState>();
    for (const QVariantMap& map : relays.relays) {
      relayDbids.append(RelayStateUI::fromMap(map).relayData->dbid);
    }
    for (const qint64 relay : relayDbids) {
      const auto done = waitFor([relay](const IsoEnvelope& r) {
        return r.is<UIRelaySyncDoneCmd>() && r.as<UIRelaySyncDoneCmd>().relayDbid == relay;
      });
      if (!done) fail("a relay never finished its sync");
    }
  }

  // The largest file of the channel's attachment folder: the one transferred.
  QString largestAttachmentFile() const {
    QString best;
    qint64 size = -1;
    QDirIterator it(dataDir() + "/a/" + QString::number(lobbyDbid), QDir::Files);
    while (it.hasNext()) {
      const QString path = it.next();
      if (QFileInfo(path).size() > size) {
        size = QFileInfo(path).size();
        best = path;
      }
    }
    return best;
  }

  // A send of the file to the lobby, as the UI makes it.
  SendAttachmentsCmd sendCommand(const QString& file) {
    const qint64 ts = QDateTime::currentMSecsSinceEpoch();
    SendAttachmentsCmd cmd;
    cmd.id = nextId++;
    cmd.channel = lobbyDbid;
    cmd.files = {file};
    cmd.ts = ts;
    cmd.transferId = kLobby + "_" + QString::number(ts);
    cmd.mode = 2;
    return cmd;
  }

  // Waits for this receiver's "Receive complete" of the transfer, its records from `from` on.
  void awaitReceived(const QString& transferId, qsizetype from) {
    const auto received = waitFor(
        [&](const IsoEnvelope& r) {
          if (!r.is<UIAttachmentProgressCmd>()) return false;
          const auto p = r.as<UIAttachmentProgressCmd>();
          return p.transferKey == transferId && p.isDownload && p.status == 2;
        },
        from, kTransferLimit);
    if (received) return;
    for (qsizetype i = from; i < host.receivedCount(); ++i) {
      const IsoEnvelope& r = host.received()[i];
      if (r.is<BgLogMessage>() && r.as<BgLogMessage>().line.contains(QStringLiteral("ATTACH")))
        std::fprintf(stderr, "  %s: %s\n", name, qPrintable(r.as<BgLogMessage>().line));
    }
    fail("the receiver never completed the transfer");
  }

  void close() {
    if (const char* failed = closeWorker(host, nextId++, kReplyLimit)) fail(failed);
  }
};

int argValue(int argc, char** argv, const char* name, int fallback) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  }
  return fallback;
}

bool hasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

// The 1-minute load average, as /proc/loadavg gives it.
QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll().split(' ').value(0));
}

bool sameFile(const QString& x, const QString& y) {
  QFile fx(x);
  QFile fy(y);
  if (!fx.open(QIODevice::ReadOnly) || !fy.open(QIODevice::ReadOnly)) return false;
  if (fx.size() != fy.size()) return false;
  while (!fx.atEnd()) {
    if (fx.read(1 << 20) != fy.read(1 << 20)) return false;
  }
  return true;
}

// The loopback relays in this process stand in for a long-running server, which has long since
// mapped the memory it stores transfers in. A fresh process would fault in every page of every
// chunk it takes and serves (on a virtual machine a trap per 4 KiB page: the upload alone ran at
// 130-240 MB/s against 1-1.4 GB/s warm), and that is the relay's cost, not the workers'. So its
// allocator keeps freed memory as the worker's does, and room for every round's transfer, held
// twice (as received and as stored), is touched once before the workers start.
void warmRelayHeap(int rounds, qint64 mib) {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  constexpr std::size_t kBlock = 4 << 20;
  const qint64 blocks = (2 * rounds * mib + 64) / 4;
  std::vector<char*> held;
  for (qint64 i = 0; i < blocks; ++i) {
    auto* block = static_cast<char*>(std::malloc(kBlock));
    if (block == nullptr) break;
    std::memset(block, 1, kBlock);
    held.push_back(block);
  }
  for (char* block : held) std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
  // Ends gRPC after every relay and client below is gone, before main returns.
  tzm::GrpcLifetime grpc;
  tzm::testrelay::programHoldsGrpc();
  QCoreApplication app(argc, argv);
  const qint64 mib = std::max(1, argValue(argc, argv, "--mib", 50));
  const int rounds = std::max(1, argValue(argc, argv, "--rounds", 3));
  const bool coldRelay = hasFlag(argc, argv, "--cold-relay");
  if (!coldRelay) warmRelayHeap(rounds, mib);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the loopback relays did not start");
  Peer a(tmp.path() + "/a", "A");
  Peer b(tmp.path() + "/b", "B");
  if (!a.seed(port1, port2) || !b.seed(port1, port2)) fail("seeding failed");
  a.start();
  b.start();

  // Random bytes: nothing compresses or repeats.
  const QString file = tmp.path() + "/payload.bin";
  {
    QByteArray bytes(mib * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / qsizetype(sizeof(quint32)));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) fail("no payload");
  }
  const qint64 size = QFileInfo(file).size();
  std::printf(
      "attachment transfer: %lld MiB between two workers through a loopback relay "
      "(channel \"lobby\", chunks of 3.5 MiB; relay heap %s)\n",
      static_cast<long long>(mib), coldRelay ? "cold" : "warmed");

  // A small file first, untimed: both workers then have the code of a transfer in memory (about
  // 2.5 MiB of the receiver's pages), so a round's peak shows the memory it holds, not the code
  // it loads once. 64 KiB warm no buffer of a round's size.
  {
    const QString warmUp = tmp.path() + "/warm-up.bin";
    QFile out(warmUp);
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(64 * 1024, 'w')) != 64 * 1024)
      fail("no warm-up file");
    out.close();
    const SendAttachmentsCmd cmd = a.sendCommand(warmUp);
    const qsizetype fromB = b.host.receivedCount();
    a.host.send(cmd);
    b.awaitReceived(cmd.transferId, fromB);
  }

  // The receiver's RSS before the first round: memory its allocator keeps after a round shows
  // against this, not hidden in the next round's starting point.
  const qint64 firstIdleB = statusBytes(b.host.processId(), "VmRSS");
  std::vector<double> endToEnd;
  for (int round = 0; round < rounds; ++round) {
    const qint64 idleA = statusBytes(a.host.processId(), "VmRSS");
    const qint64 idleB = statusBytes(b.host.processId(), "VmRSS");
    if (!resetPeak(a.host.processId()) || !resetPeak(b.host.processId()))
      fail("the peak RSS cannot be reset");
    const SendAttachmentsCmd cmd = a.sendCommand(file);
    const QString transferId = cmd.transferId;
    const qsizetype fromA = a.host.receivedCount();
    const qsizetype fromB = b.host.receivedCount();
    const QString load = loadAverage();
    QElapsedTimer clock;
    clock.start();
    // The receiver's pull, from its start to its last chunk stored, timed as its records arrive.
    double pullStartedAt = -1;
    double pullEndedAt = -1;
    const auto pullClock =
        QObject::connect(&b.host, &IsoHost::recordReceived, [&](const IsoEnvelope& r) {
          const double now = double(clock.nsecsElapsed()) / 1e9;
          if (r.is<BgLogMessage>() &&
              r.as<BgLogMessage>().line.contains(QStringLiteral("[ATTACH-PULL] Starting ")))
            pullStartedAt = now;
          if (r.is<UIAttachmentProgressCmd>() && r.as<UIAttachmentProgressCmd>().isDownload &&
              r.as<UIAttachmentProgressCmd>().status == 2)
            pullEndedAt = now;
        });
    a.host.send(cmd);
    // The sender's phases, by its progress pushes as they arrive.
    const auto phase = [&](const QString& message) {
      const auto at = a.waitFor(
          [&](const IsoEnvelope& r) {
            return r.is<UIAttachmentProgressCmd>() &&
                   r.as<UIAttachmentProgressCmd>().message.startsWith(message);
          },
          fromA, kTransferLimit);
      if (!at) fail("a sender phase never came");
      return double(clock.nsecsElapsed()) / 1e9;
    };
    const double readAt = phase(QStringLiteral("Encrypting "));
    const double encryptedAt = phase(QStringLiteral("Encrypted "));
    const double uploadedAt = phase(QStringLiteral("Sent, sending notification"));
    const auto sent = a.waitFor(
        [&](const IsoEnvelope& r) {
          return r.is<SendAttachmentsResult>() && r.as<SendAttachmentsResult>().id == cmd.id;
        },
        fromA, kTransferLimit);
    if (!sent || !a.host.received()[*sent].as<SendAttachmentsResult>().success)
      fail("the send failed");
    const double sendSeconds = double(clock.nsecsElapsed()) / 1e9;
    b.awaitReceived(transferId, fromB);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QObject::disconnect(pullClock);
    const qint64 peakA = statusBytes(a.host.processId(), "VmHWM");
    const qint64 peakB = statusBytes(b.host.processId(), "VmHWM");
    const auto rate = [size](double s) { return s > 0 ? double(size) / 1e6 / s : 0.0; };
    const bool same = sameFile(a.largestAttachmentFile(), b.largestAttachmentFile());
    endToEnd.push_back(rate(seconds));
    std::printf(
        "round %d (load %s): %.2f s end to end = %.1f MB/s (%.1f MiB/s)\n"
        "  sender: file read %.2f s, encrypted and stored %.2f s (%.0f MB/s), uploaded %.2f s "
        "(%.0f MB/s), message sent %.2f s; answered after %.2f s\n"
        "  receiver: done %.2f s after the send's answer\n"
        "  sender peak RSS %.1f MiB above its %.1f MiB (%.2fx the file; target <= 3x)\n"
        "  receiver peak RSS %.1f MiB above its %.1f MiB (%.2fx the 3.5 MiB chunk; target ~2x)\n"
        "  receiver's stored file %s the sender's\n",
        round + 1, qPrintable(load), seconds, rate(seconds), double(size) / kMiB / seconds, readAt,
        encryptedAt - readAt, rate(encryptedAt - readAt), uploadedAt - encryptedAt,
        rate(uploadedAt - encryptedAt), sendSeconds - uploadedAt, sendSeconds,
        seconds - sendSeconds, double(peakA - idleA) / kMiB, double(idleA) / kMiB,
        double(peakA - idleA) / double(size), double(peakB - idleB) / kMiB, double(idleB) / kMiB,
        double(peakB - idleB) / 3670016.0, same ? "equals" : "DIFFERS FROM");
    const double pullSeconds = pullEndedAt - pullStartedAt;
    std::printf(
        "  receiver: pull %.2f s = %.1f MB/s; peak RSS %.1f MiB above its RSS before the first "
        "round (%.2fx the chunk), %.1f MiB kept after this round\n",
        pullSeconds, rate(pullSeconds), double(peakB - firstIdleB) / kMiB,
        double(peakB - firstIdleB) / 3670016.0,
        double(statusBytes(b.host.processId(), "VmRSS") - firstIdleB) / kMiB);
  }
  std::printf("end to end over %d rounds: median %.1f MB/s, best %.1f MB/s (target >= 100)\n",
              rounds, median(endToEnd), *std::max_element(endToEnd.begin(), endToEnd.end()));

  a.close();
  b.close();
  return 0;
}
