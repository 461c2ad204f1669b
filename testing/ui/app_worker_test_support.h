// The app's own state over real worker processes: two loopback relays, our worker's data
// directory ("ours") and a second worker's ("peer") seeded with them, and AppState started by its
// own start-up on one of the two, with a window whose page takes the global alerts. The peer is
// driven through its host unless a test starts the app on it instead.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "testing/ui/kit_window.h"
#include "testing/ui/proc_main_test_support.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {

// The channel ids each data directory is seeded with; no peer ids: no peer; no ids of ours: an
// empty data directory, as a new user's (the loopback relays are there to be added).
struct AppWorkerSeeds {
  std::optional<QStringList> ours = test::kSeedChannelIds;
  std::optional<QStringList> peer = test::kSeedChannelIds;
};

class AppWorkerTest : public ProcMainTestBase {
 protected:
  using Seeds = AppWorkerSeeds;
  // Chat spaces the seed knows nothing of, for the side that meets the others' by invite.
  static inline const QStringList kOtherChannelIds{
      "d00000000000000000000004", "e00000000000000000000005", "f00000000000000000000006"};

  explicit AppWorkerTest(Seeds seeds = {}) : _seeds(std::move(seeds)) {}

  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    if (_seeds.ours) {
      ASSERT_TRUE(ours.seed(port1, port2, *_seeds.ours));
    } else {
      ours.shareRelayPort = port1;
    }
    if (_seeds.peer) ASSERT_TRUE(peer.seed(port1, port2, *_seeds.peer));
    ConnectionStateUI::instance().resetForTesting();
    GlobalUIAlert::resetForTesting();
  }
  ~AppWorkerTest() override {
    if (HasFailure() && _seeds.peer) peer.printStderrTail("peer");
    stopApp();
    test::run(peer.host.stop());
  }

  ProcMainOptions options(const test::SeededWorker& worker) {
    ProcMainOptions o;
    o.program = QStringLiteral(TZM_WORKER_PROGRAM);
    o.testKeyFolder = worker.keyFolder();
    o.ui = std::make_shared<ProcMainUi>();  // the app's own handlers
    o.onRecord = recorder();
    o.testShareRelayPort = worker.shareRelayPort;
    return o;
  }
  ProcMainOptions options() { return options(ours); }

  // The app started on `worker`'s data directory; false when it did not come up with
  // `syncedRelays` relays synced.
  [[nodiscard]] bool startApp(const test::SeededWorker& worker, int syncedRelays = 2) {
    seen.clear();
    AppState& state = AppState::create(
        {.createBridge =
             [o = options(worker)](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
           co_return co_await ProcMain::create(std::move(dir), o);
         },
         .packageInfo = {},
         .documentsFolder = {},
         .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini"))});
    state.args.insert(QStringLiteral("dataDir"), worker.dataDir());
    if (!run(state.init()).value || state.fatalError) return false;
    time.advance(std::chrono::milliseconds(0));
    proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
    if (!proc) return false;
    win = std::make_unique<testui::KitWindow>();
    page = win->pushPage();
    GlobalUIAlert::registerPageContext(page);
    return waitReal(
        [&] { return seenCount(QStringLiteral("UIRelaySyncDoneCmd")) >= syncedRelays; });
  }
  [[nodiscard]] bool startOurs() { return startApp(ours); }

  // The window gone, the worker closed and the app's state cleared, ready for another start.
  void stopApp() {
    page = nullptr;
    win.reset();
    if (proc) {
      auto closed = start(proc->close());
      waitReal([&] { return closed->done; }, 60000);
      proc.reset();
    }
    if (AppState::exists()) AppState::destroy();
    ConnectionStateUI::instance().resetForTesting();
    GlobalUIAlert::resetForTesting();
  }

  // The worker judges an invite's expiry by the wall clock, so the UI reads it too (the invite's
  // creation time) while one of these lives; timers stay virtual.
  class WallClock {
   public:
    explicit WallClock(testui::VirtualUiRuntime& runtime) : _runtime(runtime) {
      UiRuntime::install(&_clock, &_runtime);
    }
    ~WallClock() { UiRuntime::install(&_runtime, &_runtime); }
    WallClock(const WallClock&) = delete;
    WallClock& operator=(const WallClock&) = delete;

   private:
    SystemUiClock _clock;
    testui::VirtualUiRuntime& _runtime;
  };

  // "Share" at once on the share sheet (a 60-minute invite for one person), under a WallClock;
  // the invite code, empty (and a failure) when the sheet did not close on success.
  QString shareWithSheet(const std::shared_ptr<ChannelStateUI>& channel) {
    bool closed = false;
    auto* sheet = new ChannelShareW(channel, [&closed] { closed = true; });
    const QString code = sheet->inviteCode();
    sheet->_handleShareChannel();
    EXPECT_TRUE(waitReal([&] { return closed || !sheet->isSharing(); }));
    EXPECT_TRUE(closed);
    delete sheet;
    time.advance(ChannelShareW::kSuccessDelay);  // the success alert's delay
    return closed ? code : QString();
  }

  // The peer fetches the chat space the invite offers; none (and a failure) when it got none.
  std::optional<ChannelData> peerFetches(const QString& code) {
    GetSharedChannelCmd fetch;
    fetch.id = 200;
    fetch.inviteCode = code;
    const GetSharedChannelResult fetched =
        peer.request<GetSharedChannelResult>(fetch, std::chrono::seconds(60));
    EXPECT_TRUE(fetched.channel) << fetched.error.value_or(QString()).toStdString();
    if (!fetched.channel) return std::nullopt;
    return ChannelData::fromMap(*fetched.channel);
  }

  // The peer accepts the invite it fetched last and shows the chat space (record ids 201 and
  // 202); the chat space as the peer's push gives it, none (and a failure) when it did not join.
  std::optional<ChannelStateUI> peerJoinsAndViews() {
    SetSharedChannelConfirmationCmd accept;
    accept.id = 201;
    accept.accept = true;
    const qsizetype before = peer.host.receivedCount();
    peer.host.send(accept);
    const auto joinedAt = test::run(peer.host.waitFor(
        [](const IsoEnvelope& r) {
          return r.is<IsoSharePkgResult>() && !r.as<IsoSharePkgResult>().channelList().isEmpty();
        },
        std::chrono::seconds(60), before));
    EXPECT_TRUE(joinedAt) << "the peer did not join";
    if (!joinedAt) return std::nullopt;
    ChannelStateUI joined = ChannelStateUI::fromMap(
        peer.host.received()[*joinedAt].as<IsoSharePkgResult>().channelList().first());
    SetActiveViewingChannelsCmd active;
    active.id = 202;
    active.channelDbids = {joined.dbid};
    EXPECT_TRUE(peer.request<SetActiveViewingChannelsResult>(active).success);
    return joined;
  }

  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;
  test::SeededWorker ours{tmp.filePath(QStringLiteral("ours"))};
  test::SeededWorker peer{tmp.filePath(QStringLiteral("peer"))};
  std::unique_ptr<testui::KitWindow> win;
  QWidget* page = nullptr;  // under whatever a test pushes; takes the global alerts

 private:
  Seeds _seeds;
};

}  // namespace tzm
