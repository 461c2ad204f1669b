// An invite link handed to the app until the confirmation page is painted: the app's start-up on
// the real worker (a seeded data directory, two loopback relays, the share relay on the first),
// a second worker parking its lobby under a fresh code each round, the link handed over as a
// second start hands it, the loading dialog's fetch, the page pushed and one frame painted
// (target: median under 300 ms). Each round then declines, so the next can offer the same chat
// space again. Run a Release build by hand, under `xvfb-run -a` to paint as on a desktop.
//
//   invite_page_bench [rounds]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "platform/ui/app_link_source.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/proc/proc_main.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/relay/test_relay.h"
#include "testing/ui/kit_window.h"
#include "ui_bench_support.h"
#include "worker_bench_support.h"

namespace {

using namespace std::chrono_literals;
using namespace tzm;

constexpr auto kLimit = 60s;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  std::exit(1);
}

using bench::spinUntil;

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Zlog::setLog(Zlog::logNormal());
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));

  QTemporaryDir root;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the relays did not start");

  // The second worker: the support channels, its lobby shared each round.
  IsoHost peer;
  const bench::SeededPeer started =
      bench::startSeededPeer(peer, QStringLiteral(TZM_WORKER_PROGRAM),
                             root.filePath(QStringLiteral("peer")), port1, port2, kLimit);
  if (started.error) fail(started.error);
  const qint64 peerLobby = started.lobby;

  // Ours: other support channels, started as the app starts.
  const QString oursRoot = root.filePath(QStringLiteral("ours"));
  QDir().mkpath(oursRoot + "/data");
  {
    QFile seed(oursRoot + "/data/" + SeedConfig::kFileName);
    if (!seed.open(QIODevice::WriteOnly)) fail("our seed");
    seed.write(QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"tok-one"},)"
                              R"({"host":"127.0.0.1","port":%2,"token":"tok-two"}],"channels":)"
                              R"(["d00000000000000000000004","e00000000000000000000005",)"
                              R"("f00000000000000000000006"]})")
                   .arg(port1)
                   .arg(port2)
                   .toUtf8());
  }
  ProcMainOptions options;
  options.program = QStringLiteral(TZM_WORKER_PROGRAM);
  options.testKeyFolder = oursRoot + "/keys";
  options.testShareRelayPort = port1;
  options.ui = std::make_shared<ProcMainUi>();
  if (!bench::startAppOnWorker(oursRoot, options)) fail("our start-up");
  AppState& state = AppState::instance();
  auto proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
  if (!proc) fail("no worker bridge");

  testui::KitWindow window;
  window.window->show();
  QWidget* page = window.pushPage();
  GlobalUIAlert::registerPageContext(page);
  AppLinkSource links;
  AppLinksState::instance().init(&links);
  state.isAppInitialized = true;
  state.isUIReady = true;
  spinUntil([] { return false; }, 1500ms);  // relays connected and synchronised

  std::vector<double> samples;
  qint64 nextId = 500;
  for (int round = 0; round < rounds; ++round) {
    ShareChannelCmd share;
    share.id = nextId++;
    share.channelDbid = peerLobby;
    share.inviteCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.shareTypeIndex = 0;
    share.expirationMinutes = 60;
    share.createdAt = QDateTime::currentDateTime();
    const auto shared = bench::sync(peer.request(IsoEnvelope::of(share), kLimit));
    if (!shared || !shared->is<ShareChannelResult>() || !shared->as<ShareChannelResult>().success) {
      fail("the peer could not share");
    }

    QElapsedTimer clock;
    clock.start();
    Q_EMIT links.linkReceived(
        QUrl(QStringLiteral("com.tessamir://tzm/chat?invite-code=") + share.inviteCode));
    AppLinksState::instance().handleDeepLink(page);
    InviteConfirmationPage* shown = nullptr;
    if (!spinUntil([&] {
          Route* top = window.navigator->currentRoute();
          shown = top ? qobject_cast<InviteConfirmationPage*>(top->widget()) : nullptr;
          return shown != nullptr;
        })) {
      fail("the confirmation page never came");
    }
    bench::frame(window.window);
    samples.push_back(bench::sinceMs(clock));

    // Declined: nothing stays pending, the route goes.
    bench::sync(proc->setSharedChannelAccepted(false));
    window.navigator->pop();
    spinUntil([&] { return window.navigator->currentRoute()->widget() == page; });
  }

  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "link handed over to the confirmation page painted: median %.1f ms (min %.1f, max "
      "%.1f) over %zu, target 300 ms: %s\n",
      bench::median(samples), sorted.front(), sorted.back(), samples.size(),
      bench::median(samples) < 300 ? "met" : "missed");

  bench::sync(proc->close());
  bench::closeWorker(peer, nextId++, kLimit);
  AppState::destroy();
  return 0;
}
