// The pipeline's test bench: members of one channel, each a pipeline over its own store (real
// box files, cipher chain and ratchet), joined by a fake network that records what a member
// sends, and a fake UI that records every push.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/user_data_protection.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::pipeline_test {

// Shared by both fakes of a member, so a test can tell in which order things happened.
using Events = std::shared_ptr<QStringList>;

class FakeNetworkSend final : public NetworkSendAbstract {
 public:
  explicit FakeNetworkSend(Events events) : events(std::move(events)) {}

  QCoro::Task<bool> sendOut(RelayMsgData msg) override {
    events->append(QStringLiteral("send %1").arg(msg.channelDbid));
    if (gate) {
      OneShot<bool> wait = *gate;
      gate.reset();
      co_await wait;
    }
    if (throws) throw std::runtime_error("network refused");
    sent.push_back(msg);
    co_return takes;
  }
  QSet<qint64> getRouteRelayDbidsForChannel(qint64 channelDbid) override {
    return routes.value(channelDbid);
  }

  Events events;
  std::vector<RelayMsgData> sent;
  bool takes = true;
  bool throws = false;
  QMap<qint64, QSet<qint64>> routes;
  // Holds the next send until set.
  std::optional<OneShot<bool>> gate;
};

class FakeUiSend final : public UISendAbstract {
 public:
  explicit FakeUiSend(Events events) : events(std::move(events)) {}

  QCoro::Task<> sendUI(qint64 channelDbid, MsgDataUI msg) override {
    events->append(QStringLiteral("ui %1 %2").arg(channelDbid).arg(msgTypeName(msg.msgData.type)));
    pushed.push_back(msg);
    co_return;
  }
  void relayConnectionStateUI(qint64 relayDbid, RelayConnectionStatus status,
                              std::optional<QDateTime>) override {
    events->append(QStringLiteral("relayState %1 %2").arg(relayDbid).arg(toString(status)));
  }
  void sendUISentStatus(qint64 channelDbid, qint64 timestampMs, bool success) override {
    events->append(QStringLiteral("sentStatus %1 %2 %3")
                       .arg(channelDbid)
                       .arg(timestampMs)
                       .arg(success ? "true" : "false"));
  }
  void sendUIRelaySyncStart(qint64 relayDbid, qint64 count) override {
    events->append(QStringLiteral("syncStart %1 %2").arg(relayDbid).arg(count));
  }
  void sendUITotalMsgCount(qint64 relayDbid, qint64 count) override {
    events->append(QStringLiteral("totalCount %1 %2").arg(relayDbid).arg(count));
  }
  void sendUIRelaySyncDone(qint64 relayDbid) override {
    events->append(QStringLiteral("syncDone %1").arg(relayDbid));
  }

  Events events;
  std::vector<MsgDataUI> pushed;  // every sendUI, in order
};

template <class T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<> task) {
  QCoro::waitFor(std::move(task));
}

using test::waitUntil;

template <class T>
std::optional<T> valueOf(const OneShot<T>& shot) {
  if (!waitUntil([&] { return shot.isSet(); })) return std::nullopt;
  return shot.value();
}

inline const QString kChannelUuid = QStringLiteral("3e9d0c52-7a41-4f86-b2d9-5c1e8a7f4b60");
inline const QString kChannel2Uuid = QStringLiteral("a4c2e871-0b5d-4e39-9f17-6d8b3c2e1a05");
constexpr qint64 kRelay1 = 1;
constexpr qint64 kRelay2 = 2;

inline CCCData cccOfCombo(qint64 combo) {
  CCCData c;
  c.combo = combo;
  return c;
}

// One member of the channel: its data directory, store and pipeline.
class Member {
 public:
  explicit Member(CCCData ccc = cccOfCombo(5)) : ccc(std::move(ccc)) {}
  ~Member() { stop(); }

  void start() {
    db = std::make_unique<stowbin::StowbinImpl>();
    protection = std::make_unique<UserDataProtection>(UserDataProtection::Options{
        .keyFileFolder = dir.path() + QStringLiteral("/keys"), .useKeyring = false});
    store = run(MyStowbin::init1(dir.path() + QStringLiteral("/data"),
                                 {.database = db.get(), .protection = protection.get()}));
    ASSERT_TRUE(store);
    run(store->init2());
    if (!store->relayPools().isEmpty()) {
      pool = store->relayPools().first();
    } else {
      auto blank = std::make_shared<RelayPoolData>(RelayPoolData::blank(QStringLiteral("pool")));
      blank->relayDbIdList = {kRelay1, kRelay2};
      pool = run(store->addRelayPool(blank));
    }
    channel = ensureChannel(kChannelUuid, QStringLiteral("chat"));
    pipe = run(ProcBgMsg::init(store, net, ui));
    ASSERT_TRUE(pipe);
  }
  void stop() {
    if (pipe) waitUntil([&] { return !pipe->isRunning; });
    pipe.reset();
    channel.reset();
    pool.reset();
    store.reset();
    if (db) db->close();
    db.reset();
  }
  void restart() {
    stop();
    ASSERT_NO_FATAL_FAILURE(start());
  }

  std::shared_ptr<ChannelData> ensureChannel(const QString& uuid, const QString& name) {
    for (const auto& c : store->channels()) {
      if (c->uuid == uuid) return c;
    }
    auto blank = std::make_shared<ChannelData>(
        ChannelData::blank({.name = name, .relayPoolDbid = pool->dbid, .uuid = uuid}));
    blank->ccc = std::make_shared<CCCData>(ccc);
    return run(store->addChannel(blank));
  }

  QString uuid() const { return store->appSettings->myself->user->uuid; }

  OutMsgData textJob(const QString& text, bool waits = false,
                     const std::shared_ptr<ChannelData>& to = nullptr) {
    const auto target = to ? to : channel;
    std::optional<OneShot<OutMsgProcessResult>> completer;
    if (waits) completer = OneShot<OutMsgProcessResult>();
    return OutMsgData(target->dbid, MsgData(text, MsgType::text, uuid()), -1, MsgOptions::none,
                      completer);
  }
  // Sends through the loop and waits until the network saw it; the relay message.
  RelayMsgData send(const QString& text) {
    const std::size_t before = net.sent.size();
    pipe->procMsgOut(textJob(text));
    // A boundary message is followed by a ratchet sync: the message is the first one out.
    EXPECT_TRUE(waitUntil([&] { return net.sent.size() > before && !pipe->isRunning; }));
    if (net.sent.size() <= before) throw std::runtime_error("nothing was sent");
    return net.sent[before];
  }

  // A relay's message for this member's channel.
  InMsgData incoming(const RelayMsgData& m, qint64 relayDbid = kRelay1,
                     std::optional<qint64> relaySequence = std::nullopt) {
    InMsgData job;
    job.channelState = std::make_shared<ChannelState>(channel);
    job.relayChanId = 9;
    job.fromRelayUserId = 4;
    job.msgOptions = m.msgOptions;
    job.encData = m.encData;
    job.relayDbid = relayDbid;
    job.relayName = QStringLiteral("relay %1").arg(relayDbid);
    job.relaySequence = relaySequence;
    job.senderCounter = m.senderCounter;
    job.senderUuid = m.senderUuid;
    return job;
  }
  // Hands the message to the pipeline and waits for its completion.
  std::optional<bool> receive(const RelayMsgData& m) {
    return valueOf(pipe->procMsgIn(incoming(m)));
  }

  std::shared_ptr<RatchetState> stateOf(const QString& sender) {
    return run(store->ratchetStateManager->load(kChannelUuid, sender));
  }
  QList<std::shared_ptr<MsgDataEnc>> history(qint64 count = 100) {
    return run(store->msgBoxManager->getMsgsRangeEnc(channel->dbid, count));
  }

  CCCData ccc;
  QTemporaryDir dir;
  Events events = std::make_shared<QStringList>();
  FakeNetworkSend net{events};
  FakeUiSend ui{events};
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::unique_ptr<UserDataProtection> protection;
  std::shared_ptr<MyStowbin> store;
  std::shared_ptr<RelayPoolData> pool;
  std::shared_ptr<ChannelData> channel;
  std::shared_ptr<ProcBgMsg> pipe;
};

// Every test: the log is captured, and no line of it may show a channel uuid.
// What the receiver reads from a message: its payload under the receiver's context for it.
inline QVariantMap openAt(Member& receiver, const RelayMsgData& m) {
  return run([](Member* r, RelayMsgData msg) -> QCoro::Task<QVariantMap> {
    const CryptoContextResult step = co_await r->pipe->buildCryptoContext(
        r->channel->dbid, *r->channel->ccc, msg.senderCounter, msg.senderUuid);
    co_return co_await r->pipe->crypto()->decrypt(msg.encData, step.context);
  }(&receiver, m));
}

// A message encrypted at `sender` under its next sending step with a payload of the test's
// choice (the pipeline's own payload entries left out).
inline RelayMsgData craft(Member& sender, const OrderedVariantMap& payload) {
  return *run([](Member* s, OrderedVariantMap p) -> QCoro::Task<std::optional<RelayMsgData>> {
    const CryptoContextResult step = co_await s->pipe->_buildCryptoContext(s->channel->dbid, true);
    const QByteArray enc = co_await s->pipe->crypto()->encrypt(p, step.context);
    co_await s->store->ratchetStateManager->save(step.ratchetState);
    co_return RelayMsgData(s->channel->dbid, enc, 0, -1, step.senderCounter, s->uuid());
  }(&sender, payload));
}

// A cipher provider that refuses everything, after the ratchet step was taken.
class FailingCrypto final : public CryptoAbstract {
 public:
  QCoro::Task<QByteArray> encrypt(OrderedVariantMap, CryptoContext) override {
    throw std::runtime_error("refused");
    co_return QByteArray();
  }
  QCoro::Task<QVariantMap> decrypt(QByteArray, CryptoContext) override {
    throw std::runtime_error("refused");
    co_return QVariantMap();
  }
  QString providerName() const override { return QStringLiteral("FailingCrypto"); }
};

class PipelineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    const QString lines = log.lines().join('\n');
    EXPECT_FALSE(lines.contains(kChannelUuid)) << "a log line shows the channel uuid";
    EXPECT_FALSE(lines.contains(kChannel2Uuid)) << "a log line shows the channel uuid";
  }
  QString logText() const { return log.lines().join('\n'); }

  test::CapturedZlog log;
};

}  // namespace tzm::pipeline_test
