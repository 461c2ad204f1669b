// Parks a chat space under an invite code for screenshots of the whole program: two seed relays
// and a share relay on loopback, and a seeded worker that shares its first support channel. It
// prints "<relay port 1> <relay port 2> <share relay port> <invite code>" and serves until
// killed. Point the program at the same relays (seed.json) with "--test-share-relay=<port>".
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/worker/bg_worker_test_support.h"

int main(int argc, char** argv) {
  using namespace tzm;
  QCoreApplication app(argc, argv);
  const QString code = argc > 1 ? QString::fromUtf8(argv[1])
                                : QStringLiteral("3f2b8c1e-9d4a-4e6b-a1c2-0d9e8f7a6b51");
  QTemporaryDir tmp;
  testrelay::TestRelay relay1, relay2, share;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  const int sharePort = share.start();
  test::SeededWorker worker(tmp.path());
  worker.shareRelayPort = sharePort;
  if (!worker.seed(port1, port2)) return 1;
  const IsoInitResult init = worker.startAndInit();
  qint64 lobby = -1;
  for (const QVariantMap& map : init.channelList()) {
    const ChannelStateUI channel = ChannelStateUI::fromMap(map);
    if (channel.uuid == test::kSeedChannelIds[0]) lobby = channel.dbid;
  }
  ShareChannelCmd cmd;
  cmd.id = 100;
  cmd.channelDbid = lobby;
  cmd.inviteCode = code;
  cmd.shareTypeIndex = 1;
  cmd.expirationMinutes = 60;
  cmd.createdAt = QDateTime::currentDateTime();
  const ShareChannelResult shared = worker.request<ShareChannelResult>(cmd);
  if (!shared.success) {
    std::fprintf(stderr, "share failed: %s\n", qPrintable(shared.error));
    return 1;
  }
  std::printf("%d %d %d %s\n", port1, port2, sharePort, qPrintable(code));
  std::fflush(stdout);
  return QCoreApplication::exec();
}
