// A developer program that fills one chat space with every kind of message that stays on the
// screen, for looking at the chat pages of real programs: a link, a large emoji, a join and an
// alias change, reactions on messages of yesterday and today, a decrypt error, a leave notice
// and the deleted notice; or, with --attachments, a message of pictures and one of files.
//
// It serves the two loopback relays itself, so that the decrypt error can be a damaged copy of a
// real message that a relay hands on. It seeds the data directories it is given (the programs to
// look with) with those relays and the support channels, waits until the chat space has the
// given number of members on the relays, sends each kind through a worker of its own (the same
// commands the UI sends) and serves the relays on until it is stopped (SIGINT or SIGTERM).
//
//   tzm_chat_filler --work DIR [--seed DATADIR]... [--members N] [--channel UUID] [--go FILE]
//
// The texts it sends are printed, so that a developer can scan the programs' logs for them.
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "tessamir_core/relay/relay_channel_id.h"
#include "tessamir_core/stores/seed_config.h"
#include "testing/relay/test_relay.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// The seed's support channels, in its order: "lobby", "bug reports", "feedback and support".
const QStringList kSeedChannelIds{"a00000000000000000000001", "b00000000000000000000002",
                                  "c00000000000000000000003"};

template <class T>
T sync(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

void sleepFor(std::chrono::milliseconds time) {
  sync([](std::chrono::milliseconds t) -> QCoro::Task<bool> {
    co_await QCoro::sleepFor(t);
    co_return true;
  }(time));
}

bool seedDataDir(const QString& dataDir, int port1, int port2) {
  QDir().mkpath(dataDir);
  QFile file(dataDir + "/" + SeedConfig::kFileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QString json =
      QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"tok-one"},)"
                     R"({"host":"127.0.0.1","port":%2,"token":"tok-two"}],"channels":["%3"]})")
          .arg(port1)
          .arg(port2)
          .arg(kSeedChannelIds.join(QStringLiteral("\",\"")));
  return file.write(json.toUtf8()) > 0;
}

struct Options {
  QString work;
  QStringList seeds;
  int members = 3;
  QString channel = kSeedChannelIds[1];
  QString go;
  QString attachments;
};

std::optional<Options> parse(const QStringList& args) {
  Options o;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--work" && hasValue) {
      o.work = args[++i];
    } else if (a == "--seed" && hasValue) {
      o.seeds.append(args[++i]);
    } else if (a == "--members" && hasValue) {
      bool ok = false;
      o.members = args[++i].toInt(&ok);
      if (!ok || o.members < 1) return std::nullopt;
    } else if (a == "--go" && hasValue) {
      o.go = args[++i];
    } else if (a == "--attachments" && hasValue) {
      o.attachments = args[++i];
    } else if (a == "--channel" && hasValue) {
      o.channel = args[++i];
      if (!kSeedChannelIds.contains(o.channel)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (o.work.isEmpty()) return std::nullopt;
  return o;
}

void usage() {
  std::fprintf(stderr,
               "usage: tzm_chat_filler --work DIR [--seed DATADIR]... [--members N] "
               "[--channel UUID]\n"
               "  --work DIR        the filler's own worker lives under DIR\n"
               "  --attachments DIR send DIR's pictures as one attachment message and its other\n"
               "                    files as a second one, instead of the other kinds\n"
               "  --seed DATADIR    seed this data directory with the relays (repeatable)\n"
               "  --members N       fill once the chat space has N members on both relays,\n"
               "                    the filler included (default 3)\n"
               "  --channel UUID    one of the seeded channel ids (default the second)\n"
               "  --go FILE         send today's part once FILE exists (yesterday's part goes\n"
               "                    first, before the others join with their aliases)\n");
}

// The filler's worker and what its start told.
class Filler {
 public:
  explicit Filler(QString root) : _root(std::move(root)) {}

  IsoHost host;
  QString userUuid;
  qint64 channelDbid = -1;
  std::optional<QString> alias;
  QHash<int, QString> relayUser;  // by port

  QString dataDir() const { return _root + "/data"; }

  bool start(const QString& channelUuid) {
    IsoHost::Options options{.program = QStringLiteral(TZM_WORKER_PROGRAM),
                             .args = {.dataDir = dataDir(), .testKeyFolder = _root + "/keys"},
                             .readyLimit = 120s};
    if (!sync(host.start(options))) return false;
    const auto init = sync(host.waitFor(isType<IsoInitResult>, 120s));
    if (!init) return false;
    const IsoInitResult result = host.received()[*init].as<IsoInitResult>();
    if (!result.myselfData().user) return false;
    userUuid = result.myselfData().user->uuid;
    for (const QVariantMap& map : result.channelList()) {
      const ChannelStateUI channel = ChannelStateUI::fromMap(map);
      if (channel.uuid != channelUuid) continue;
      channelDbid = channel.dbid;
      if (channel.me) alias = channel.me->alias;
    }
    const auto state = sync(host.waitFor(isType<IsoRelayState>, 60s));
    if (!state) return false;
    for (const QVariantMap& map : host.received()[*state].as<IsoRelayState>().relays) {
      const RelayStateUI relay = RelayStateUI::fromMap(map);
      relayUser.insert(static_cast<int>(relay.relayData->port), relay.relayData->userCUID);
    }
    return channelDbid >= 0 && relayUser.size() == 2;
  }

  template <class R, class Cmd>
  std::optional<R> request(Cmd cmd) {
    cmd.id = _nextId++;
    const auto reply = sync(host.request(IsoEnvelope::of(cmd), 60s));
    if (!reply || !reply->template is<R>()) {
      std::fprintf(stderr, "filler: %s was answered by %s\n", Cmd::kTypeName,
                   reply ? qPrintable(reply->toString()) : "nothing");
      return std::nullopt;
    }
    return reply->template as<R>();
  }

  bool send(MsgData msg) {
    SendMsgCmd cmd;
    cmd.data = SendMsgData::fromObject(channelDbid, msg);
    const auto reply = request<SendMsgResult>(cmd);
    const bool ok = reply && reply->success;
    std::printf("sent %-10s %s\n", qPrintable(msgTypeName(msg.type)),
                ok ? qPrintable(msg.content) : "FAILED");
    std::fflush(stdout);
    return ok;
  }

  bool text(const QString& content, const QDateTime& at) {
    return send(MsgData(content, MsgType::text, userUuid, at));
  }

  // As the alias overlay does: the own member stored, then the alias message with the old name.
  bool setAlias(const QString& newAlias, const QDateTime& at) {
    SomebodyData me = SomebodyData::blank();
    me.uuid = userUuid;
    me.alias = newAlias;
    me.dbid = -1;
    UpdateChannelCmd update;
    update.channelDbid = channelDbid;
    update.changes = {{QStringLiteral("me"), me.toMap()}};
    const auto reply = request<UpdateChannelResult>(update);
    if (!reply || !reply->success) return false;
    MsgData msg(newAlias, MsgType::alias, userUuid, at);
    msg.content2 = alias;
    alias = newAlias;
    return send(msg);
  }

  bool react(const QDateTime& target, const QString& emoji) {
    SendReactionCmd cmd;
    cmd.channelDbid = channelDbid;
    cmd.targetTimestamp = target.toMSecsSinceEpoch();
    cmd.emoji = emoji;
    cmd.user = userUuid;
    const auto reply = request<SendReactionResult>(cmd);
    const bool ok = reply && reply->success;
    std::printf("sent reaction   %s\n", ok ? qPrintable(emoji) : "FAILED");
    std::fflush(stdout);
    return ok;
  }

  bool close() {
    CloseCmd cmd;
    cmd.id = _nextId++;
    const qsizetype from = host.receivedCount();
    host.send(cmd);
    if (!sync(host.waitFor(isType<CloseResult>, 60s, from))) return false;
    host.closeInput();
    return sync(host.waitForExit(60s)).has_value();
  }

 private:
  QString _root;
  qint64 _nextId = 100;
};

// Every member of the chat space on `relay` but the filler.
std::vector<std::uint32_t> othersOn(testrelay::TestRelay& relay, std::uint32_t channelId,
                                    std::uint32_t filler) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t member : relay.core().members(channelId)) {
    if (member != filler) out.push_back(member);
  }
  return out;
}

// The filler's last message on one of the relays, damaged under its next counter, handed to
// every other member of the chat space there: they fail to decrypt it, roll back and show a
// decrypt error, and the filler's real next message still reads.
bool injectDamagedCopy(testrelay::TestRelay& relay1, testrelay::TestRelay& relay2,
                       const Filler& filler, const QString& channelUuid) {
  const std::string identifier = relayChannelId(channelUuid).toStdString();
  for (testrelay::TestRelay* relay : {&relay1, &relay2}) {
    auto last = relay->core().lastRequest<messaging::Message>(testrelay::RelayMethod::SendMessage);
    const auto channelId = relay->core().channelId(identifier);
    const auto fillerId = relay->core().userId(filler.relayUser.value(relay->port()).toStdString());
    if (!last || !channelId || !fillerId || last->torlychanid() != *channelId ||
        last->fromrlyuserid() != *fillerId || last->data().empty()) {
      continue;
    }
    std::string bytes = last->data();
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    last->set_data(bytes);
    last->set_sendercounter(last->sendercounter() + 1);
    int handed = 0;
    for (const std::uint32_t member : othersOn(*relay, *channelId, *fillerId)) {
      if (relay->core().injectMessage(member, *last)) ++handed;
    }
    std::printf("damaged copy handed to %d member(s) on relay port %d\n", handed, relay->port());
    std::fflush(stdout);
    return handed > 0;
  }
  std::fprintf(stderr, "filler: no relay carried the filler's last message\n");
  return false;
}

// Yesterday's part: the join, two texts and their reactions, stamped a day back. Sent before
// the others join (they join today), the rows then lie under one day divider each.
bool fillYesterday(Filler& f, const QDateTime& now) {
  const QDateTime yesterday = now.addDays(-1);
  bool ok = f.setAlias(QStringLiteral("Quill Filler"), yesterday.addSecs(-60));
  ok = ok && f.text(QStringLiteral("Saffron notes from yesterday"), yesterday);
  ok = ok && f.text(QStringLiteral("Read https://example.org/tessamir/guide before the call"),
                    yesterday.addSecs(90));
  ok = ok && f.react(yesterday, QStringLiteral("👍"));
  ok = ok && f.react(yesterday, QStringLiteral("😂"));
  return ok;
}

bool fillToday(Filler& f, testrelay::TestRelay& relay1, testrelay::TestRelay& relay2,
               const QString& channelUuid) {
  const QDateTime today = QDateTime::currentDateTime();
  bool ok = f.text(QStringLiteral("Marigold plans for today"), today);
  ok = ok && f.react(today, QStringLiteral("❤️"));
  ok = ok && f.send(MsgData(QStringLiteral("🎉"), MsgType::emoji_large, f.userUuid,
                            QDateTime::currentDateTime()));
  ok = ok && f.setAlias(QStringLiteral("Quill Renamed"), QDateTime::currentDateTime());
  // The pipeline sends in order: the damaged copy follows the last text once a relay took it.
  ok = ok &&
       f.text(QStringLiteral("Cobalt line before the damaged copy"), QDateTime::currentDateTime());
  sleepFor(3s);
  ok = ok && injectDamagedCopy(relay1, relay2, f, channelUuid);
  sleepFor(3s);
  ok = ok &&
       f.text(QStringLiteral("Cobalt line after the damaged copy"), QDateTime::currentDateTime());
  sleepFor(3s);
  if (!ok) return false;
  // Leaving and deleting for everyone: the leave notice, then the deleted notice.
  RemoveChannelCmd remove;
  remove.channelDbid = f.channelDbid;
  remove.notifyLeave = true;
  remove.deleteForEveryone = true;
  const auto removed = f.request<RemoveChannelResult>(remove);
  std::printf("sent leave and deleted notices: %s\n",
              removed && removed->success ? "ok" : "FAILED");
  std::fflush(stdout);
  return removed && removed->success;
}

// One attachment message of the files, sent as they are, as the picker's send does.
bool sendFiles(Filler& f, const QStringList& paths, const QString& channelUuid) {
  SendAttachmentsCmd send;
  send.channel = f.channelDbid;
  for (const QString& path : paths) {
    send.files << path;
    send.names << QFileInfo(path).fileName();
  }
  send.ts = QDateTime::currentMSecsSinceEpoch();
  send.transferId = channelUuid + QStringLiteral("_") + QString::number(send.ts);
  send.mode = static_cast<qint64>(MediaImageExportMode::originalOnly);
  const auto reply = f.request<SendAttachmentsResult>(send);
  const bool ok = reply && reply->success;
  std::printf("sent attachment %s\n", ok ? qPrintable(send.names.join(", ")) : "FAILED");
  std::fflush(stdout);
  return ok;
}

// The pictures of `dir` in one message, its other files in a second one.
bool fillAttachments(Filler& f, const QString& dir, const QString& channelUuid) {
  QStringList pictures;
  QStringList files;
  for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
    static const QStringList kinds{"jpg", "jpeg", "png", "webp", "gif"};
    (kinds.contains(info.suffix().toLower()) ? pictures : files) << info.absoluteFilePath();
  }
  bool ok = pictures.isEmpty() || sendFiles(f, pictures, channelUuid);
  sleepFor(1s);
  ok = ok && (files.isEmpty() || sendFiles(f, files, channelUuid));
  return ok;
}

bool waitForMembers(testrelay::TestRelay& relay1, testrelay::TestRelay& relay2,
                    const QString& channelUuid, int members) {
  const std::string identifier = relayChannelId(channelUuid).toStdString();
  const auto count = [&identifier](testrelay::TestRelay& relay) {
    const auto id = relay.core().channelId(identifier);
    return id ? static_cast<int>(relay.core().members(*id).size()) : 0;
  };
  std::printf("waiting for %d members of the chat space on both relays\n", members);
  std::fflush(stdout);
  for (int i = 0; i < 20 * 60 * 10; ++i) {
    if (count(relay1) >= members && count(relay2) >= members) return true;
    sleepFor(100ms);
  }
  return false;
}

int run(const Options& o, testrelay::TestRelay& relay1, testrelay::TestRelay& relay2) {
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 == 0 || port2 == 0) {
    std::fprintf(stderr, "filler: the relays cannot listen\n");
    return 1;
  }
  std::printf("relays listening on 127.0.0.1:%d and 127.0.0.1:%d\n", port1, port2);
  Filler filler(o.work);
  for (const QString& dir : o.seeds + QStringList{filler.dataDir()}) {
    if (!seedDataDir(dir, port1, port2)) {
      std::fprintf(stderr, "filler: cannot seed %s\n", qPrintable(dir));
      return 1;
    }
    std::printf("seeded %s\n", qPrintable(dir));
  }
  std::fflush(stdout);
  if (!filler.start(o.channel)) {
    std::fprintf(stderr, "filler: the worker did not start\n");
    return 1;
  }
  if (!waitForMembers(relay1, relay2, o.channel, o.members)) {
    std::fprintf(stderr, "filler: the members never came\n");
    return 1;
  }
  // The others' streams are open once they registered; a moment for their backlog to settle.
  sleepFor(2s);
  if (!o.attachments.isEmpty()) {
    const bool sent = fillAttachments(filler, o.attachments, o.channel);
    // The uploads are on the relays; the filler's worker is no longer needed.
    if (!filler.close()) std::fprintf(stderr, "filler: the worker did not close\n");
    std::printf(sent ? "filled; serving the relays until stopped\n" : "filling FAILED\n");
    std::fflush(stdout);
    return sent ? 0 : 1;
  }
  bool filled = fillYesterday(filler, QDateTime::currentDateTime());
  if (filled && !o.go.isEmpty()) {
    std::printf("waiting for %s\n", qPrintable(o.go));
    std::fflush(stdout);
    while (!QFile::exists(o.go)) sleepFor(200ms);
  }
  filled = filled && fillToday(filler, relay1, relay2, o.channel);
  if (!filler.close()) std::fprintf(stderr, "filler: the worker did not close\n");
  std::printf(filled ? "filled; serving the relays until stopped\n" : "filling FAILED\n");
  std::fflush(stdout);
  return filled ? 0 : 1;
}

}  // namespace
}  // namespace tzm

int main(int argc, char** argv) {
  // Block the stop signals before gRPC starts its threads, so that only sigwait sees them.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tzm::GrpcLifetime grpc;
  tzm::testrelay::programHoldsGrpc();
  QCoreApplication app(argc, argv);
  const auto options = tzm::parse(QCoreApplication::arguments());
  if (!options) {
    tzm::usage();
    return 2;
  }
  int code = 0;
  {
    tzm::testrelay::TestRelay relay1;
    tzm::testrelay::TestRelay relay2;
    code = tzm::run(*options, relay1, relay2);
    if (relay1.running() && relay2.running()) {
      int signal = 0;
      sigwait(&stopSignals, &signal);
    }
    relay1.stop();
    relay2.stop();
  }
  if (!grpc.shutDown()) {
    std::fprintf(stderr, "filler: gRPC still ran at the end\n");
    return 1;
  }
  return code;
}
