// Two worker processes (the program `tessamir` with its worker argument, each on its own data
// directory seeded with the same two loopback relays and support channels) driven through their
// command ports as the UI would. Run a Release build by hand.
//
//   two_worker_bench [--catchup=N] [--catchup-rounds=N] [--rounds=N] [--window=N] [--burst=N]
//                    [--burst-rounds=N]
//
// Burst: the sender's worker is then started by the app itself (its data directory, as the
// program starts it), and `burst` texts (1,000 by default) are typed into the lobby through the
// UI's send action back to back, as the composer hands them on; the time until the receiver has
// shown the last of them, which must come in the order typed, is held against the relay's own
// rate with 64 in flight measured right after it.
//
// Offline catch-up: the receiver is stopped while the sender sends N messages (10,000 by
// default, `window` of them in flight); then the receiver starts with the lobby on screen and
// the time from the relays' first delivery until the last message is pushed to its screen is
// measured. Right after each catch-up two bare relay clients move as many 1 KiB messages
// through the first relay with 64 in flight: the relay's own rate under the same load, which
// the catch-up is held against. Send-to-push latency: one message at a time, from the sender's
// command to the receiver's push, beside one relay round trip of the bare clients.
//
// TZM_BENCH_WORKER names another worker program than the one built with this benchmark (an
// older build's, for before-and-after figures from one run of the same measurement).
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "bench_stats.h"
#include "relay_pair.h"
#include "ui_bench_support.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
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

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "two_worker_bench: %s\n", what);
  std::exit(1);
}

QString workerProgram() {
  const QString chosen = qEnvironmentVariable("TZM_BENCH_WORKER");
  return chosen.isEmpty() ? QStringLiteral(TZM_WORKER_PROGRAM) : chosen;
}

// One worker on its own data directory under `root`.
struct Peer {
  Peer(QString root, const char* name) : root(std::move(root)), name(name) {}

  QString root;
  const char* name;
  IsoHost host;
  QString userUuid;
  qint64 lobbyDbid = -1;
  QList<qint64> relayDbids;
  qint64 nextId = 100;

  bool seed(int port1, int port2) const { return seedWorkerData(root + "/data", port1, port2); }

  std::optional<qsizetype> waitFor(const IsoHost::Match& match, qsizetype from = 0,
                                   std::chrono::milliseconds limit = kReplyLimit) {
    return sync(host.waitFor(match, limit, from));
  }

  // Started and initialised; the user, the lobby and the relays noted.
  void start() {
    if (!sync(host.start({.program = workerProgram(),
                          .args = {.dataDir = root + "/data", .testKeyFolder = root + "/keys"},
                          .readyLimit = kStartLimit}))) {
      fail("a worker did not start");
    }
    const auto init =
        waitFor([](const IsoEnvelope& r) { return r.is<IsoInitResult>(); }, 0, kStartLimit);
    if (!init) fail("a worker never initialised");
    const IsoInitResult result = host.received()[*init].as<IsoInitResult>();
    if (!result.myselfData().user) fail("a worker has no user");
    userUuid = result.myselfData().user->uuid;
    for (const QVariantMap& map : result.channelList()) {
      const ChannelStateUI channel = ChannelStateUI::fromMap(map);
      if (channel.uuid == kLobby) lobbyDbid = channel.dbid;
    }
    if (lobbyDbid < 0) fail("the lobby is missing");
    const auto state = waitFor([](const IsoEnvelope& r) { return r.is<IsoRelayState>(); });
    if (!state) fail("no relay state");
    relayDbids.clear();
    for (const QVariantMap& map : host.received()[*state].as<IsoRelayState>().relays) {
      relayDbids.append(RelayStateUI::fromMap(map).relayData->dbid);
    }
  }

  // Every relay has delivered its backlog.
  void awaitSynced(qsizetype from = 0, std::chrono::milliseconds limit = kReplyLimit) {
    for (const qint64 relay : relayDbids) {
      const auto done = waitFor(
          [relay](const IsoEnvelope& r) {
            return r.is<UIRelaySyncDoneCmd>() && r.as<UIRelaySyncDoneCmd>().relayDbid == relay;
          },
          from, limit);
      if (!done) fail("a relay never finished its sync");
    }
  }

  template <class R, class Cmd>
  R request(Cmd cmd) {
    cmd.id = nextId++;
    const auto reply = sync(host.request(IsoEnvelope::of(cmd), kReplyLimit));
    if (!reply || !reply->template is<R>()) fail(Cmd::kTypeName);
    return reply->template as<R>();
  }

  void viewLobby() {
    ViewChannelCmd cmd;
    cmd.channelDbid = lobbyDbid;
    cmd.lastSeenDate = QDateTime::currentDateTime();
    if (!request<ViewChannelResult>(cmd).success) fail("the lobby could not be opened");
  }

  SendMsgCmd sendCmd(const QString& text, qint64 timestampMs) {
    SendMsgCmd cmd;
    cmd.id = nextId++;
    cmd.data = SendMsgData::fromObject(
        lobbyDbid,
        MsgData(text, MsgType::text, userUuid, QDateTime::fromMSecsSinceEpoch(timestampMs)));
    return cmd;
  }

  void close() {
    if (const char* failed = closeWorker(host, nextId++, kReplyLimit)) fail(failed);
  }
};

bool isLobbyPush(const IsoEnvelope& r, qint64 lobbyDbid) {
  return r.is<UISendMsgCmd>() && r.as<UISendMsgCmd>().data.channelDbid == lobbyDbid;
}

QString contentOf(const IsoEnvelope& r) {
  return MsgDataUI::fromMap(r.as<UISendMsgCmd>().data.msgMap).msgData.content;
}

// The sender sends `count` texts with `window` in flight; each must be answered a success.
void sendMany(Peer& from, int count, int window, const QString& prefix) {
  const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
  std::vector<qint64> ids;
  ids.reserve(count);
  qsizetype scan = from.host.receivedCount();
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    const SendMsgCmd cmd = from.sendCmd(prefix + QString::number(i), t0 + i);
    ids.push_back(cmd.id);
    from.host.send(cmd);
    while (i + 1 - answered >= window || (i + 1 == count && answered < count)) {
      const auto at = from.waitFor([](const IsoEnvelope& r) { return r.is<SendMsgResult>(); }, scan,
                                   kReplyLimit);
      if (!at) fail("a send was not answered");
      const SendMsgResult reply = from.host.received()[*at].as<SendMsgResult>();
      if (!reply.success) fail("a send failed");
      ++answered;
      scan = *at + 1;
    }
  }
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

int argValue(int argc, char** argv, const char* name, int fallback) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  }
  return fallback;
}

// "[DEBUG] [PMSG][DIAG] _buildCryptoContext": a log line without its time and the values after it.
QString lineKind(const QString& line) {
  const qsizetype level = line.indexOf(QLatin1Char(']'));
  const qsizetype text = line.indexOf(QStringLiteral(": "), level);
  if (level < 0 || text < 0) return line.left(48);
  QString kind = line.left(level + 1);
  const QString rest = line.mid(text + 2);
  qsizetype end = rest.size();
  for (qsizetype i = 0; i < rest.size(); ++i) {
    const bool gap =
        rest[i] == QLatin1Char(' ') && i + 1 < rest.size() && rest[i + 1] == QLatin1Char(' ');
    if (rest[i].isDigit() || rest[i] == QLatin1Char('=') || gap) {
      end = i;
      break;
    }
  }
  return kind + QLatin1Char(' ') + rest.left(std::min<qsizetype>(end, 72));
}

// One offline catch-up of `catchup` messages; the seconds from the relays' release until the
// last of them is on the receiver's screen.
double catchUpOnce(Peer& a, Peer& b, testrelay::TestRelay& relay1, testrelay::TestRelay& relay2,
                   int catchup, int window, int round) {
  b.close();
  QElapsedTimer sendClock;
  sendClock.start();
  const QString prefix = QStringLiteral("catch-up %1 ").arg(round);
  sendMany(a, catchup, window, prefix);
  std::printf("  sender: %d messages sent and answered in %.2f s (%d in flight)\n", catchup,
              static_cast<double>(sendClock.nsecsElapsed()) / 1e9, window);

  // The lobby on screen before the relays may deliver; then the clock runs from their release.
  relay1.faults().stall(testrelay::RelayMethod::GetMessages);
  relay2.faults().stall(testrelay::RelayMethod::GetMessages);
  QElapsedTimer startClock;
  startClock.start();
  b.start();
  b.viewLobby();
  const double startup = static_cast<double>(startClock.nsecsElapsed()) / 1e9;
  const qsizetype from = b.host.receivedCount();
  const int sends1 = relay1.core().callCount(testrelay::RelayMethod::SendMessage);
  QElapsedTimer clock;
  clock.start();
  relay1.faults().release(testrelay::RelayMethod::GetMessages);
  relay2.faults().release(testrelay::RelayMethod::GetMessages);
  qsizetype scan = from;
  int pushed = 0;
  while (pushed < catchup) {
    const auto at =
        b.waitFor([&](const IsoEnvelope& r) { return isLobbyPush(r, b.lobbyDbid); }, scan, 120s);
    if (!at) {
      std::fprintf(stderr, "catch-up stalled after %d of %d pushes\n", pushed, catchup);
      fail("catch-up incomplete");
    }
    if (contentOf(b.host.received()[*at]).startsWith(prefix)) ++pushed;
    scan = *at + 1;
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  // Where the time may go: what else the receiver sent its host meanwhile.
  qsizetype logs = 0;
  QHash<QString, int> kinds;  // a line's level and its text up to the first number or two blanks
  for (qsizetype i = from; i < b.host.receivedCount(); ++i) {
    if (!b.host.received()[i].is<BgLogMessage>()) continue;
    ++logs;
    ++kinds[lineKind(b.host.received()[i].as<BgLogMessage>().line)];
  }
  std::printf(
      "  catch-up: %d messages decrypted, stored and pushed in %.2f s = %.0f msg/s (receiver "
      "start-up before it %.2f s; %lld records meanwhile, %lld of them log lines; relay 1 took "
      "%d sends)\n",
      catchup, seconds, catchup / seconds, startup,
      static_cast<long long>(b.host.receivedCount() - from), static_cast<long long>(logs), sends1);
  std::vector<std::pair<int, QString>> top;
  for (auto it = kinds.begin(); it != kinds.end(); ++it) top.emplace_back(it.value(), it.key());
  std::sort(top.begin(), top.end(), std::greater<>());
  for (size_t i = 0; i < std::min<size_t>(top.size(), 8); ++i) {
    std::printf("    %6d  %s\n", top[i].first, qPrintable(top[i].second));
  }
  b.awaitSynced(from);
  return seconds;
}

// The sender as the program runs it: its worker started by the app on `a`'s data directory
// (`a` closed first). Counts each relay's end of sync.
struct AppSender {
  explicit AppSender(Peer& a) : root(a.root), lobbyDbid(a.lobbyDbid) {}

  void start(int port1) {
    ProcMainOptions options;
    options.program = workerProgram();
    options.testKeyFolder = root + "/keys";
    options.testShareRelayPort = port1;
    options.ui = std::make_shared<ProcMainUi>();
    options.onRecord = [this](const IsoEnvelope& r) {
      if (r.is<UIRelaySyncDoneCmd>()) ++syncsDone;
      if (r.is<SendMsgResult>()) {
        ++answered;
        lastAnswer.start();
      }
    };
    if (!bench::startAppOnWorker(root, options)) fail("the app's start-up");
    if (!bench::spinUntil([this] { return syncsDone >= 2 && lobby(); }, kStartLimit)) {
      fail("the app never synced");
    }
    AppActionsUI::viewChannel(lobby());
  }

  std::shared_ptr<ChannelStateUI> lobby() const {
    return ConnectionStateUI::instance().getChannelByDbid(lobbyDbid);
  }

  // What the composer's send does with a typed text.
  void type(const QString& text) const {
    const auto channel = lobby();
    MsgData data(text, MsgType::text, channel->me ? channel->me->uuid : QString(),
                 QDateTime::currentDateTime());
    auto message = std::make_shared<MsgDataUI>(std::move(data));
    message->me = true;
    message->sender = channel->me;
    message->isSent = true;
    AppActionsUI::sendMessageOut(channel, message);
  }

  void close() {
    if (auto proc = std::dynamic_pointer_cast<ProcMain>(AppState::instance().proc)) {
      QCoro::waitFor(proc->close());
    }
    AppState::destroy();
  }

  QString root;
  qint64 lobbyDbid;
  int syncsDone = 0;
  int answered = 0;            // sends the worker answered
  QElapsedTimer lastAnswer;    // since the last of them
};

// One burst of `count` texts typed at the sender; the seconds until the receiver showed the last
// one. Fails when one is missing or out of order.
double burstOnce(AppSender& sender, Peer& b, int count, int round) {
  const QString prefix = QStringLiteral("burst %1 ").arg(round);
  const qsizetype from = b.host.receivedCount();
  const int answeredBefore = sender.answered;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < count; ++i) sender.type(prefix + QString::number(i));
  const double typed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  qsizetype scan = from;
  int shown = 0;
  while (shown < count) {
    const auto at =
        b.waitFor([&](const IsoEnvelope& r) { return isLobbyPush(r, b.lobbyDbid); }, scan, 120s);
    if (!at) {
      std::fprintf(stderr, "burst stalled after %d of %d shown\n", shown, count);
      fail("burst incomplete");
    }
    const QString text = contentOf(b.host.received()[*at]);
    scan = *at + 1;
    if (!text.startsWith(prefix)) continue;
    if (text != prefix + QString::number(shown)) {
      std::fprintf(stderr, "burst: \"%s\" shown where \"%s\" was due\n", qPrintable(text),
                   qPrintable(prefix + QString::number(shown)));
      fail("burst out of order");
    }
    ++shown;
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (!bench::spinUntil([&] { return sender.answered - answeredBefore >= count; })) {
    fail("the sender's worker did not answer every send");
  }
  std::printf("  typed in %.2f s; the sender's worker answered the last send at %.2f s\n", typed,
              seconds - static_cast<double>(sender.lastAnswer.nsecsElapsed()) / 1e9);
  return seconds;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

}  // namespace

int main(int argc, char** argv) {
  // Ends gRPC after every relay and client below is gone, before main returns.
  tzm::GrpcLifetime grpc;
  tzm::testrelay::programHoldsGrpc();
  // The burst's sender is the app itself, which needs a GUI application; no window is shown, and
  // no session bus may hand the worker's key to a keyring that prompts.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  }
  QApplication app(argc, argv);
  const int catchup = argValue(argc, argv, "--catchup", 10000);
  const int catchupRounds = std::max(1, argValue(argc, argv, "--catchup-rounds", 3));
  const int rounds = argValue(argc, argv, "--rounds", 500);
  const int window = std::max(1, argValue(argc, argv, "--window", 100));
  const int burst = argValue(argc, argv, "--burst", 1000);
  const int burstRounds = std::max(1, argValue(argc, argv, "--burst-rounds", 3));

  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the loopback relays did not start");
  Peer a(tmp.path() + "/a", "A");
  Peer b(tmp.path() + "/b", "B");
  if (!a.seed(port1, port2) || !b.seed(port1, port2)) fail("seeding failed");

  // Both registered with the relays and members of the channel there.
  a.start();
  a.awaitSynced();
  b.start();
  b.awaitSynced();
  RelayPair bare(port1);
  if (!bare.open()) fail("the bare relay clients did not connect");
  {
    RelayPair::Run warm;
    if (!bare.run(2000, 64, warm)) fail("the bare relay clients lost messages");
  }
  std::printf("two workers (%s), two loopback relays, channel \"lobby\"\n",
              qPrintable(workerProgram()));

  std::vector<double> catchUpSeconds;
  std::vector<double> ratios;
  for (int round = 0; catchup > 0 && round < catchupRounds; ++round) {
    std::printf("catch-up round %d of %d:\n", round + 1, catchupRounds);
    const double seconds = catchUpOnce(a, b, relay1, relay2, catchup, window, round);
    RelayPair::Run alone;
    if (!bare.run(catchup, 64, alone)) fail("the bare relay clients lost messages");
    const double pipeline = catchup / seconds;
    std::printf("  relay alone: %d messages in %.2f s = %.0f msg/s; catch-up at %.2f of it\n",
                catchup, alone.seconds, alone.perSecond(), pipeline / alone.perSecond());
    catchUpSeconds.push_back(seconds);
    ratios.push_back(pipeline / alone.perSecond());
  }

  double p50 = 0;
  double p99 = 0;
  if (rounds > 0) {
    // Pushes reach only a channel on screen; a catch-up round left the lobby open already.
    if (catchUpSeconds.empty()) b.viewLobby();
    // Warm-up past the first exchanges, then one message at a time.
    for (int i = 0; i < 20; ++i) {
      const qsizetype from = b.host.receivedCount();
      a.host.send(a.sendCmd(QStringLiteral("warm ") + QString::number(i),
                            QDateTime::currentMSecsSinceEpoch()));
      if (!b.waitFor([&](const IsoEnvelope& r) { return isLobbyPush(r, b.lobbyDbid); }, from))
        fail("warm-up message not delivered");
    }
    RelayPair::Run relayTrips;
    if (!bare.run(rounds, 1, relayTrips)) fail("the bare relay clients lost messages");
    const std::vector<double> relayMs = relayTrips.latenciesMs();
    std::vector<double> ms;
    ms.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
      const QString text = QStringLiteral("latency ") + QString::number(i);
      const qsizetype from = b.host.receivedCount();
      const SendMsgCmd cmd = a.sendCmd(text, QDateTime::currentMSecsSinceEpoch());
      QElapsedTimer clock;
      clock.start();
      a.host.send(cmd);
      const auto at = b.waitFor(
          [&](const IsoEnvelope& r) { return isLobbyPush(r, b.lobbyDbid) && contentOf(r) == text; },
          from);
      if (!at) fail("a latency message was not delivered");
      ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    p50 = bench::median(ms);
    p99 = percentile(ms, 0.99);
    std::printf(
        "send-to-push latency: p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%d rounds); one relay "
        "round trip alone: p50 %.3f ms  p99 %.3f ms\n",
        p50, p99, *std::max_element(ms.begin(), ms.end()), rounds, bench::median(relayMs),
        percentile(relayMs, 0.99));
  }

  if (!catchUpSeconds.empty()) {
    std::printf(
        "summary: catch-up %d msgs %.2f s, %.2f of relay-alone; latency p50 %.2f ms p99 "
        "%.2f ms\n",
        catchup, bench::median(catchUpSeconds), bench::median(ratios), p50, p99);
  }
  a.close();

  if (burst > 0) {
    // Pushes reach only a channel on screen.
    if (catchUpSeconds.empty() && rounds <= 0) b.viewLobby();
    AppSender sender(a);
    sender.start(port1);
    std::vector<double> burstSeconds;
    std::vector<double> burstRatios;
    for (int round = 0; round < burstRounds; ++round) {
      const QString load = loadAverage();
      const double seconds = burstOnce(sender, b, burst, round);
      RelayPair::Run alone;
      if (!bare.run(burst, 64, alone)) fail("the bare relay clients lost messages");
      const double ratio = burst / seconds / alone.perSecond();
      std::printf(
          "burst round %d of %d (load %s): %d typed, all shown in order in %.2f s = %.0f msg/s; "
          "relay alone %.0f msg/s; %.2f of it\n",
          round + 1, burstRounds, qPrintable(load), burst, seconds, burst / seconds,
          alone.perSecond(), ratio);
      burstSeconds.push_back(seconds);
      burstRatios.push_back(ratio);
    }
    sender.close();
    std::printf("summary: burst %d msgs %.2f s, %.2f of relay-alone\n", burst,
                bench::median(burstSeconds), bench::median(burstRatios));
  }
  b.close();
  return 0;
}
