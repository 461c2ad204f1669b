// What a hostile relay can make the worker do in a minute with ratchet walks. A message's sender
// counter travels in clear: a relay (or a member) can send, for one channel, message after
// message whose counter lies just inside the engine's walk limit, each under a sender uuid never
// seen before, with ciphertext that cannot authenticate. Every such message runs here through
// the real pipeline (incoming step, real store, cipher chain and ratchet):
//
//   before  every message walks (the budget's clock is pushed a minute on at each look, which is
//           what the pipeline did without a budget)
//   after   the per-channel budget: a few long walks a minute, the rest refused unwalked
//
// It also times what a channel whose checkpoint interval is 1 cost per walk before the interval
// had a floor: the insertion of a walk's checkpoints into a list scanned on each insert (the
// former ByteValuesMap::insert, reproduced here), at two sizes and extrapolated to the limit.
// Prints milliseconds; run a Release build by hand.
//
//   pipeline_walk_bench [--quick]    (--quick: fewer messages per phase)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "platform/user_data_protection.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/zlog.h"

namespace {

using namespace tzm;

class NoNetwork final : public NetworkSendAbstract {
 public:
  QCoro::Task<bool> sendOut(RelayMsgData) override { co_return false; }
  QSet<qint64> getRouteRelayDbidsForChannel(qint64) override { return {}; }
};

class NoUi final : public UISendAbstract {
 public:
  QCoro::Task<> sendUI(qint64, MsgDataUI) override { co_return; }
  void sendUISentStatus(qint64, qint64, bool) override {}
  void relayConnectionStateUI(qint64, RelayConnectionStatus, std::optional<QDateTime>) override {}
  void sendUIRelaySyncStart(qint64, qint64) override {}
  void sendUITotalMsgCount(qint64, qint64) override {}
  void sendUIRelaySyncDone(qint64) override {}
};

struct Bench {
  QTemporaryDir dir;
  stowbin::StowbinImpl db;
  std::unique_ptr<UserDataProtection> protection;
  std::shared_ptr<MyStowbin> store;
  NoNetwork net;
  NoUi ui;
  std::shared_ptr<ProcBgMsg> pipe;
  std::shared_ptr<ChannelData> channel;

  explicit Bench(qint64 checkpointInterval) {
    protection = std::make_unique<UserDataProtection>(
        UserDataProtection::Options{.keyFileFolder = dir.path() + "/keys", .useKeyring = false});
    store = QCoro::waitFor(
        MyStowbin::init1(dir.path() + "/data", {.database = &db, .protection = protection.get()}));
    QCoro::waitFor(store->init2());
    auto blank = std::make_shared<ChannelData>(ChannelData::blank({.name = "bench"}));
    blank->ccc = std::make_shared<CCCData>();
    blank->ccc->checkpointInterval = checkpointInterval;
    channel = QCoro::waitFor(store->addChannel(blank));
    pipe = QCoro::waitFor(ProcBgMsg::init(store, net, ui));
  }
  ~Bench() {
    pipe.reset();
    store.reset();
    db.close();
  }

  // One hostile message, processed to its end; its time in ms.
  double hostile(int n) {
    InMsgData job;
    job.channelState = std::make_shared<ChannelState>(channel);
    job.encData = QByteArray(200, 'x');
    job.relayDbid = 1;
    job.senderCounter = RatchetEngine::maxWalkSteps - 1;
    job.senderUuid = QStringLiteral("stranger-%1").arg(n);
    QElapsedTimer t;
    t.start();
    const OneShot<bool> done = pipe->procMsgIn(job);
    QCoro::waitFor([](OneShot<bool> d) -> QCoro::Task<> { co_await d; }(done));
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  }
};

struct Phase {
  int walked = 0;
  int refused = 0;
  double walkMs = 0;
  double refusedMs = 0;
};

Phase runPhase(Bench& bench, int messages) {
  Phase p;
  for (int i = 0; i < messages; ++i) {
    const double ms = bench.hostile(i);
    // A refused message never hashes: far below a millisecond; a walk takes a good part of a
    // second.
    if (ms > 20) {
      ++p.walked;
      p.walkMs += ms;
    } else {
      ++p.refused;
      p.refusedMs += ms;
    }
  }
  return p;
}

// The checkpoint insertion before the interval had a floor: a list scanned on every insert.
double scannedInsertsMs(qint64 count) {
  QList<std::pair<qint64, QByteArray>> entries;
  const QByteArray key(32, 'k');
  QElapsedTimer t;
  t.start();
  for (qint64 at = 1; at <= count; ++at) {
    bool found = false;
    for (auto& e : entries) {
      if (e.first == at) {
        e.second = key;
        found = true;
        break;
      }
    }
    if (!found) entries.append({at, key});
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Zlog::setLog(Zlog::logOff());
  const bool quick = QCoreApplication::arguments().contains(QStringLiteral("--quick"));
  const int messages = quick ? 8 : 24;
  const qint64 limit = RatchetEngine::maxWalkSteps;
  std::printf(
      "pipeline walk benchmark: hostile messages at counter %lld from unknown senders, "
      "sha256, one channel\n\n",
      static_cast<long long>(limit - 1));

  for (const qint64 interval : {qint64{500}, qint64{1}}) {
    std::printf("== channel checkpoint interval %lld (used: %lld) ==\n",
                static_cast<long long>(interval),
                static_cast<long long>(RatchetEngine::checkpointInterval([&] {
                  CCCData c;
                  c.checkpointInterval = interval;
                  return c;
                }())));
    Bench before(interval);
    qint64 fakeNow = 0;
    before.pipe->_walkBudget.setClock([&fakeNow] { return fakeNow += 61'000; });
    const Phase b = runPhase(before, messages);
    const double perWalk = b.walked ? b.walkMs / b.walked : 0;
    std::printf(
        "  before: %d of %d messages walked, %.1f ms each; a relay sending them back to "
        "back keeps the worker walking 60 s a minute: %.0f walks/min\n",
        b.walked, messages, perWalk, perWalk > 0 ? 60'000.0 / perWalk : 0.0);

    Bench after(interval);
    const Phase a = runPhase(after, messages);
    const double perRefused = a.refused ? a.refusedMs / a.refused : 0;
    const double afterWalkMs = a.walked ? a.walkMs / a.walked : 0;
    std::printf("  after:  %d of %d messages walked (%.1f ms each), %d refused (%.3f ms each)\n",
                a.walked, messages, afterWalkMs, a.refused, perRefused);
    std::printf(
        "          worst a relay can force per channel per minute: %d walks = %.0f ms "
        "(%.1f%% of the minute), plus %.3f ms per further message\n",
        RatchetWalkBudget::longWalksPerWindow, RatchetWalkBudget::longWalksPerWindow * afterWalkMs,
        RatchetWalkBudget::longWalksPerWindow * afterWalkMs / 600.0, perRefused);
    const int states = QCoro::waitFor(after.pipe->getChannelRatchetStateCount(after.channel->uuid));
    std::printf("          ratchet states left behind by %d unknown senders: %d\n\n", messages,
                states);
  }

  std::printf(
      "== checkpoints of one walk inserted into a list scanned on each insert (before "
      "the floor, interval 1) ==\n");
  const double small = scannedInsertsMs(32'769);
  const double large = scannedInsertsMs(65'538);
  const double extrapolated = large * std::pow(static_cast<double>(limit) / 65'538.0, 2);
  std::printf(
      "  32,769 checkpoints: %.0f ms; 65,538: %.0f ms; a walk of the limit (%lld): about "
      "%.0f s by the square law\n",
      small, large, static_cast<long long>(limit), extrapolated / 1000.0);
  std::printf("  after: at most %lld checkpoints per walk, appended in order, kept to %lld\n",
              static_cast<long long>(limit / RatchetEngine::minCheckpointInterval),
              static_cast<long long>(RatchetEngine::maxCheckpoints));
  return 0;
}
