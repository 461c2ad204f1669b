// Relay clients against the loopback test relay, each with a small fake owner standing in for
// its relay state, and a log that tests can read.
#pragma once

#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tessamir_core/relay/grpc_service.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/relay/test_relay.h"

namespace tzm::relaytest {

using namespace std::chrono_literals;
using testrelay::RelayMethod;

// Long enough for a loaded machine under the sanitizers; conditions usually hold at once.
inline constexpr std::chrono::milliseconds kWaitLimit{20'000};

// The deadline of a call the relay stalls on purpose: short for the test, yet no call the relay
// answers runs into it on a loaded machine under the sanitizers.
inline constexpr std::chrono::milliseconds kStallDeadline{1'500};

// How many times slower a sanitized build runs: scales a limit that a test must keep short (it
// waits that long on purpose) yet that a relay answering in time must never reach.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TZM_RELAYTEST_SANITIZED 1
#endif
#endif
#ifdef TZM_RELAYTEST_SANITIZED
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// Runs the event loop until `done` holds; false when the limit passed first.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kWaitLimit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::yieldCurrentThread();
  }
  return true;
}

struct LogLine {
  LogLevel level;
  QString message;
};

// Zlog's shared logger for the test's duration: keeps every line.
class CapturedLog {
 public:
  CapturedLog() {
    Zlog::setLog(std::make_shared<Logger>(std::make_shared<Admit>(), std::make_shared<Plain>(),
                                          std::make_shared<Keep>(this)));
  }
  // A failed test prints what was logged: the only trace of a failure seen once on a loaded CI.
  ~CapturedLog() {
    Zlog::setLog(Zlog::logNormal());
    if (!::testing::Test::HasFailure()) return;
    for (const LogLine& l : lines()) std::fprintf(stderr, "log: %s\n", qPrintable(l.message));
  }

  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int count(LogLevel level, const QString& startsWith) const {
    int n = 0;
    for (const LogLine& l : lines()) n += l.level == level && l.message.startsWith(startsWith);
    return n;
  }
  int count(const QString& startsWith) const {
    int n = 0;
    for (const LogLine& l : lines()) n += l.message.startsWith(startsWith);
    return n;
  }
  bool containsText(const QString& text) const {
    for (const LogLine& l : lines()) {
      if (l.message.contains(text)) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  struct Admit final : LogFilter {
    bool shouldLog(const LogEvent&) override { return true; }
  };
  struct Plain final : LogPrinter {
    QStringList log(const LogEvent& event) override { return {event.message}; }
  };
  struct Keep final : LogOutput {
    explicit Keep(CapturedLog* log) : log_(log) {}
    void output(const QStringList&, const LogEvent& event) override {
      std::lock_guard lock(log_->mutex_);
      log_->lines_.push_back(LogLine{event.level, event.message});
    }
    CapturedLog* log_;
  };

  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

inline ChannelData makeChannel(const QString& uuid, const QString& name = QStringLiteral("chat")) {
  ChannelData::BlankArgs args;
  args.name = name;
  args.uuid = uuid;
  return ChannelData::blank(args);
}

// Stands in for a relay state: gives the client its record and channels, and keeps what the
// stream delivered. By default a message counts as stored as soon as it arrives; with
// holdCompletions the test stores it (or fails to) through `pending`.
class FakeOwner final : public GrpcServiceOwner {
 public:
  RelayData relay;
  qint64 userId = -1;
  QList<ChannelData> channels;

  std::vector<messaging::Message> messages;
  std::vector<qint64> counts;
  // Acknowledgements the relay had seen when each count arrived.
  std::vector<int> acksAtCount;
  int closes = 0;
  bool holdCompletions = false;
  std::vector<OneShot<bool>> pending;
  testrelay::TestRelay* relayServer = nullptr;
  // Runs as each message arrives, on the owning thread.
  std::function<void(std::size_t index)> onArrival;

  const RelayData& relayData() const override { return relay; }
  qint64 relayUserID() const override { return userId; }
  QList<ChannelData> channelDataList() const override { return channels; }
  QString authChannelUuid() const override {
    return channels.isEmpty() ? QString() : channels.front().uuid;
  }

  OneShot<bool> onMessage(const messaging::Message& message) {
    messages.push_back(message);
    if (onArrival) onArrival(messages.size() - 1);
    if (!holdCompletions) return OneShot<bool>::ready(true);
    OneShot<bool> stored;
    pending.push_back(stored);
    return stored;
  }
  void onCount(qint64 count) {
    counts.push_back(count);
    acksAtCount.push_back(relayServer ? relayServer->core().callCount(RelayMethod::AckMessages)
                                      : -1);
  }
};

// One relay client with its owner, made the way a relay state uses it.
class TestClient {
 public:
  TestClient(testrelay::TestRelay& relay, const QString& name, const QList<ChannelData>& channels,
             GrpcServiceTimings timings = {}) {
    owner.relay = RelayData::blank(name, QStringLiteral("127.0.0.1"), relay.port(),
                                   QStringLiteral("access-") + name);
    owner.relay.userCUID = QStringLiteral("user-") + name;
    owner.channels = channels;
    owner.relayServer = &relay;
    rpc = std::make_unique<GrpcService>(owner, timings);
  }
  ~TestClient() {
    QCoro::waitFor(rpc->close());
    EXPECT_TRUE(waitUntil([this] { return rpc->settled(); })) << "client still busy at the end";
  }

  RegisterOutcome registerClient() {
    RegisterOutcome outcome = QCoro::waitFor(rpc->registerClient());
    if (outcome.response) {
      owner.userId = outcome.response->relayclientid();
      channelIds.assign(outcome.response->channels().begin(), outcome.response->channels().end());
    }
    return outcome;
  }
  void openStream() {
    rpc->createMessageStream(
        [this] { ++owner.closes; }, [this](qint64 count) { owner.onCount(count); },
        [](const QString&) { ADD_FAILURE() << "the error callback is never called"; },
        [this](const messaging::Message& m) { return owner.onMessage(m); });
  }
  // Registers and opens the stream, as a relay state's connection attempt does. A loaded machine
  // can let a test's short call deadline pass during registration: that alone is tried again.
  bool connect() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const GrpcState state = registerClient().state;
      if (state == GrpcState::registered) {
        openStream();
        return true;
      }
      if (state != GrpcState::error_timeout) return false;
    }
    return false;
  }

  RelayMsgData message(const QByteArray& data, qint64 toRelayUserId = -1, int channel = 0) const {
    RelayMsgData msg(channel + 1, data, 0, toRelayUserId, 7,
                     QStringLiteral("member-") + owner.relay.name);
    msg.setRelayUserId(owner.userId);
    msg.setRelayChanId(channelIds.at(channel));
    return msg;
  }
  std::optional<QString> send(const QByteArray& data, qint64 toRelayUserId = -1) {
    return QCoro::waitFor(rpc->sendMessage(message(data, toRelayUserId)));
  }
  std::uint32_t id() const { return static_cast<std::uint32_t>(owner.userId); }

  FakeOwner owner;
  std::unique_ptr<GrpcService> rpc;
  std::vector<std::uint32_t> channelIds;
};

}  // namespace tzm::relaytest
