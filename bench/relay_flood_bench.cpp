// A relay that floods the message stream against an owner slower than the wire: the peak RSS of
// the client's process (the relay runs as a child process, so its memory is not counted) and the
// rate at which the flood goes through. Run a Release build by hand.
//
//   relay_flood_bench [--mib=N] [--payload=BYTES] [--owner-us=MICROSECONDS]
//
// The relay writes N MiB in messages of BYTES each (default 1024 MiB in 64 KiB messages); the
// owner takes each message and finishes it MICROSECONDS later (default 200), one at a time, as a
// pipeline that stores messages in arrival order would.

#include <qcoro/qcorotask.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "tessamir_core/relay/grpc_lifetime.h"
#include "tessamir_core/relay/grpc_service.h"

namespace {

using namespace tzm;

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class SlowOwner final : public GrpcServiceOwner {
 public:
  SlowOwner(int port, int finishUs) : finishUs_(finishUs) {
    relay = RelayData::blank(QStringLiteral("flood"), QStringLiteral("127.0.0.1"), port,
                             QStringLiteral("token"));
    relay.userCUID = QStringLiteral("bench-flooded");
    ChannelData::BlankArgs args;
    args.name = QStringLiteral("bench");
    args.uuid = QStringLiteral("flood-channel");
    channels = {ChannelData::blank(args)};
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] { finishOne(); });
  }
  const RelayData& relayData() const override { return relay; }
  qint64 relayUserID() const override { return userId; }
  QList<ChannelData> channelDataList() const override { return channels; }
  QString authChannelUuid() const override { return channels.front().uuid; }

  OneShot<bool> take(const messaging::Message& message) {
    bytes += static_cast<qint64>(message.data().size());
    // The owner keeps what it was handed until it is done with it.
    queue.push_back(
        {QByteArray(message.data().data(), static_cast<qsizetype>(message.data().size())),
         OneShot<bool>()});
    if (!timer.isActive()) timer.start(1);
    return queue.back().done;
  }

  void finishOne() {
    // Microsecond pacing without a timer per message: finish as many as the elapsed time allows.
    if (!clockStarted) {
      clock.start();
      clockStarted = true;
    }
    const qint64 due = clock.nsecsElapsed() / 1000 / std::max(finishUs_, 1);
    while (finished < due && !queue.empty()) {
      queue.front().done.set(true);
      queue.pop_front();
      ++finished;
    }
    if (!queue.empty()) timer.start(1);
  }

  RelayData relay;
  qint64 userId = -1;
  QList<ChannelData> channels;
  qint64 bytes = 0;
  qint64 finished = 0;

 private:
  struct Held {
    QByteArray data;
    OneShot<bool> done;
  };
  const int finishUs_;
  std::deque<Held> queue;
  QTimer timer;
  QElapsedTimer clock;
  bool clockStarted = false;
};

int intOption(const char* arg, const char* name, int fallback) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) == 0) return std::atoi(arg + n);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends gRPC after every relay and client below is gone, before main returns.
  tzm::GrpcLifetime grpc;
  QCoreApplication app(argc, argv);
  int mib = 1024;
  int payload = 64 * 1024;
  int ownerUs = 200;
  for (int i = 1; i < argc; ++i) {
    mib = intOption(argv[i], "--mib=", mib);
    payload = intOption(argv[i], "--payload=", payload);
    ownerUs = intOption(argv[i], "--owner-us=", ownerUs);
  }
  const qint64 total = static_cast<qint64>(mib) * 1024 * 1024;
  const int count = static_cast<int>(total / payload);

  QProcess relayProcess;
  relayProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  relayProcess.start(QStringLiteral(TZM_TEST_RELAY_PROGRAM),
                     {QStringLiteral("--flood"), QString::number(count), QString::number(payload)});
  if (!relayProcess.waitForReadyRead(10'000)) {
    std::fprintf(stderr, "the test relay did not start\n");
    return 1;
  }
  const QString banner = QString::fromUtf8(relayProcess.readLine());
  const auto match = QRegularExpression(QStringLiteral(":(\\d+)")).match(banner);
  if (!match.hasMatch()) {
    std::fprintf(stderr, "unexpected relay banner: %s\n", qPrintable(banner));
    return 1;
  }
  const int port = match.captured(1).toInt();

  SlowOwner owner(port, ownerUs);
  const long rssBefore = peakRssKiB();
  int exitCode = 0;
  {
    GrpcService client(owner);
    const RegisterOutcome registered = QCoro::waitFor(client.registerClient());
    if (!registered.response) {
      std::fprintf(stderr, "registration failed\n");
      return 1;
    }
    owner.userId = registered.response->relayclientid();
    QElapsedTimer clock;
    clock.start();
    client.createMessageStream([] {}, [](qint64) {}, [](const QString&) {},
                               [&](const messaging::Message& m) { return owner.take(m); });
    while (owner.finished < count && clock.elapsed() < 600'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double floodMiB = static_cast<double>(owner.bytes) / (1024.0 * 1024.0);
    std::printf("flood: %.0f MiB in %d messages of %d bytes, owner %d us per message\n", floodMiB,
                count, payload, ownerUs);
    std::printf("through in %.2f s: %.1f MiB/s, %.0f messages/s\n", seconds, floodMiB / seconds,
                static_cast<double>(owner.finished) / seconds);
    std::printf("peak RSS: %.1f MiB (%.1f MiB before the stream opened)\n",
                static_cast<double>(peakRssKiB()) / 1024.0,
                static_cast<double>(rssBefore) / 1024.0);
    if (owner.finished < count) {
      std::fprintf(stderr, "the flood did not finish: %lld of %d\n",
                   static_cast<long long>(owner.finished), count);
      exitCode = 1;
    }
    QCoro::waitFor(client.close());
    QElapsedTimer settle;
    settle.start();
    while (!client.settled() && settle.elapsed() < 10'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  relayProcess.terminate();
  relayProcess.waitForFinished(5'000);
  return exitCode;
}
