// The invite path between two worker processes: A parks a channel on a loopback share relay
// under an invite code, B (which starts without it) fetches, de-duplicates and accepts it, and
// the two then talk in it, also in a second channel that joins the pool B made for the first;
// and every way a fetch fails leaves B's stores as they were.
#include "tessamir_core/share/share_park.h"
#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;

// B's own support channels: it meets A's lobby only through the invite.
const QStringList kOtherChannelIds{"d00000000000000000000004", "e00000000000000000000005",
                                   "f00000000000000000000006"};

const QString kCode1 = QStringLiteral("3f2b8c1e-9d4a-4e6b-a1c2-0d9e8f7a6b51");
const QString kCode2 = QStringLiteral("7a6b5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c22");
const QString kCode3 = QStringLiteral("c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e53");
const QString kCode4 = QStringLiteral("0e9d8c7b-6a59-4483-b726-15f4e3d2c1b4");

class TwoWorkerShareTest : public TwoWorkersFixture {
 protected:
  testrelay::TestRelay shareRelay;

  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    const int sharePort = shareRelay.start();
    ASSERT_GT(sharePort, 0);
    a.worker.shareRelayPort = sharePort;
    b.worker.shareRelayPort = sharePort;
    ASSERT_TRUE(a.worker.seed(port1, port2));
    ASSERT_TRUE(b.worker.seed(port1, port2, kOtherChannelIds));
  }

  ShareChannelResult share(Peer& p, qint64 channelDbid, const QString& code, qint64 minutes,
                           QDateTime createdAt = QDateTime::currentDateTime(),
                           qint64 shareTypeIndex = 1) {
    ShareChannelCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = channelDbid;
    cmd.inviteCode = code;
    cmd.shareTypeIndex = shareTypeIndex;
    cmd.expirationMinutes = minutes;
    cmd.createdAt = createdAt;
    return p.worker.request<ShareChannelResult>(cmd);
  }
  GetSharedChannelResult fetch(Peer& p, const QString& code) {
    GetSharedChannelCmd cmd;
    cmd.id = p.nextId++;
    cmd.inviteCode = code;
    return p.worker.request<GetSharedChannelResult>(cmd);
  }
  // The IsoSharePkgResult that answers the confirmation.
  IsoSharePkgResult confirm(Peer& p, bool accept, std::optional<QString> alias = std::nullopt,
                            std::optional<bool> notifyEnabled = std::nullopt) {
    SetSharedChannelConfirmationCmd cmd;
    cmd.id = p.nextId++;
    cmd.accept = accept;
    cmd.channelAlias = alias;
    cmd.notifyEnabled = notifyEnabled;
    const qsizetype from = p.host().receivedCount();
    p.host().send(cmd);
    const auto at = run(p.host().waitFor(isType<IsoSharePkgResult>, kReplyLimit, from));
    EXPECT_TRUE(at) << "no IsoSharePkgResult";
    return at ? p.host().received()[*at].as<IsoSharePkgResult>() : IsoSharePkgResult();
  }
  // The codes of the channel's live invites, as GetChannelDetailsCmd gives them.
  QStringList liveInvites(Peer& p, qint64 channelDbid) {
    GetChannelDetailsCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = channelDbid;
    const GetChannelDetailsResult details = p.worker.request<GetChannelDetailsResult>(cmd);
    EXPECT_TRUE(details.success);
    QStringList codes;
    for (const QVariantMap& invite : details.shareInvites.value_or(QList<QVariantMap>())) {
      codes.append(ChannelShareInviteData::fromMap(invite).uuid);
    }
    return codes;
  }
  // How many channels the worker holds, as its state dump logs it.
  bool holdsChannels(Peer& p, int count) {
    DebugCmd cmd;
    cmd.id = p.nextId++;
    cmd.command = {{"command", "log_state"}};
    const qsizetype from = p.host().receivedCount();
    EXPECT_TRUE(p.worker.request<DebugResult>(cmd).success);
    return logged(p, {QStringLiteral("[AABG] Channels: %1").arg(count)}, from);
  }
  // The package A parked last, as the share relay holds it.
  messaging::ShareChannelRequest lastParked() {
    const auto parked =
        shareRelay.core().lastRequest<messaging::ShareChannelRequest>(RelayMethod::ShareChannel);
    EXPECT_TRUE(parked);
    return parked.value_or(messaging::ShareChannelRequest());
  }
  void park(const QString& code, const QByteArray& sealed) {
    messaging::ShareChannelRequest request;
    request.set_uuid(shareParkId(code).toStdString());
    request.set_data(sealed.constData(), static_cast<std::size_t>(sealed.size()));
    request.set_expirationminutes(30);
    ASSERT_TRUE(shareRelay.core().shareChannel(request).success());
  }
  // In the forwarded lines, standard error and the log file (written out by a close).
  void expectNoneLogged(Peer& p, const QStringList& secrets) {
    QFile file(p.worker.dataDir() + "/tzm_bg.log");
    const QString logFile =
        file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const QString text =
        logFile + p.worker.logLines().join('\n') + p.host().stderrLines().join('\n');
    for (const QString& secret : secrets) {
      EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive))
          << p.name << " logged " << secret.toStdString();
    }
  }
};

TEST_F(TwoWorkerShareTest, AnInvitedChannelIsJoinedAndCarriesMessagesBothWays) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(b.dbid(lobby()), -1) << "B starts without A's lobby";
  const qint64 aLobby = a.dbid(lobby());

  // A's invites: the channel lists the live ones; one made already expired is never shown and
  // is dropped when the next is added.
  ShareChannelResult shared = share(a, aLobby, kCode1, 30);
  EXPECT_TRUE(shared.success) << shared.error.toStdString();
  EXPECT_EQ(shared.error, "");
  EXPECT_TRUE(share(a, aLobby, kCode2, 1, QDateTime::currentDateTime().addSecs(-600)).success);
  EXPECT_TRUE(share(a, aLobby, kCode3, 60).success);
  EXPECT_TRUE(logged(
      a, {"[AABG] _persistShareInvite() saved invite " + Zlog::fingerprint(kCode3.toLower()) +
          QStringLiteral(" for channel %1").arg(aLobby)}));
  EXPECT_EQ(liveInvites(a, aLobby), (QStringList{kCode1, kCode3}));
  EXPECT_EQ(share(a, 999, kCode1, 30).error, "Channel not found with dbid: 999");

  // What the share relay holds is sealed; opened, it names none of A's relay identities or
  // invites and claims no admin standing.
  const messaging::ShareChannelRequest parked = lastParked();
  EXPECT_EQ(parked.uuid(), shareParkId(kCode3).toStdString());
  const QByteArray sealed = QByteArray::fromStdString(parked.data());
  for (const QString& plain : {lobby(), QStringLiteral("lobby"), QString(kSeedToken1)}) {
    EXPECT_FALSE(sealed.contains(plain.toUtf8())) << plain.toStdString();
  }
  const std::optional<QByteArray> opened = openSharePackage(kCode3, sealed);
  ASSERT_TRUE(opened);
  const QVariantMap pkg = jsontext::decodeObject(*opened);
  const QVariantMap channel = pkg.value("channels").toList().value(0).toMap();
  EXPECT_EQ(channel.value("uuid").toString(), lobby());
  EXPECT_FALSE(channel.value("isAdmin").toBool());
  EXPECT_TRUE(channel.value("shareInvites").toList().isEmpty());
  for (const QVariant& relay : pkg.value("relays").toList()) {
    const QString cuid = relay.toMap().value("userCUID").toString();
    EXPECT_FALSE(relay1.core().userId(cuid.toStdString())) << "A's relay user id travelled";
    EXPECT_FALSE(relay2.core().userId(cuid.toStdString())) << "A's relay user id travelled";
  }

  // Shares refused here or by the relay record no invite.
  EXPECT_EQ(share(a, aLobby, kCode2, 30, QDateTime::currentDateTime(), 3).error,
            "Invalid share type index: 3");
  EXPECT_EQ(share(a, aLobby, kCode2, 0).error,
            "expiration must be at least one minute");
  EXPECT_EQ(liveInvites(a, aLobby), (QStringList{kCode1, kCode3}));

  // B fetches the offer, then accepts it under an alias.
  const GetSharedChannelResult offer = fetch(b, kCode1);
  EXPECT_EQ(offer.result, SharePkgResult::success);
  EXPECT_EQ(offer.error, std::nullopt);
  ASSERT_TRUE(offer.channel);
  EXPECT_EQ(ChannelData::fromMap(*offer.channel).uuid, lobby());
  EXPECT_EQ(ChannelData::fromMap(*offer.channel).name, "lobby");
  EXPECT_FALSE(ChannelData::fromMap(*offer.channel).isAdmin);

  // Confirmed twice in a row (a double click): imported once, with the first choices.
  SetSharedChannelConfirmationCmd accept;
  accept.id = b.nextId++;
  accept.accept = true;
  accept.channelAlias = QStringLiteral("Bee");
  accept.notifyEnabled = true;
  const qsizetype before = b.host().receivedCount();
  b.host().send(accept);
  accept.id = b.nextId++;
  accept.channelAlias = QStringLiteral("Second");
  b.host().send(accept);
  const Arrival<IsoSharePkgResult> joinedAt = awaitPush<IsoSharePkgResult>(
      b, [](const IsoSharePkgResult& r) { return !r.channelList().isEmpty(); }, before);
  ASSERT_GE(joinedAt.at, 0);
  const IsoSharePkgResult& joined = joinedAt.record;
  ASSERT_EQ(joined.channelList().size(), 1);
  const ChannelStateUI lobbyB = ChannelStateUI::fromMap(joined.channelList().first());
  EXPECT_EQ(lobbyB.uuid, lobby());
  EXPECT_EQ(lobbyB.alias, "Bee");
  EXPECT_FALSE(lobbyB.isAdmin);
  ASSERT_TRUE(joined.relayPoolUI);
  // B's relays on the same ports are reused, not added again.
  EXPECT_EQ(joined.relayList().size(), 2);
  b.channelDbid.insert(lobby(), lobbyB.dbid);
  EXPECT_TRUE(holdsChannels(b, 4));

  view(a, aLobby);
  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "welcome B");
  EXPECT_EQ(awaitShown(b, lobby(), "welcome B").record.msgData.userUuid, a.userUuid);
  sendNow(b, lobby(), "thanks A");
  EXPECT_EQ(awaitShown(a, lobby(), "thanks A").record.msgData.userUuid, b.userUuid);

  // A second fetch of the same channel is a duplicate; nothing is pending afterwards.
  const GetSharedChannelResult again = fetch(b, kCode3);
  EXPECT_EQ(again.result, SharePkgResult::sameUUID);
  EXPECT_EQ(again.error, "You are already a member of this chat space.");
  EXPECT_EQ(again.channel, std::nullopt);
  EXPECT_TRUE(confirm(b, true).channelList().isEmpty());
  EXPECT_TRUE(holdsChannels(b, 4));

  // A second channel of the same pool joins the pool B made for the first: no new pool or relay.
  ASSERT_TRUE(share(a, a.dbid(bugs()), kCode4, 30).success);
  EXPECT_EQ(fetch(b, kCode4).result, SharePkgResult::success);
  const IsoSharePkgResult second = confirm(b, true);
  ASSERT_EQ(second.channelList().size(), 1);
  ASSERT_TRUE(second.relayPoolUI && joined.relayPoolUI);
  EXPECT_EQ(RelayPoolUI::fromMap(*second.relayPoolUI).relayPoolData->dbid,
            RelayPoolUI::fromMap(*joined.relayPoolUI).relayPoolData->dbid);
  EXPECT_EQ(second.relayList().size(), 2);
  b.channelDbid.insert(bugs(), ChannelStateUI::fromMap(second.channelList().first()).dbid);
  EXPECT_TRUE(holdsChannels(b, 5));
  view(b, b.dbid(bugs()));
  sendNow(a, bugs(), "a bug for B");
  awaitShown(b, bugs(), "a bug for B");
  view(b, b.dbid(lobby()));

  // Stored as accepted: after a restart B has the channels and gets what A sent meanwhile.
  away(b);
  ASSERT_FALSE(HasFatalFailure());
  sendNow(a, lobby(), "while B was away");
  relay1.faults().stall(RelayMethod::GetMessages);
  relay2.faults().stall(RelayMethod::GetMessages);
  const IsoInitResult init = b.worker.startAndInit();
  view(b, b.dbid(lobby()));
  relay1.faults().release(RelayMethod::GetMessages);
  relay2.faults().release(RelayMethod::GetMessages);
  EXPECT_EQ(init.channelList().size(), 5);
  qsizetype seen = 0;
  for (const QVariantMap& map : init.channelList()) {
    const ChannelStateUI restored = ChannelStateUI::fromMap(map);
    if (restored.uuid != lobby()) continue;
    ++seen;
    EXPECT_EQ(restored.dbid, lobbyB.dbid);
    EXPECT_EQ(restored.alias, "Bee");
    EXPECT_FALSE(restored.isAdmin);
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(awaitShown(b, lobby(), "while B was away").record.msgData.userUuid, a.userUuid);
  b.worker.close();

  for (Peer* p : {&a, &b}) {
    expectNoneLogged(*p,
                     {kCode1, kCode2, kCode3, kCode4, lobby(), bugs(), kSeedToken1, kSeedToken2});
  }
}

// Joined while another channel is on screen: the joined one is not viewed, so its messages are
// counted as unread and pushed as such (nothing shown), and the notification alias typed on the
// join page is the one stored.
TEST_F(TwoWorkerShareTest, AChannelJoinedWhileAnotherIsOpenCountsItsNewMessages) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  const qint64 bOwn = b.dbid(kOtherChannelIds.first());
  ASSERT_GE(bOwn, 0);
  view(b, bOwn);
  setActive(b, {bOwn});

  ASSERT_TRUE(share(a, a.dbid(lobby()), kCode1, 30).success);
  EXPECT_EQ(fetch(b, kCode1).result, SharePkgResult::success);
  SetSharedChannelConfirmationCmd accept;
  accept.id = b.nextId++;
  accept.accept = true;
  accept.channelAlias = QStringLiteral("Bee");
  accept.notifyAlias = true;
  accept.notifyAliasText = QStringLiteral("  Bee at home ");
  accept.notifyEnabled = true;
  const qsizetype before = b.host().receivedCount();
  b.host().send(accept);
  const Arrival<IsoSharePkgResult> joined = awaitPush<IsoSharePkgResult>(
      b, [](const IsoSharePkgResult& r) { return !r.channelList().isEmpty(); }, before);
  ASSERT_GE(joined.at, 0);
  const ChannelStateUI lobbyB = ChannelStateUI::fromMap(joined.record.channelList().first());
  EXPECT_EQ(lobbyB.alias, "Bee");
  EXPECT_EQ(lobbyB.notifyAlias, "Bee at home");
  b.channelDbid.insert(lobby(), lobbyB.dbid);

  const qsizetype from = b.host().receivedCount();
  sendNow(a, lobby(), "are you there");
  awaitCount(b, lobby(), 1, from);
  sendNow(a, lobby(), "still there");
  awaitCount(b, lobby(), 2, from);
  EXPECT_TRUE(shownTexts(b, lobby(), from).isEmpty()) << "not on screen: counted only";
}

TEST_F(TwoWorkerShareTest, AFailedFetchStoresNothing) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(share(a, a.dbid(lobby()), kCode1, 30).success);
  const QByteArray genuine = QByteArray::fromStdString(lastParked().data());
  const std::optional<QByteArray> plain = openSharePackage(kCode1, genuine);
  ASSERT_TRUE(plain);

  QByteArray tampered = genuine;
  tampered[tampered.size() - 5] = static_cast<char>(tampered[tampered.size() - 5] ^ 0x01);
  QByteArray hostile = *plain;
  ASSERT_TRUE(hostile.contains("\"blockSize\":256"));
  hostile.replace("\"blockSize\":256", "\"blockSize\":4294967296");
  QByteArray swarm = *plain;
  ASSERT_TRUE(swarm.contains("\"relayMode\":\"multi\""));
  swarm.replace("\"relayMode\":\"multi\"", "\"relayMode\":\"swarm\"");

  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString code;
    QString error;
  };
  // What the invitee reads: which failure it is and what to do, never a status name.
  const QString notFound =
      QStringLiteral("No chat space was found for this invite code on the share relay \"%1\" "
                     "(127.0.0.1:%2): the invite may have expired or been withdrawn; ask for a new "
                     "invite.")
          .arg(SharePkgData::createGlobalRelay().name)
          .arg(shareRelay.port());
  const Case cases[] = {
      {"wrong code", [] {}, kCode2, notFound},
      {"tampered", [&] { park(kCode1, tampered); }, kCode1, notFound},
      {"hostile block size", [&] { park(kCode3, sealSharePackage(kCode3, hostile)); }, kCode3,
       "This invite cannot be joined: channel cipher settings out of bounds: block size "
       "4294967296 is outside 1..65536."},
      // A mode of a newer program is named before the offer, not taken for a decryption failure.
      {"unknown relay mode", [&] { park(kCode3, sealSharePackage(kCode3, swarm)); }, kCode3,
       "This invite cannot be joined: unknown relay mode \"swarm\"."},
      {"expired",
       [&] {
         park(kCode1, genuine);
         shareRelay.core().advanceClock(std::chrono::minutes(31));
       },
       kCode1, notFound},
      {"not a code", [] {}, QStringLiteral("not-an-invite"),
       "This invite code is not valid: check that it was copied whole, or ask for a new "
       "invite."},
      {"share relay down",
       [&] {
         shareRelay.faults().fail(RelayMethod::GetChannel, {grpc::StatusCode::UNAVAILABLE, "down"});
       },
       kCode1,
       QStringLiteral("Could not load the invite: the share relay \"%1\" (127.0.0.1:%2) could "
                      "not be reached: check that it is running and that this computer can reach "
                      "it, then try again")
           .arg(SharePkgData::createGlobalRelay().name)
           .arg(shareRelay.port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const GetSharedChannelResult got = fetch(b, c.code);
    EXPECT_EQ(got.result, SharePkgResult::error);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.channel, std::nullopt);
    // Nothing is pending: accepting imports nothing.
    const IsoSharePkgResult accepted = confirm(b, true);
    EXPECT_EQ(accepted.relayPoolUI, std::nullopt);
    EXPECT_TRUE(accepted.channelList().isEmpty());
    EXPECT_TRUE(holdsChannels(b, 3));
  }
  shareRelay.faults().clearFailure(RelayMethod::GetChannel);

  // A package claiming the sender's admin standing is offered without it; declined, nothing
  // stays.
  QByteArray admin = *plain;
  ASSERT_TRUE(admin.contains("\"isAdmin\":false"));
  admin.replace("\"isAdmin\":false", "\"isAdmin\":true");
  park(kCode2, sealSharePackage(kCode2, admin));
  const GetSharedChannelResult offered = fetch(b, kCode2);
  EXPECT_EQ(offered.result, SharePkgResult::success);
  ASSERT_TRUE(offered.channel);
  EXPECT_FALSE(ChannelData::fromMap(*offered.channel).isAdmin);
  EXPECT_TRUE(confirm(b, false).channelList().isEmpty());
  EXPECT_TRUE(holdsChannels(b, 3));

  // A pool in another mode than multi imports too: every mode the pool runs picks its relays by
  // the priority order the import sets up.
  QByteArray single = *plain;
  ASSERT_TRUE(single.contains("\"relayMode\":\"multi\""));
  single.replace("\"relayMode\":\"multi\"", "\"relayMode\":\"single\"");
  park(kCode4, sealSharePackage(kCode4, single));
  EXPECT_EQ(fetch(b, kCode4).result, SharePkgResult::success);
  const qsizetype from = b.host().receivedCount();
  EXPECT_EQ(confirm(b, true).channelList().size(), 1);
  EXPECT_FALSE(logged(b, {"[PBGi] _setSharedChannelConfirmationCmd() error: "}, from, 0s));
  EXPECT_TRUE(holdsChannels(b, 4));
  expectNoneLogged(b, {kCode1, kCode2, kCode3, kCode4, lobby()});
}

// A pool in each mode the pool state runs, shared from A: B joins it in that mode and the two
// talk through it.
class TwoWorkerPoolModeTest : public TwoWorkerShareTest,
                              public ::testing::WithParamInterface<RelayMode> {
 protected:
  // The pool of the channel as the worker's start told it.
  RelayPoolData poolOf(Peer& p, qint64 channelDbid) {
    for (const IsoEnvelope& r : p.host().received()) {
      if (!r.is<IsoRelayState>()) continue;
      for (const QVariantMap& map : r.as<IsoRelayState>().relayPools) {
        const RelayPoolUI pool = RelayPoolUI::fromMap(map);
        if (pool.relayPoolData->channelDbIdList.contains(channelDbid)) return *pool.relayPoolData;
      }
    }
    ADD_FAILURE() << p.name << " has no pool for channel " << channelDbid;
    return RelayPoolData::blank("none");
  }
};

TEST_P(TwoWorkerPoolModeTest, ASharedPoolIsJoinedInItsModeAndCarriesMessages) {
  const RelayMode mode = GetParam();
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  const qint64 aLobby = a.dbid(lobby());

  // A switches its pool's mode as the pool editor saves it, then shares.
  UpdateRelayPoolCmd update;
  update.id = a.nextId++;
  update.relayPool = poolOf(a, aLobby);
  update.relayPool.relayMode = mode;
  ASSERT_TRUE(a.worker.request<UpdateRelayPoolResult>(update).success);
  ASSERT_TRUE(share(a, aLobby, kCode1, 30).success);
  const std::optional<QByteArray> plain =
      openSharePackage(kCode1, QByteArray::fromStdString(lastParked().data()));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->contains("\"relayMode\":\"" + relayModeName(mode).toUtf8() + '"'));

  EXPECT_EQ(fetch(b, kCode1).result, SharePkgResult::success);
  const IsoSharePkgResult joined = confirm(b, true);
  ASSERT_EQ(joined.channelList().size(), 1);
  ASSERT_TRUE(joined.relayPoolUI);
  const RelayPoolUI pool = RelayPoolUI::fromMap(*joined.relayPoolUI);
  EXPECT_EQ(pool.relayPoolData->relayMode, mode);
  ASSERT_TRUE(pool.relayPoolData->relayModeData);
  EXPECT_EQ(pool.relayPoolData->relayModeData->relayDbIdPriorityList,
            pool.relayPoolData->relayDbIdList);
  b.channelDbid.insert(lobby(), ChannelStateUI::fromMap(joined.channelList().first()).dbid);

  view(a, aLobby);
  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "hello in " + relayModeName(mode));
  EXPECT_EQ(awaitShown(b, lobby(), "hello in " + relayModeName(mode)).record.msgData.userUuid,
            a.userUuid);
  sendNow(b, lobby(), "answer in " + relayModeName(mode));
  EXPECT_EQ(awaitShown(a, lobby(), "answer in " + relayModeName(mode)).record.msgData.userUuid,
            b.userUuid);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoWorkerPoolModeTest,
                         ::testing::Values(RelayMode::single, RelayMode::random, RelayMode::multi),
                         [](const ::testing::TestParamInfo<RelayMode>& info) {
                           return relayModeName(info.param).toStdString();
                         });

}  // namespace
}  // namespace tzm
