// The relay, pool, settings, chat-profile and debug commands of a real worker process: what the
// worker answers and pushes, what the loopback relays see, and what a restart reads back. (Their
// failure patterns are rows of bg_worker_command_table_test.)
#include <QRegularExpression>
#include <QSet>

#include "platform/user_data_protection.h"
#include "stowbin/stowbin_impl.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/proto/messaging.pb.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/view_models/relay_pool_ui.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using test::kReplyLimit;
using test::run;
using testrelay::RelayMethod;

// Fixture for tests that drive a real worker through request and reply. Pushes, replies and log
// lines land in one list, host.received(), so a position in that list doubles as a point in time:
// the tests note a count before a command and look for pushes from there on. Relay-side facts come
// from the loopback relay instead, so both ends of a connection get checked.
class RelaySettingsWorkerTest : public test::SeededWorkerTest {
 protected:
  // Counts on across restarts within a test, so a command of the second run does not repeat an id
  // of the first.
  qint64 nextId = 100;

  // Builds a command with the next id; the first one gets 101. A command object that is sent a
  // second time keeps its old id, so the caller has to assign ++nextId itself.
  template <class Cmd>
  Cmd cmd() {
    Cmd c;
    c.id = ++nextId;
    return c;
  }

  // Arrival index of the status push for the relay, from `from` on; none when it did not come.
  std::optional<qsizetype> statusPush(qint64 relayDbid, RelayConnectionStatus status,
                                      qsizetype from = 0) {
    // The lambda copies its arguments and tests the envelope type before unpacking it as a status.
    // A relay that connects twice pushes the same status twice, so without `from` a wait for the
    // second push would be met by the first.
    return run(host.waitFor(
        [=](const IsoEnvelope& r) {
          if (!r.is<RelayConnectionStateResult>()) return false;
          const auto push = r.as<RelayConnectionStateResult>();
          return push.relayDbid == relayDbid && push.state == status;
        },
        kReplyLimit, from));
  }
  // Position of the reply in the same list that statusPush indexes, so the two can be compared to
  // prove which came first. Log messages are skipped, since one carrying the same id is not the
  // reply. With no reply the result is -1, which is below any push index and so fails an
  // EXPECT_LT(push, reply).
  qsizetype replyIndex(qint64 id) const {
    const QList<IsoEnvelope>& got = host.received();
    for (qsizetype i = 0; i < got.size(); ++i) {
      if (got[i].id == id && !got[i].is<BgLogMessage>()) return i;
    }
    return -1;
  }

  // On a timeout this records a failure and returns an empty state. The check is an EXPECT because
  // a fatal ASSERT cannot be used in a function that returns a value; callers must therefore check
  // the list sizes before they index into the state.
  IsoRelayState relayState() {
    const auto at = run(host.waitFor(isType<IsoRelayState>, kReplyLimit));
    EXPECT_TRUE(at);
    return at ? host.received()[*at].as<IsoRelayState>() : IsoRelayState();
  }

  // The relay holds a message stream for the worker's last registration there.
  static bool streamOpen(testrelay::TestRelay& relay) {
    // Goes from the last registration request to its user uuid, then to the relay's user id, then
    // to that user's stream. A missing step counts as "not open", so the function can be polled
    // before the worker has registered at all.
    const auto reg =
        relay.core().lastRequest<messaging::RegisterRequest>(RelayMethod::RegisterClient);
    if (!reg) return false;
    const auto user = relay.core().userId(reg->useruuid());
    return user && relay.core().hasStream(*user);
  }

  // Neither the worker's log lines nor its standard error show an access token.
  void expectNoTokenLogged(const QStringList& tokens) {
    // Joins both outputs and looks for the token as a plain substring. It sees just what has
    // arrived by the time of the call, so it belongs after the commands whose output it should
    // cover.
    QStringList all = logLines() + host.stderrLines();
    for (const QString& token : tokens) {
      EXPECT_TRUE(all.filter(token).isEmpty()) << "token in a log line: " << token.toStdString();
    }
  }
};

// Two worker runs on one data folder. The first adds five relays to the two seeded ones, switches
// and edits them; the second compares what it loads with the ids kept from the first. The steps
// build on each other: later id checks count on from relay3Dbid, and the last pool list depends on
// the edit coming before the last addition.
TEST_F(RelaySettingsWorkerTest, RelaysAndPoolsAreAddedSwitchedAndReadBackAfterARestart) {
  startAndInit();
  const IsoRelayState first = relayState();
  ASSERT_EQ(first.relayPools.size(), 1);
  const qint64 seededPool = RelayPoolUI::fromMap(first.relayPools[0]).relayPoolData->dbid;
  const qint64 seededRelay = RelayStateUI::fromMap(first.relays[0]).relayData->dbid;
  // Waits until the seeded relay is up, so its later disconnect by hand starts from a known
  // connected state.
  ASSERT_TRUE(statusPush(seededRelay, RelayConnectionStatus::connected));

  // A pool of its own: stored, registered, not connected.
  auto addPool = cmd<AddRelayPoolCmd>();
  // The blank pool has no id yet to rely on; the id used from here on is read from the reply.
  addPool.relayPool = RelayPoolData::blank("extra pool");
  const auto added = request<AddRelayPoolResult>(addPool);
  ASSERT_TRUE(added.success);
  ASSERT_TRUE(added.relayPoolUI);
  const RelayPoolUI extra = RelayPoolUI::fromMap(*added.relayPoolUI);
  EXPECT_FALSE(extra.isConnected);
  EXPECT_EQ(extra.relayPoolData->name, "extra pool");
  const qint64 extraPool = extra.relayPoolData->dbid;
  EXPECT_NE(extraPool, seededPool);

  // A new relay into both pools: it connects through the seeded pool's channels.
  testrelay::TestRelay relay3;
  const int port3 = relay3.start();
  ASSERT_GT(port3, 0);
  // This one description serves all five added relays, so they share host, port and token and
  // differ in their ids alone.
  const RelayData third = RelayData::blank("third", "127.0.0.1", port3, "tok-three");
  auto addRelay = cmd<AddRelayAddPoolsCmd>();
  addRelay.relayMap = third.toMap();
  addRelay.relayPoolDbids = {seededPool, extraPool};
  const qint64 relay3Dbid = request<AddRelayAddPoolsResult>(addRelay).dbid;
  ASSERT_GE(relay3Dbid, 0);
  ASSERT_TRUE(statusPush(relay3Dbid, RelayConnectionStatus::connected));
  // Polled, because the push to the host and the stream at the relay travel separately and may
  // show up in either order.
  EXPECT_TRUE(eventually([&] { return streamOpen(relay3); }));

  // The same host and port again, twice: new relays with consecutive ids, not connected.
  auto only = cmd<AddRelayOnlyCmd>();
  only.relayMap = third.toMap();
  const qint64 relay4Dbid = request<AddRelayOnlyResult>(only).dbid;
  // Same command object, sent again under a new id.
  only.id = ++nextId;
  const qint64 relay5Dbid = request<AddRelayOnlyResult>(only).dbid;
  EXPECT_EQ(relay4Dbid, relay3Dbid + 1);
  EXPECT_EQ(relay5Dbid, relay4Dbid + 1);
  // All these relays point at the same loopback server, so a connection by either of the two new
  // ones would have raised this count to 2.
  EXPECT_EQ(relay3.core().callCount(RelayMethod::RegisterClient), 1);

  // Off: disconnected (the push before the reply, the relay's stream gone), then marked off.
  auto off = cmd<SetRelayActiveCmd>();
  off.relayDbid = relay3Dbid;
  off.isActive = false;
  // Taken before the request: the push is expected ahead of the reply, so a count taken after the
  // reply would already be past it.
  const qsizetype offFrom = host.receivedCount();
  EXPECT_TRUE(request<SetRelayActiveResult>(off).success);
  const auto offPush = statusPush(relay3Dbid, RelayConnectionStatus::disconnected, offFrom);
  ASSERT_TRUE(offPush);
  // The disconnect is reported before the command is answered, so a host that has the reply
  // already knows the new state.
  EXPECT_LT(*offPush, replyIndex(off.id));
  EXPECT_TRUE(eventually([&] { return !streamOpen(relay3); }));

  // On again: marked active first, so it really connects (a second registration).
  auto on = cmd<SetRelayActiveCmd>();
  on.relayDbid = relay3Dbid;
  on.isActive = true;
  // Without this starting point the wait would find the connected push from when the relay was
  // added, and pass even if nothing reconnected.
  const qsizetype onFrom = host.receivedCount();
  EXPECT_TRUE(request<SetRelayActiveResult>(on).success);
  const auto onPush = statusPush(relay3Dbid, RelayConnectionStatus::connected, onFrom);
  ASSERT_TRUE(onPush);
  EXPECT_LT(*onPush, replyIndex(on.id));
  // One registration from adding the relay and one from switching it on: 1 + 1 = 2.
  EXPECT_EQ(relay3.core().callCount(RelayMethod::RegisterClient), 2);
  EXPECT_TRUE(eventually([&] { return streamOpen(relay3); }));

  // By hand: disconnect (no reconnect follows) and connect a seeded relay.
  auto disconnect = cmd<DisconnectRelayCmd>();
  disconnect.relayDbid = seededRelay;
  // Again a fresh starting point, here and for upFrom below, so that each wait sees the effect of
  // its own command.
  const qsizetype downFrom = host.receivedCount();
  EXPECT_TRUE(request<DisconnectRelayResult>(disconnect).success);
  EXPECT_TRUE(statusPush(seededRelay, RelayConnectionStatus::disconnected, downFrom));
  auto connect = cmd<ConnectRelayCmd>();
  connect.relayDbid = seededRelay;
  const qsizetype upFrom = host.receivedCount();
  EXPECT_TRUE(request<ConnectRelayResult>(connect).success);
  EXPECT_TRUE(statusPush(seededRelay, RelayConnectionStatus::connected, upFrom));

  // A relay that has no channel cannot connect.
  auto lonely = cmd<ConnectRelayCmd>();
  // This relay was stored without a pool, so no channel leads to it. It is still marked active,
  // which the second run confirms.
  lonely.relayDbid = relay4Dbid;
  EXPECT_FALSE(request<ConnectRelayResult>(lonely).success);

  // Unknown ids change nothing and answer false.
  auto unknownActive = cmd<SetRelayActiveCmd>();
  // 999 lies far above the ids handed out in this test, so it matches no relay and no pool.
  unknownActive.relayDbid = 999;
  unknownActive.isActive = true;
  EXPECT_FALSE(request<SetRelayActiveResult>(unknownActive).success);
  auto unknownConnect = cmd<ConnectRelayCmd>();
  unknownConnect.relayDbid = 999;
  EXPECT_FALSE(request<ConnectRelayResult>(unknownConnect).success);
  auto unknownDisconnect = cmd<DisconnectRelayCmd>();
  unknownDisconnect.relayDbid = 999;
  EXPECT_FALSE(request<DisconnectRelayResult>(unknownDisconnect).success);
  auto unknownPool = cmd<UpdateRelayPoolCmd>();
  unknownPool.relayPool = RelayPoolData::blank("nowhere");
  unknownPool.relayPool.dbid = 999;
  EXPECT_FALSE(request<UpdateRelayPoolResult>(unknownPool).success);
  auto unknownInto = cmd<AddRelayAddPoolsCmd>();
  unknownInto.relayMap = third.toMap();
  unknownInto.relayPoolDbids = {999};
  const qint64 relay6Dbid = request<AddRelayAddPoolsResult>(unknownInto).dbid;
  // The refused commands above used up no relay id: if the third relay has id n, the next two have
  // n+1 and n+2, and this one n+3.
  EXPECT_EQ(relay6Dbid, relay5Dbid + 1) << "stored even though the pool was not found";

  // A pool edit, then a later store of the same pool (a relay added to it): the edit stays.
  auto edit = cmd<UpdateRelayPoolCmd>();
  // `extra` is the pool as it was when created, before the third relay joined it. The edit
  // therefore names that relay itself; a copy that changed just the name would carry the old list
  // along.
  edit.relayPool = extra.relayPoolData->copyWith(
      {.name = QStringLiteral("renamed pool"), .relayDbIdList = QList<qint64>{relay3Dbid}});
  EXPECT_TRUE(request<UpdateRelayPoolResult>(edit).success);
  auto later = cmd<AddRelayAddPoolsCmd>();
  later.relayMap = third.toMap();
  later.relayPoolDbids = {extraPool};
  // This addition makes the worker store the edited pool once more. If it worked from a copy older
  // than the edit, the name would fall back to "extra pool".
  const qint64 relay7Dbid = request<AddRelayAddPoolsResult>(later).dbid;
  ASSERT_GE(relay7Dbid, 0);

  // Switched off for the restart.
  off.id = ++nextId;
  EXPECT_TRUE(request<SetRelayActiveResult>(off).success);
  expectNoTokenLogged({kToken1, kToken2, "tok-three"});
  close();
  // The second run checks what the first one stored, so after a failure its results would only
  // mislead.
  ASSERT_FALSE(HasFailure());

  startAndInit();
  const IsoRelayState second = relayState();
  // Keyed by id, so the checks do not depend on the order in which the worker lists its relays.
  QHash<qint64, std::shared_ptr<RelayData>> relays;
  for (const QVariantMap& map : second.relays) {
    const RelayStateUI relay = RelayStateUI::fromMap(map);
    relays.insert(relay.relayData->dbid, relay.relayData);
  }
  // Two seeded relays plus the five added ones, including the one whose pool was unknown. Two
  // entries with the same id would collapse in the hash and lower the count.
  EXPECT_EQ(relays.size(), 7);
  // Fatal, because value() gives a null pointer for a missing key and the next lines dereference
  // it.
  ASSERT_TRUE(relays.contains(relay3Dbid));
  EXPECT_FALSE(relays.value(relay3Dbid)->isActive);
  EXPECT_EQ(relays.value(relay3Dbid)->port, port3);
  EXPECT_FALSE(relays.value(relay3Dbid)->notifySupported);
  // Switching relay 3 off, and the failed connect of relay 4, left this flag alone.
  EXPECT_TRUE(relays.value(relay4Dbid)->isActive);
  QHash<qint64, std::shared_ptr<RelayPoolData>> pools;
  for (const QVariantMap& map : second.relayPools) {
    const RelayPoolUI pool = RelayPoolUI::fromMap(map);
    pools.insert(pool.relayPoolData->dbid, pool.relayPoolData);
  }
  ASSERT_TRUE(pools.contains(extraPool));
  EXPECT_EQ(pools.value(extraPool)->name, "renamed pool");
  // The list from the edit with the later relay appended, so both changes survived, in order.
  EXPECT_EQ(pools.value(extraPool)->relayDbIdList, (QList<qint64>{relay3Dbid, relay7Dbid}));
  // Editing the extra pool did not take the relay out of the other pool it was added to.
  EXPECT_TRUE(pools.value(seededPool)->relayDbIdList.contains(relay3Dbid));
  expectNoTokenLogged({kToken1, kToken2, "tok-three"});
}

// Stores values in a first run and reads them back in a second. Each refused map pairs a wrong
// value with a valid one, and the restart shows whether the valid half slipped through.
TEST_F(RelaySettingsWorkerTest, SettingsUserSettingsAndChatProfilesAreReadBackAfterARestart) {
  const IsoInitResult first = startAndInit();
  EXPECT_TRUE(first.isFirstRun);
  EXPECT_FALSE(first.isDeveloperMode);

  // Answered at once; a value of the wrong kind stores nothing of its map.
  auto firstRunDone = cmd<StoreSettingsCmd>();
  firstRunDone.settings = {{"isFirstRun", false}};
  request<StoreSettingsResult>(firstRunDone);
  auto wrongKind = cmd<StoreSettingsCmd>();
  // The valid isFirstRun here would turn the false stored above back to true; the second run
  // expects false, so the map must be refused as a whole.
  wrongKind.settings = {{"isDeveloperMode", "yes"}, {"isFirstRun", true}};
  request<StoreSettingsResult>(wrongKind);
  // The reply does not tell whether the values were stored, so the refusal is recognised by its
  // log line, which may arrive after the reply. The filter takes plain text, so the brackets need
  // no escaping.
  EXPECT_TRUE(
      eventually([&] { return !logLines().filter("[AABG] storeAppSettings() error:").isEmpty(); }));

  auto developer = cmd<SetDeveloperModeCmd>();
  developer.isDeveloperMode = true;
  EXPECT_TRUE(request<SetDeveloperModeResult>(developer).success);

  auto user = cmd<StoreUserSettingsCmd>();
  // The ids are in descending order on purpose for the check below: a store that sorted them would
  // give back 1, 2.
  user.userSettings = {
      {"staredChannelIds", QVariantList{2, 1}}, {"defaultSortOrder", 2}, {"showRelayAlerts", true}};
  EXPECT_TRUE(request<StoreUserSettingsResult>(user).success);
  auto badUser = cmd<StoreUserSettingsCmd>();
  // topChannelIds is the valid half here. After the restart it must still be empty, and
  // defaultSortOrder must still be 2.
  badUser.userSettings = {{"topChannelIds", QVariantList{3}}, {"defaultSortOrder", "x"}};
  EXPECT_FALSE(request<StoreUserSettingsResult>(badUser).success);

  // Two profiles are saved and zeta is deleted afterwards, so the restart can show both that a
  // saved profile lasts and that a deleted one stays gone.
  for (const auto& [id, name] : {std::pair{"p-zeta", "zeta"}, std::pair{"p-alpha", "alpha"}}) {
    ChatProfileData profile = ChatProfileData::blank();
    profile.id = id;
    profile.name = name;
    EXPECT_TRUE(
        request<SaveChatProfileResult>(SaveChatProfileCmd::fromObject(profile, ++nextId)).success);
  }
  auto builtIn = cmd<DeleteChatProfileCmd>();
  builtIn.profileId = ChatProfileDefaults::allBuiltIn().front()->id;
  EXPECT_FALSE(request<DeleteChatProfileResult>(builtIn).success) << "a built-in profile stays";
  auto own = cmd<DeleteChatProfileCmd>();
  own.profileId = "p-zeta";
  EXPECT_TRUE(request<DeleteChatProfileResult>(own).success);
  close();
  ASSERT_FALSE(HasFailure());

  const IsoInitResult second = startAndInit();
  EXPECT_FALSE(second.isFirstRun);
  EXPECT_TRUE(second.isDeveloperMode);
  const UserSettingsData settings = second.userSettingsData();
  EXPECT_EQ(settings.staredChannelIds, (QList<qint64>{2, 1}));
  EXPECT_EQ(settings.defaultSortOrder, 2);
  EXPECT_TRUE(settings.showRelayAlerts);
  EXPECT_TRUE(settings.topChannelIds.isEmpty()) << "nothing of the refused map was stored";

  const auto profiles = request<GetChatProfilesResult>(cmd<GetChatProfilesCmd>()).profiles;
  // Built-in profiles exist but are not part of this reply, so alpha alone makes a count of 1. The
  // check is fatal because the next line reads the first entry.
  ASSERT_EQ(profiles.size(), 1);
  EXPECT_EQ(ChatProfileData::fromMap(profiles[0]).name, "alpha");
}

// A fourth channel with an id far past the others, stored before the worker starts.
class DebugCommandWorkerTest : public RelaySettingsWorkerTest {
 protected:
  // Well above 100, so a counter that was set back to 100 could not be mistaken for one that moved
  // past this channel.
  static constexpr qint64 kHighChannel = 150;

  // Opens the worker's own data folder from the test process and adds the channel there. The test
  // starts the worker afterwards, so the database must be closed again by the end of this method.
  void SetUp() override {
    RelaySettingsWorkerTest::SetUp();
    stowbin::StowbinImpl db;
    UserDataProtection protection(
        UserDataProtection::Options{.keyFileFolder = keyFolder(), .useKeyring = false});
    auto store = run(MyStowbin::init1(dataDir(), {.database = &db, .protection = &protection}));
    // A new channel takes its id from this counter: it gets 150, and the counter then stands at
    // 151, which the test looks for in the logged settings.
    store->appSettings->channelDbid = kHighChannel;
    ASSERT_TRUE(run(store->addChannel(
        std::make_shared<ChannelData>(ChannelData::blank({.name = QStringLiteral("fourth")})))));
    // The store works through the pointers to db and protection, so it is released before the
    // database is closed and before both go out of scope.
    store.reset();
    db.close();
  }
};

// Runs a table of debug commands against one worker, then checks the pushes and log lines they
// left behind. The rows share the worker's state, so they are not independent.
TEST_F(DebugCommandWorkerTest, EveryCommandAnswersItsFixedText) {
  startAndInit();
  struct Row {
    QVariantMap command;
    bool success;
    QString text;  // exact, or the start of it when it ends in "..."
    // Left empty when the row expects no particular log line; the check is then skipped.
    QString logLine = {};
  };
  const QString high = QString::number(kHighChannel);
  // The order matters. The purge check of channel 150 expects zero messages, so it precedes the 47
  // injected ones. Logging the state expects 4 channels, so it precedes the seed, which imports
  // more. The refused crypto modes come before the query that must still answer ccc, showing that
  // they changed nothing. The mode " CCC " is accepted as ccc, so outer spaces and case do not
  // count.
  const QList<Row> rows = {
      {{}, false, "No command specified"},
      {{{"command", 5}}, false, "Error: command is not text"},
      {{{"command", "test"}}, true, "Test command executed", "[AABG] debugCommand: test command"},
      {{{"command", "reset_channel"}, {"channelId", 7}},
       true,
       "Channel 7 reset",
       "[AABG] debugCommand: reset channel 7"},
      {{{"command", "reset_channel"}}, false, "channelId parameter required"},
      {{{"command", "reset_channel"}, {"channelId", "7"}},
       false,
       "Error: channelId is not an integer"},
      // Before the test sends, which queue messages on the fourth channel.
      {{{"command", "injectTestMessages"}}, false, "channelId parameter required"},
      {{{"command", "injectTestMessages"}, {"channelId", 999}}, false, "Channel 999 not found"},
      {{{"command", "verifyChannelPurge"}}, false, "channelId parameter required"},
      {{{"command", "verifyChannelPurge"}, {"channelId", 999}}, false, "Channel 999 not found"},
      {{{"command", "verifyChannelPurge"}, {"channelId", kHighChannel}},
       true,
       "Channel purge verification passed for " + high,
       "[PVERIFY] channel=" + high +
           " clean=true msg=0 reactions=0 attachMeta=0 attachFiles=0 ratchet=0 queuedOut=0 "
           "pendingIn=0 unread=0"},
      {{{"command", "injectTestMessages"}, {"channelId", kHighChannel}},
       true,
       "Injected 47 test messages spanning 1 year (all ok)",
       "[AABG] injectTestMessages: injected=47 failed=0"},
      {{{"command", "log_state"}}, true, "State logged to console", "[AABG] Channels: 4"},
      {{{"command", "log_relay_pools"}},
       true,
       "Relay pools logged to console",
       "[AABG] debugCommand: log relay pools and their relays"},
      {{{"command", "log_relays"}}, true, "Relays logged to console"},
      {{{"command", "log_channels"}},
       true,
       "Channels logged to console",
       "[AABG] debugCommand: log all channels"},
      {{{"command", "log_settings"}},
       true,
       "Settings logged to console",
       "[AABG] debugCommand: log all settings"},
      {{{"command", "set_crypto_mode"}, {"mode", 1}}, true, "Crypto provider mode set to ccc"},
      {{{"command", "set_crypto_mode"}, {"mode", " CCC "}},
       true,
       "Crypto provider mode set to ccc"},
      {{{"command", "set_crypto_mode"}, {"mode", 0}},
       false,
       "Plaintext mode is blocked outside developer builds"},
      {{{"command", "set_crypto_mode"}, {"mode", "plaintext"}},
       false,
       "Plaintext mode is blocked outside developer builds"},
      {{{"command", "set_crypto_mode"}, {"mode", 2}}, false, "Invalid crypto mode index: 2"},
      {{{"command", "set_crypto_mode"}, {"mode", "rot13"}},
       false,
       "Error: Unsupported crypto provider mode: rot13"},
      {{{"command", "get_crypto_mode"}}, true, "Crypto provider mode is ccc"},
      {{{"command", "myselfdata"}},
       true,
       "MyselfData logged to console",
       "[AABG] debugCommand: log MyselfData"},
      {{{"command", "test_send_alias_response"}}, true, "Test alias response send executed"},
      {{{"command", "test_send_reaction_message"}}, true, "Test reaction send executed"},
      {{{"command", "fix_channel_dbid_counter"}},
       true,
       "we all good you dorks!!!",
       "[AABG] debugCommand: fix channel DBID counter"},
      // Imports the developer package: its pool, two relays (nobody listens) and channels.
      {{{"command", "seed"}},
       true,
       "Seed database completed",
       "[AABG] _beta1SeedData() database seeding complete"},
      {{{"command", "dance"}},
       false,
       "Unknown command: dance",
       "[AABG] debugCommand: unknown command: dance"},
  };
  for (const Row& row : rows) {
    // Several rows use the same command, so the expected text is added to tell them apart. A
    // missing command shows as empty text and the number 5 as "5".
    SCOPED_TRACE(row.command.value("command").toString().toStdString() + " " +
                 row.text.toStdString());
    DebugCmd debug = cmd<DebugCmd>();
    debug.command = row.command;
    const DebugResult result = request<DebugResult>(debug);
    EXPECT_EQ(result.success, row.success);
    if (row.text.endsWith("...")) {
      // The three dots are a marker and are cut off first: "Done..." would accept any text that
      // starts with "Done".
      EXPECT_TRUE(result.text.startsWith(row.text.chopped(3))) << result.text.toStdString();
    } else {
      EXPECT_EQ(result.text, row.text);
    }
    // Looked up without waiting, so the line has to be there by the time the reply is. The
    // position is not compared with other rows.
    if (!row.logLine.isEmpty()) EXPECT_GE(logIndex(row.logLine), 0) << row.logLine.toStdString();
  }

  // The seed pushed what it imported.
  const qsizetype seeded = indexOf("IsoSharePkgResult");
  // Fatal, since a missing push would give a negative index to the two reads below.
  ASSERT_GE(seeded, 0);
  EXPECT_EQ(host.received()[seeded].as<IsoSharePkgResult>().channelList().size(), 3);
  EXPECT_EQ(host.received()[seeded].as<IsoSharePkgResult>().relayList().size(), 2);

  // The rows' own lines: relays by their text forms without tokens; the counter past the
  // highest channel id, not down to 100.
  EXPECT_EQ(logLines().filter(QRegularExpression("Relay: RelayState\\{")).size(), 2);
  EXPECT_EQ(logLines().filter(QRegularExpression("Relay Pool: RelayPoolState\\{")).size(), 1);
  EXPECT_EQ(logLines().filter(QRegularExpression("Channel: \\|")).size(), 4);
  // Narrows to the settings lines, then looks for "channelDbid: 151,". The comma is part of the
  // search so that a longer number such as 1510 does not match.
  EXPECT_FALSE(logLines()
                   .filter("App Settings: SettingsData{")
                   .filter(QStringLiteral("channelDbid: %1,").arg(kHighChannel + 1))
                   .isEmpty());
  // Comes last, so it also covers the relays, pools and settings that the rows wrote to the log.
  expectNoTokenLogged({kToken1, kToken2});
}

}  // namespace
}  // namespace tzm
