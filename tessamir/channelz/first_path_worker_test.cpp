// A new user's first path over the real worker, with an empty data directory and no seed: the
// relay, the pool and the chat space the creation wizard makes through the UI actions connect at
// once, so the first message leaves without a restart, and a second worker that joins by invite
// gets the next one.
#include <QElapsedTimer>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/relayz/relay_pool_order.h"
#include "tessamir_core/utilz/cuid.h"
#include "testing/ui/app_worker_test_support.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testrelay::RelayMethod;

const QString kPlain = QStringLiteral("tzmplain ");

class FirstPathWorkerTest : public AppWorkerTest {
 protected:
  // Ours starts empty; the peer knows other chat spaces only and meets ours by invite.
  FirstPathWorkerTest() : AppWorkerTest({.ours = std::nullopt, .peer = kOtherChannelIds}) {}

  std::shared_ptr<MsgDataUI> textFrom(const std::shared_ptr<ChannelStateUI>& channel,
                                      const QString& text) {
    auto message = std::make_shared<MsgDataUI>(
        MsgData(text, MsgType::text, channel->me->uuid, QDateTime::currentDateTime()));
    message->me = true;
    message->sender = channel->me;
    return message;
  }
};

TEST_F(FirstPathWorkerTest, OwnRelayPoolAndChatSpaceSendAtOnceAndReachAPeerThatJoins) {
  peer.startAndInit();
  ASSERT_TRUE(startApp(ours, 0));
  ConnectionStateUI& store = ConnectionStateUI::instance();
  ASSERT_TRUE(store.relayPools().isEmpty()) << "no seed: nothing to start with";

  // "Create New Relay" in the pool editor (no pool yet), the pool holding it, then "Finish".
  RelayData relayRecord;
  relayRecord.dbid = -1;
  relayRecord.name = QStringLiteral("My relay");
  relayRecord.host = QStringLiteral("127.0.0.1");
  relayRecord.port = port1;
  relayRecord.authToken = QStringLiteral("my-token");
  relayRecord.userCUID = Cuid::generate();
  relayRecord.isActive = true;
  const auto relay = run(AppActionsUI::addRelayOnly(relayRecord)).value.value_or(nullptr);
  ASSERT_TRUE(relay);
  const qint64 relayDbid = relay->relayData->dbid;
  const auto pool = run(AppActionsUI::addRelayPool(poolorder::newPool(
                            QStringLiteral("My pool"), RelayMode::single, {relayDbid})))
                        .value.value_or(nullptr);
  ASSERT_TRUE(pool);
  const auto channel = run(AppActionsUI::addChannel(ChannelData::blank(
                               {.isAdmin = true,
                                .name = QStringLiteral("First"),
                                .relayPoolDbid = pool->relayPoolData->dbid})))
                           .value.value_or(nullptr);
  ASSERT_TRUE(channel);

  // Typed right after: it leaves through the relay without a restart, and the relay shows online.
  AppState::instance().setColumnChannel(0, channel);
  AppActionsUI::syncActiveViewingChannels();
  QElapsedTimer clock;
  clock.start();
  const auto first = textFrom(channel, kPlain + QStringLiteral("first words"));
  ASSERT_TRUE(run(AppActionsUI::sendMessageOut(channel, first)).value.value_or(false));
  ASSERT_TRUE(waitReal([&] { return relay1.core().callCount(RelayMethod::SendMessage) >= 1; }));
  ASSERT_TRUE(waitReal([&] { return first->isSent; }));
  std::printf("first message at the relay after %lld ms\n",
              static_cast<long long>(clock.elapsed()));
  ASSERT_TRUE(waitReal([&] {
    const auto online = store.relayStateOnMap.value(relayDbid);
    return online && online->connState == RelayConnectionStatus::connected;
  }));

  // Shared and joined by the peer, whose relay on the same port is reused; the next message
  // reaches it.
  const WallClock wallClock(runtime);
  const QString code = shareWithSheet(channel);
  ASSERT_FALSE(code.isEmpty());

  ASSERT_TRUE(peerFetches(code));
  const qsizetype before = peer.host.receivedCount();
  ASSERT_TRUE(peerJoinsAndViews());

  const QString toPeer = kPlain + QStringLiteral("welcome, peer");
  ASSERT_TRUE(run(AppActionsUI::sendMessageOut(channel, textFrom(channel, toPeer)))
                  .value.value_or(false));
  EXPECT_TRUE(test::run(peer.host.waitFor(
      [&](const IsoEnvelope& r) {
        return r.is<UISendMsgCmd>() &&
               MsgDataUI::fromMap(r.as<UISendMsgCmd>().data.msgMap).msgData.content == toPeer;
      },
      60s, before)));
}

}  // namespace
}  // namespace tzm
