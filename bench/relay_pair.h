// Two bare relay clients on one loopback relay, members of one channel: one sends 1 KiB
// messages, the other receives them on its message stream and settles each at once. What the
// relay alone moves, with no worker behind either end; the worker benchmarks measure beside it.
//
//   RelayPair pair(port);
//   if (!pair.open()) ...;
//   RelayPair::Run run;
//   pair.run(count, window, run);          // W sends in flight at once
//   double ms = run.latencyMs(i);           // send call to arrival on the receiver's thread
#pragma once

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tessamir_core/relay/grpc_service.h"

namespace tzm::bench {

class RelayPair {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPayloadBytes = 1024;

  struct Run {
    std::vector<Clock::time_point> sentAt;
    std::vector<Clock::time_point> arrivedAt;
    int arrived = 0;
    int failures = 0;
    int next = 0;
    int answered = 0;
    double seconds = 0;

    double latencyMs(int i) const {
      const auto k = static_cast<std::size_t>(i);
      return std::chrono::duration<double, std::milli>(arrivedAt[k] - sentAt[k]).count();
    }
    std::vector<double> latenciesMs() const {
      std::vector<double> ms;
      ms.reserve(sentAt.size());
      for (int i = 0; i < static_cast<int>(sentAt.size()); ++i) ms.push_back(latencyMs(i));
      return ms;
    }
    double perSecond() const { return seconds > 0 ? static_cast<double>(arrived) / seconds : 0; }
  };

  RelayPair(int port, const QString& tag = QStringLiteral("bench"))
      : sender_(tag + QStringLiteral("-sender"), port, tag + QStringLiteral("-channel-uuid")),
        receiver_(tag + QStringLiteral("-receiver"), port, tag + QStringLiteral("-channel-uuid")),
        senderRpc_(std::make_unique<GrpcService>(sender_)),
        receiverRpc_(std::make_unique<GrpcService>(receiver_)) {}

  ~RelayPair() {
    if (!opened_) return;
    QCoro::waitFor(senderRpc_->close());
    QCoro::waitFor(receiverRpc_->close());
    spinUntil([&] { return senderRpc_->settled() && receiverRpc_->settled(); }, 10'000);
  }
  RelayPair(const RelayPair&) = delete;
  RelayPair& operator=(const RelayPair&) = delete;

  // Both registered, the receiver's stream open and its (empty) backlog in.
  bool open() {
    RegisterOutcome a = QCoro::waitFor(senderRpc_->registerClient());
    RegisterOutcome b = QCoro::waitFor(receiverRpc_->registerClient());
    if (!a.response || !b.response || a.response->channels_size() < 1) return false;
    opened_ = true;
    sender_.userId = a.response->relayclientid();
    receiver_.userId = b.response->relayclientid();
    bool synced = false;
    receiverRpc_->createMessageStream(
        [] {}, [&synced](qint64 count) { synced = synced || count == 0; }, [](const QString&) {},
        [this](const messaging::Message& m) {
          if (current_ != nullptr && m.sendercounter() < current_->arrivedAt.size()) {
            current_->arrivedAt[m.sendercounter()] = Clock::now();
            ++current_->arrived;
          }
          return OneShot<bool>::ready(true);
        });
    if (!spinUntil([&] { return synced; })) return false;

    QByteArray payload(kPayloadBytes, '\0');
    std::mt19937 random(7);
    for (char& c : payload) c = static_cast<char>(random());
    templ_ = RelayMsgData(1, payload, 0, -1, 0, QStringLiteral("bench-member"));
    templ_.setRelayUserId(sender_.userId);
    templ_.setRelayChanId(a.response->channels(0));
    return true;
  }

  // Sends `count` messages with up to `window` in flight, paced at `rate` per second when above
  // 0; false when they did not all arrive.
  bool run(int count, int window, Run& run, double rate = 0) {
    run.sentAt.assign(static_cast<std::size_t>(count), {});
    run.arrivedAt.assign(static_cast<std::size_t>(count), {});
    current_ = &run;
    const auto start = Clock::now();
    for (int w = 0; w < window; ++w) sender(senderRpc_.get(), &run, templ_, count, rate, start);
    const bool ok = spinUntil([&] { return run.arrived == count && run.answered == count; });
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    current_ = nullptr;
    return ok;
  }

  static bool spinUntil(const std::function<bool()>& done, int limitMs = 120'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
  }

 private:
  class Owner final : public GrpcServiceOwner {
   public:
    Owner(const QString& name, int port, const QString& channelUuid) {
      relay = RelayData::blank(name, QStringLiteral("127.0.0.1"), port, QStringLiteral("token"));
      relay.userCUID = QStringLiteral("bench-") + name;
      ChannelData::BlankArgs args;
      args.name = QStringLiteral("bench");
      args.uuid = channelUuid;
      channels = {ChannelData::blank(args)};
    }
    const RelayData& relayData() const override { return relay; }
    qint64 relayUserID() const override { return userId; }
    QList<ChannelData> channelDataList() const override { return channels; }
    QString authChannelUuid() const override { return channels.front().uuid; }

    RelayData relay;
    qint64 userId = -1;
    QList<ChannelData> channels;
  };

  // With a rate, message i goes no earlier than start + i / rate.
  static QCoro::Task<> sender(GrpcService* rpc, Run* run, RelayMsgData templ, int count,
                              double rate, Clock::time_point start) {
    while (run->next < count) {
      const int i = run->next++;
      if (rate > 0) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(i / rate));
        if (due > Clock::now()) co_await QCoro::sleepUntil(due);
      }
      RelayMsgData msg = templ;
      msg.senderCounter = i;
      run->sentAt[static_cast<std::size_t>(i)] = Clock::now();
      if (co_await rpc->sendMessage(std::move(msg))) ++run->failures;
      ++run->answered;
    }
  }

  Owner sender_;
  Owner receiver_;
  std::unique_ptr<GrpcService> senderRpc_;
  std::unique_ptr<GrpcService> receiverRpc_;
  RelayMsgData templ_{1, QByteArray(), 0, -1, 0, QString()};
  Run* current_ = nullptr;
  bool opened_ = false;
};

}  // namespace tzm::bench
