// The UI stores and actions over the real worker: the app's state started by AppState::init on a
// seeded data directory, a second worker on its own seeded directory, both through two loopback
// relays. What the UI sends reaches the second worker under the one own identity, its answer
// reaches both chat columns, and what was changed is there for a new worker.
#include <QApplication>
#include <QClipboard>
#include <QFile>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir_core/share/invite_code_parser.h"
#include "testing/ui/app_worker_test_support.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using A = AppActionsUI;

const QString kPlain = QStringLiteral("tzmplain ");

class UiStoresWorkerTest : public AppWorkerTest {
 protected:
  // The peer's first push of type R from `from` on that matches; none within the limit.
  template <class R>
  std::optional<R> peerPush(std::function<bool(const R&)> match, qsizetype from = 0) {
    const auto at = test::run(peer.host.waitFor(
        [&match](const IsoEnvelope& r) { return r.template is<R>() && match(r.template as<R>()); },
        60s, from));
    if (!at) return std::nullopt;
    return peer.host.received()[*at].template as<R>();
  }
  int peerCount(const std::function<bool(const IsoEnvelope&)>& match) const {
    int n = 0;
    for (const IsoEnvelope& r : peer.host.received()) n += match(r) ? 1 : 0;
    return n;
  }
  int peerShown(qint64 channelDbid, const QString& text) const {
    return peerCount([&](const IsoEnvelope& r) {
      if (!r.is<UISendMsgCmd>()) return false;
      const UISendMsgData d = r.as<UISendMsgCmd>().data;
      return d.channelDbid == channelDbid && MsgDataUI::fromMap(d.msgMap).msgData.content == text;
    });
  }
  static int rowsWith(const DynamicMessagesNotify& rows, const QString& text) {
    int n = 0;
    for (const auto& m : *rows.llist) n += m->msgData.content == text ? 1 : 0;
    return n;
  }
};

TEST_F(UiStoresWorkerTest, MessagesReactionsAliasesTagsAndLifecycleBetweenTwoWorkers) {
  // The peer: its channels, its user, its relays synchronised, the lobby viewed.
  const IsoInitResult peerInit = peer.startAndInit();
  const QString lobby = test::kSeedChannelIds[0];
  qint64 peerLobby = -1;
  for (const QVariantMap& map : peerInit.channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    if (c.uuid == lobby) peerLobby = c.dbid;
  }
  ASSERT_GE(peerLobby, 0);
  SetActiveViewingChannelsCmd active;
  active.id = 100;
  active.channelDbids = {peerLobby};
  EXPECT_TRUE(peer.request<SetActiveViewingChannelsResult>(active).success);

  // Ours, started by the app's own start-up.
  AppState& state = AppState::create(
      {.createBridge = [o = options()](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
         co_return co_await ProcMain::create(std::move(dir), o);
       },
       .packageInfo = {},
       .documentsFolder = {},
       .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini"))});
  state.args.insert(QStringLiteral("dataDir"), ours.dataDir());
  ASSERT_TRUE(run(state.init()).value);
  ASSERT_FALSE(state.fatalError) << state.fatalError->toStdString();
  time.advance(0ms);  // start-up's background step, after the frame
  proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
  ASSERT_TRUE(proc);
  const QString myself = state.myself->user->uuid;
  ASSERT_TRUE(waitReal([&] { return seenCount(QStringLiteral("UIRelaySyncDoneCmd")) >= 2; }));
  ConnectionStateUI& store = ConnectionStateUI::instance();
  ASSERT_EQ(store.relayStates().size(), 2);
  const auto channel = store.getChannelByUuid(lobby);
  ASSERT_TRUE(channel);
  ASSERT_TRUE(channel->relayPoolUI);

  // Two columns show the lobby.
  state.setColumnChannel(0, channel);
  state.setColumnChannel(1, channel);
  const auto left = state.chatColumns[0]->dynNotify;
  const auto right = state.chatColumns[1]->dynNotify;
  A::syncActiveViewingChannels();
  ASSERT_TRUE(run(A::ensureChannelMessagesLoaded(channel)).value);

  // A text from the composer: shown at once, taken, and shown once at the peer, from our user.
  const QString hello = kPlain + QStringLiteral("hello from the UI");
  auto mine = std::make_shared<MsgDataUI>(
      MsgData(hello, MsgType::text, channel->me->uuid, QDateTime::currentDateTime()));
  mine->me = true;
  mine->sender = channel->me;
  const auto sent = run(A::sendMessageOut(channel, mine));
  ASSERT_TRUE(sent.value && *sent.value) << sent.error.toStdString();
  const auto shownThere = peerPush<UISendMsgCmd>([&](const UISendMsgCmd& r) {
    return MsgDataUI::fromMap(r.data.msgMap).msgData.content == hello;
  });
  ASSERT_TRUE(shownThere);
  EXPECT_EQ(MsgDataUI::fromMap(shownThere->data.msgMap).msgData.userUuid, myself);

  // The peer's answer arrives as a push in both columns.
  const QString answer = kPlain + QStringLiteral("answer from the peer");
  SendMsgCmd reply;
  reply.id = 101;
  reply.data = SendMsgData::fromObject(
      peerLobby, MsgData(answer, MsgType::text, peerInit.myselfData().user->uuid,
                         QDateTime::currentDateTime()));
  ASSERT_TRUE(peer.request<SendMsgResult>(reply, 60s).success);
  ASSERT_TRUE(waitReal([&] { return rowsWith(*left, answer) == 1; }));
  EXPECT_EQ(left->llist, right->llist);
  EXPECT_EQ(left->rowAt(0)->msgData.content, answer);
  EXPECT_EQ(rowsWith(*left, hello), 1);
  const auto answered = left->rowAt(0);

  // A reaction toggled on and off, then on again: stored under our user, once at the peer.
  const auto reactionPushes = [&](bool added) {
    return peerCount([&](const IsoEnvelope& r) {
      return r.is<UIChannelReactionCmd>() && r.as<UIChannelReactionCmd>().user == myself &&
             r.as<UIChannelReactionCmd>().added == added;
    });
  };
  ASSERT_TRUE(*run(A::sendReactionMessage(answered, channel, QStringLiteral("👍"))).value);
  ASSERT_TRUE(test::eventually([&] { return reactionPushes(true) == 1; }, 60s));
  ASSERT_TRUE(*run(A::sendReactionMessage(answered, channel, QStringLiteral("👍"))).value);
  ASSERT_TRUE(test::eventually([&] { return reactionPushes(false) == 1; }, 60s));
  EXPECT_FALSE(answered->reactions.contains(QStringLiteral("👍")));
  ASSERT_TRUE(*run(A::sendReactionMessage(answered, channel, QStringLiteral("🔥"))).value);
  ASSERT_TRUE(test::eventually([&] { return reactionPushes(true) == 2; }, 60s));

  // An alias: the peer learns it for our user.
  ASSERT_TRUE(
      run(A::setChannelAlias(channel, SomebodyStateUI(channel->me->uuid, QStringLiteral("Neo"))))
          .value);
  ASSERT_TRUE(peerPush<UISomebodyAliasUpdateCmd>([&](const UISomebodyAliasUpdateCmd& r) {
    return r.uuid == myself && r.newAlias == QLatin1String("Neo");
  }));

  // Tags and a lifecycle.
  ASSERT_TRUE(run(A::saveChannelTags(channel, QStringLiteral("work,Starred"))).value);
  const auto lifecycle = run(A::updateChannelLifecycle(channel->dbid, 30));
  ASSERT_TRUE(lifecycle.value && lifecycle.value->second);

  EXPECT_EQ(peerShown(peerLobby, hello), 1);
  EXPECT_EQ(rowsWith(*left, hello), 1);

  // A new worker on the same stores has all of it.
  const auto closed = run(proc->close());
  ASSERT_TRUE(closed.value) << closed.error.toStdString();
  proc.reset();
  state.proc.reset();
  const auto reopened = run(ProcMain::create(ours.dataDir(), options()));
  ASSERT_TRUE(reopened.value) << reopened.error.toStdString();
  proc = *reopened.value;
  const auto again = run(proc->getIsoInitResult());
  ASSERT_TRUE(again.value) << again.error.toStdString();
  std::optional<ChannelStateUI> stored;
  for (const QVariantMap& map : again.value->channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    if (c.uuid == lobby) stored = c;
  }
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->tags, "work,Starred");
  EXPECT_EQ(stored->msgLifecycleDays, 30);
  EXPECT_EQ(stored->me->alias, "Neo");
  const auto recent = run(proc->getRecentMessages(stored->dbid));
  ASSERT_TRUE(recent.value) << recent.error.toStdString();
  int mineStored = 0;
  for (const QVariantMap& map : recent.value->msgMaps) {
    const MsgDataUI m = MsgDataUI::fromMap(map);
    if (m.msgData.content == hello) {
      ++mineStored;
      EXPECT_TRUE(m.me) << "history marks it own";
      EXPECT_EQ(m.msgData.userUuid, myself);
    }
    if (m.msgData.content == answer) {
      EXPECT_FALSE(m.reactions.contains(QStringLiteral("👍")));
      EXPECT_EQ(m.reactions.value(QStringLiteral("🔥")), QStringList{myself});
    }
  }
  EXPECT_EQ(mineStored, 1);

  // The UI's log holds none of the texts.
  QCoro::waitFor(Zlog::closeFileLogger());
  QFile log(ours.dataDir() + QStringLiteral("/tzm_ui.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray written = log.readAll();
  EXPECT_TRUE(written.contains("[AAUI]"));
  EXPECT_FALSE(written.contains(kPlain.trimmed().toUtf8()));
}

TEST_F(UiStoresWorkerTest, AShareFromTheSheetIsFetchedByTheSecondWorkerThroughTheCopiedLink) {
  // The peer knows other chat spaces only: it meets ours through the invite.
  ASSERT_TRUE(peer.seed(
      port1, port2,
      {"d00000000000000000000004", "e00000000000000000000005", "f00000000000000000000006"}));
  peer.startAndInit();
  ASSERT_TRUE(startOurs());
  const QString lobby = test::kSeedChannelIds[0];
  const auto channel = ConnectionStateUI::instance().getChannelByUuid(lobby);
  ASSERT_TRUE(channel);

  const WallClock wallClock(runtime);

  // "Share" at once: a 60-minute invite for one person; the link goes to the clipboard.
  QApplication::clipboard()->clear();
  const QString code = shareWithSheet(channel);
  ASSERT_FALSE(code.isEmpty());
  const QString link = QApplication::clipboard()->text();
  EXPECT_EQ(link, QStringLiteral("com.tessamir://tzm/chat?invite-code=") + code);

  // The peer fetches the package with the copied link.
  GetSharedChannelCmd fetch;
  fetch.id = 200;
  fetch.inviteCode = *parseInviteCode(link).inviteCode;
  const GetSharedChannelResult fetched = peer.request<GetSharedChannelResult>(fetch, 60s);
  EXPECT_TRUE(fetched.result == SharePkgResult::success ||
              fetched.result == SharePkgResult::someDuplicates)
      << fetched.error.value_or(QString()).toStdString();
  ASSERT_TRUE(fetched.channel);
  EXPECT_EQ(ChannelData::fromMap(*fetched.channel).uuid, lobby);

  // A fresh view model learns the invite from the details request.
  channel->_shareInvites.reset();
  ChannelDetailsContent details(channel, {});
  ASSERT_TRUE(waitReal([&] { return !details.isLoading(); }));
  details.toggleSection(QStringLiteral("invites"));
  EXPECT_EQ(details.inviteCodes(), QStringList{code});
  ASSERT_EQ(channel->shareInvites().size(), 1);
  EXPECT_EQ(channel->shareInvites().first()->expirationMinutes, 60);

  // Neither the code nor the chat space's uuid reached the UI's log.
  Zlog::flushFileLogger();
  QFile log(ours.dataDir() + QStringLiteral("/tzm_ui.log"));  // where start-up put the UI's log
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains(Zlog::fingerprint(code.toLower())));
  EXPECT_FALSE(text.contains(code, Qt::CaseInsensitive));
  EXPECT_FALSE(text.contains(lobby));
  EXPECT_FALSE(Zlog::logList().join('\n').contains(code, Qt::CaseInsensitive));
}

}  // namespace
}  // namespace tzm
