// The admin page over the real worker, with a second worker through the loopback relays: "seed"
// lists the test chat spaces under their tag, a burst arrives at the second worker in order, a
// burst of 1001 passes the integrity check of the receiving side, and the lifecycle messages are
// gone after a purge from the messages sheet. The app runs on the system clock and Qt's timers
// once started, as the program does: the burst's gaps and the check's wait are real.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/channelz/channel_sections.h"
#include "tessamir/devtoolz/test_page.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widget_chatz/messages_sheet_w.h"
#include "tessamir_core/stores/seed_config.h"
#include "testing/ui/app_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

const QString kBurst = QStringLiteral("Burst message #");
// Chat spaces of the test package nobody else knows.
const QString kTestOnlyA = QStringLiteral("a10000000000000000000011");
const QString kTestOnlyB = QStringLiteral("b10000000000000000000012");

class DevToolsWorkerTest : public AppWorkerTest {
 protected:
  explicit DevToolsWorkerTest(Seeds seeds = {}) : AppWorkerTest(std::move(seeds)) {}

  void SetUp() override {
    AppWorkerTest::SetUp();
    for (auto& relay : more) {
      ports.append(relay.start());
      ASSERT_GT(ports.last(), 0);
    }
  }
  ~DevToolsWorkerTest() override {
    if (_realTime) UiRuntime::install(&runtime, &runtime);
  }

  // The seed file's "test" section: relays A, B and C on the loopback relays of `relayPorts`.
  bool addTestSection(const test::SeededWorker& worker, const QList<int>& relayPorts,
                      const QStringList& channelIds) {
    QFile file(worker.dataDir() + "/" + SeedConfig::kFileName);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray relays;
    for (const int port : relayPorts) {
      relays.append(QJsonObject{{"host", "127.0.0.1"}, {"port", port}});
    }
    seed.insert(QStringLiteral("test"),
                QJsonObject{{"relays", relays},
                            {"token", "tok-test"},
                            {"channels", QJsonArray::fromStringList(channelIds)}});
    file.resize(0);
    return file.write(QJsonDocument(seed).toJson()) > 0;
  }

  // The app on real time from here on, and the admin page on top of its window.
  TestPage* openAdminPage() {
    UiRuntime::install(nullptr, nullptr);
    _realTime = true;
    TestPage* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QString(), QVariant(), [&] { return made = new TestPage(); }, PageTransition::none));
    waitReal([&] { return false; }, 50);
    return made;
  }
  static void press(TestPage* admin, const QString& label) {
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->press(label)) << label.toStdString();
  }
  static bool alerted(const QString& text) {
    return GlobalUIAlert::alertList().join('\n').contains(text);
  }

  // The dbid of the chat space `uuid` in the worker's start-up record.
  static qint64 dbidIn(const IsoInitResult& init, const QString& uuid) {
    for (const QVariantMap& map : init.channelList()) {
      const ChannelStateUI c = ChannelStateUI::fromMap(map);
      if (c.uuid == uuid) return c.dbid;
    }
    return -1;
  }
  void peerWatches(qint64 dbid) {
    SetActiveViewingChannelsCmd active;
    active.id = 900;
    active.channelDbids = {dbid};
    EXPECT_TRUE(peer.request<SetActiveViewingChannelsResult>(active).success);
  }
  // The burst numbers the peer was shown in `channelDbid`, in arrival order.
  QList<int> peerBurst(qint64 channelDbid) const {
    QList<int> numbers;
    for (const IsoEnvelope& r : peer.host.received()) {
      if (!r.is<UISendMsgCmd>()) continue;
      const UISendMsgData d = r.as<UISendMsgCmd>().data;
      const QString text = MsgDataUI::fromMap(d.msgMap).msgData.content;
      if (d.channelDbid != channelDbid || !text.startsWith(kBurst)) continue;
      numbers.append(text.mid(kBurst.size()).section(QLatin1Char('\n'), 0, 0).toInt());
    }
    return numbers;
  }
  static QList<int> oneTo(int n) {
    QList<int> all;
    for (int i = 1; i <= n; ++i) all.append(i);
    return all;
  }

  // Relays beside the fixture's two, for test packages on relays of their own: a package's
  // relay at the address of one the worker has is taken as that one.
  testrelay::TestRelay more[3];
  QList<int> ports;

 private:
  bool _realTime = false;
};

// The section titles and names of the chat-space dropdown under `option`.
QStringList dropdownRows(SortOption option) {
  QStringList rows;
  for (const auto& section :
       ChannelSorting::build(ConnectionStateUI::instance().channelStates, option,
                             ChannelListTraits::of(ChannelListView::dropdown))) {
    rows << QStringLiteral("# ") + section.title;
    for (const auto& c : section.channels) rows << c->name();
  }
  return rows;
}

TEST_F(DevToolsWorkerTest, SeedTagsABurstOfElevenAndAPurgeAfterTheLifecycleMessages) {
  const QString lobby = test::kSeedChannelIds[0];
  const qint64 peerLobby = dbidIn(peer.startAndInit(), lobby);
  ASSERT_GE(peerLobby, 0);
  peerWatches(peerLobby);
  ASSERT_TRUE(addTestSection(ours, ports, {kTestOnlyA, kTestOnlyB, "c1000000000000000000001c"}));
  ASSERT_TRUE(startOurs());
  TestPage* admin = openAdminPage();

  // A live "seed": the pushed chat spaces carry their tag into the lists at once. Never opened,
  // they are unscored in the smart order, which puts them under "Remaining".
  press(admin, QStringLiteral("seed"));
  ASSERT_TRUE(waitReal([] { return ConnectionStateUI::instance().channelStates.size() == 6; }));
  const QString third = QStringLiteral(
      "beta test 3 really long name to see how it looks, like really really long, wow such a "
      "long name");
  EXPECT_EQ(
      dropdownRows(SortOption::tags),
      (QStringList{"# Beta Test", "beta test 1", "beta test 2", third, "# Tessamir Beta Support",
                   "lobby", "bug reports", "feedback and support"}));
  EXPECT_EQ(dropdownRows(SortOption::smart).mid(0, 4),
            (QStringList{"# Remaining", "beta test 1", "beta test 2", third}));

  // "+msg 11": numbered messages to the first chat space, the lobby, in order at the peer.
  ASSERT_EQ(ConnectionStateUI::instance().channelStates.first()->uuid, lobby);
  press(admin, QStringLiteral("+msg 11"));
  ASSERT_TRUE(waitReal([&] { return peerBurst(peerLobby).size() >= 11; }))
      << peerBurst(peerLobby).size();
  waitReal([] { return false; }, 300);
  EXPECT_EQ(peerBurst(peerLobby), oneTo(11));

  // "+lifecycle" in the open chat space, a purge from its messages sheet, "verify purge".
  const std::shared_ptr<ChannelStateUI> open = ConnectionStateUI::instance().channelStates.first();
  AppActionsUI::viewChannel(open);
  press(admin, QStringLiteral("+lifecycle"));
  ASSERT_TRUE(waitReal([] { return alerted("Lifecycle test messages injected"); }))
      << GlobalUIAlert::alertList().join('\n').toStdString();
  auto* sheet = new MessagesSheetW(open, [] {});
  sheet->_toggleDeleteConfirm();
  run(sheet->_executeDelete());
  delete sheet;
  ASSERT_TRUE(alerted("Purged locally: ")) << GlobalUIAlert::alertList().join('\n').toStdString();
  press(admin, QStringLiteral("verify purge"));
  ASSERT_TRUE(waitReal([] {
    return alerted("Purge verification passed (all channel buckets are empty)") ||
           alerted("Purge verification failed");
  }));
  EXPECT_TRUE(alerted("Purge verification passed (all channel buckets are empty)"))
      << GlobalUIAlert::alertList().join('\n').toStdString();
}

class DevToolsBurstWorkerTest : public DevToolsWorkerTest {
 protected:
  // The receiving side knows other chat spaces first: the lobby comes with its test package.
  DevToolsBurstWorkerTest() : DevToolsWorkerTest({.peer = kOtherChannelIds}) {}
};

TEST_F(DevToolsBurstWorkerTest, ABurstOf1001PassesTheIntegrityCheckOfTheReceivingSide) {
  const QString lobby = test::kSeedChannelIds[0];
  // The check reads the chat space of dbid 4: the second of the package after three of the seed.
  // The receiving side's own relays are others than those of the package, which are ours.
  ASSERT_TRUE(peer.seed(ports[0], ports[1], kOtherChannelIds));
  ASSERT_TRUE(addTestSection(peer, {port1, port2, ports[2]}, {kTestOnlyA, lobby, kTestOnlyB}));
  peer.startAndInit();
  DebugCmd seed;
  seed.id = 901;
  seed.command = {{"command", "seed"}};
  ASSERT_TRUE(peer.request<DebugResult>(seed).success);
  ASSERT_TRUE(test::eventually([&] { return peer.indexOf("IsoSharePkgResult") >= 0; }));
  const IsoSharePkgResult pkg =
      peer.host.received()[peer.indexOf("IsoSharePkgResult")].as<IsoSharePkgResult>();
  qint64 peerLobby = -1;
  for (const QVariantMap& map : pkg.channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    if (c.uuid == lobby) peerLobby = c.dbid;
  }
  ASSERT_EQ(peerLobby, 4);
  peerWatches(peerLobby);

  ASSERT_TRUE(startOurs());
  press(openAdminPage(), QStringLiteral("1001"));
  ASSERT_TRUE(waitReal([&] { return peerBurst(peerLobby).size() >= 1001; }, 600000))
      << peerBurst(peerLobby).size();
  EXPECT_EQ(peerBurst(peerLobby), oneTo(1001));

  // The receiving side's own app, its chat space opened, then "alias-d".
  stopApp();
  peer.close();
  ASSERT_TRUE(startApp(peer));
  const std::shared_ptr<ChannelStateUI> received =
      ConnectionStateUI::instance().getChannelByDbid(peerLobby);
  ASSERT_TRUE(received);
  ASSERT_TRUE(run(AppActionsUI::ensureChannelMessagesLoaded(received)).done);
  // Scrolled back through the burst first: the check's own page of older messages has 5 s, which
  // a sanitized build on a loaded machine does not meet, and it then walks only what is loaded.
  for (int round = 0; round < 20 && received->messages()->size() < TestPage::kIntegrityTarget &&
                      !received->allMsgsLoaded;
       ++round) {
    AppActionsUI::getPrevMsgs(peerLobby, TestPage::kIntegrityTarget - received->messages()->size());
    ASSERT_TRUE(
        waitReal([&] { return !AppState::instance().loadingPrevChannels.contains(peerLobby); }));
  }
  ASSERT_GE(received->messages()->size(), TestPage::kIntegrityTarget);
  Zlog::clearLogList();
  press(openAdminPage(), QStringLiteral("alias-d"));
  const QString complete = QStringLiteral("[TEST] message integrity check COMPLETE for channel: ");
  ASSERT_TRUE(waitReal(
      [&] { return logged(complete) || logged(QStringLiteral("integrity check FAILED")); }));
  // The package names the chat space on the receiving side.
  EXPECT_TRUE(logged(complete + QStringLiteral("beta test 2")))
      << Zlog::logList().filter(QStringLiteral("[TEST]")).join('\n').toStdString();
  EXPECT_FALSE(logged(QStringLiteral("[TEST] 2 num messages to check")));
}

}  // namespace
}  // namespace tzm
