// The message-side handlers of a worker run in-process on a real data directory (no relays):
// reactions with their time limit, history pages, and the channel lifetime with its purge.
// A worker registers its record types with the process's database once: one test per process,
// as CTest runs them.
#include <gmock/gmock.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/stores/test_data_gen.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::run;
using test::waitUntil;

// Holds every reaction toggle until the gate opens.
class GatedReactions final : public MyStowbinReactions {
 public:
  QCoro::Task<std::shared_ptr<MsgDataReactions>> _loadReactions(qint64 channelDbid, QString boxName,
                                                                qint64 timestampMs) override {
    co_await gate;
    co_return co_await MyStowbinReactions::_loadReactions(channelDbid, boxName, timestampMs);
  }
  OneShot<bool> gate;
};

class HistoryHandlersTest : public ::testing::Test {
 protected:
  // Short for the held cases, yet long enough that nothing the worker finishes runs into them on a
  // loaded machine under the sanitizers.
  static constexpr auto kSendLimit = 2s;
  static constexpr auto kReactionLimit = 2s;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    CreateIsoParamsCmd params;
    params.dataDir = tmp.path() + "/data";
    params.sendPort = IsoSendPort([this](const IsoEnvelope& r) { sent.append(r); });
    worker =
        std::make_unique<ProcBgIso>(params, BgWorkerOptions{.testKeyFolder = tmp.path() + "/keys",
                                                            .sendMsgLimit = kSendLimit,
                                                            .reactionLimit = kReactionLimit});
    worker->startTask(worker->_init());
    ASSERT_TRUE(waitUntil([&] { return indexOf("IsoInitResult") >= 0; }));
    actions = &worker->appActions();

    MyStowbin& store = actions->store();
    auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank("pool"));
    pool = run(store.addRelayPool(pool));
    for (const char* name : {"chat", "slow"}) {
      auto blank = std::make_shared<ChannelData>(
          ChannelData::blank({.name = name, .relayPoolDbid = pool->dbid}));
      blank->me->uuid = myUuid();
      const auto channel = run(store.addChannel(blank));
      actions->connState->addChannel(std::make_shared<ChannelState>(channel));
      channels.append(channel);
    }
    // A channel as the wizard or a share package makes it: its own member has a uuid of its own.
    auto fresh = std::make_shared<ChannelData>(
        ChannelData::blank({.name = "fresh", .relayPoolDbid = pool->dbid}));
    const auto channel = run(store.addChannel(fresh));
    actions->connState->addChannel(std::make_shared<ChannelState>(channel));
    channels.append(channel);
  }
  void TearDown() override {
    CloseCmd close;
    close.id = 9999;
    worker->dispatch(IsoEnvelope::of(close));
    EXPECT_TRUE(waitUntil([&] { return indexOf("CloseResult") >= 0; }));
    worker.reset();
  }

  QString myUuid() const { return actions->store().appSettings->myself->user->uuid; }
  qsizetype indexOf(const QString& type, qsizetype from = 0) const {
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].type == type) return i;
    }
    return -1;
  }
  // What the command made the worker send, once its reply (by id) came.
  QList<IsoEnvelope> answer(IsoEnvelope command, const QString& replyType) {
    const qsizetype before = sent.size();
    worker->dispatch(command);
    const auto replied = [&] {
      for (qsizetype i = before; i < sent.size(); ++i) {
        if (sent[i].type == replyType && sent[i].id == command.id) return true;
      }
      return false;
    };
    EXPECT_TRUE(waitUntil(replied)) << qPrintable(replyType);
    // A MiscError follows its reply at once.
    return sent.mid(before);
  }
  // The records that answer a command (its id), in order; pushes carry id 0.
  static QStringList repliesIn(const QList<IsoEnvelope>& records) {
    QStringList out;
    for (const IsoEnvelope& r : records) {
      if (r.id != 0) out.append(r.type);
    }
    return out;
  }
  static qsizetype countOf(const QList<IsoEnvelope>& records, const QString& type) {
    return std::count_if(records.begin(), records.end(),
                         [&](const IsoEnvelope& r) { return r.type == type; });
  }
  static IsoEnvelope only(const QList<IsoEnvelope>& records, const QString& type) {
    for (const IsoEnvelope& r : records) {
      if (r.type == type) return r;
    }
    return {};
  }

  // A message of mine stored as the pipeline would: ciphertext under my next sending step.
  void storeOwnMessage(const std::shared_ptr<ChannelData>& channel, const QString& text,
                       QDateTime time, std::optional<QString> named = std::nullopt) {
    MsgData msg(text, MsgType::text, named.value_or(myUuid()), time);
    std::shared_ptr<ProcBgMsg> pipe = actions->procMsg;
    MyStowbin* store = &actions->store();
    run([](std::shared_ptr<ProcBgMsg> p, MyStowbin* s, qint64 dbid,
           OrderedVariantMap payload) -> QCoro::Task<> {
      const CryptoContextResult step = co_await p->_buildCryptoContext(dbid, true);
      const QByteArray enc = co_await p->crypto()->encrypt(payload, step.context);
      co_await s->ratchetStateManager->save(step.ratchetState);
      co_await s->msgBoxManager->storeMessage({.channelDbid = dbid,
                                               .data = enc,
                                               .senderCounter = step.senderCounter,
                                               .senderUuid = p->_myIdentifier()});
    }(pipe, store, channel->dbid, msg.toMap()));
  }

  QTemporaryDir tmp;
  QList<IsoEnvelope> sent;
  std::unique_ptr<ProcBgIso> worker;
  AppActionsBG* actions = nullptr;
  QList<std::shared_ptr<ChannelData>> channels;
  int nextId = 100;
};

TEST_F(HistoryHandlersTest, ReactionsAnswerTheirOutcomeWithinTheirLimit) {
  EXPECT_EQ(BgWorkerOptions().reactionLimit, 15s);
  const auto reaction = [&](qint64 channel) {
    SendReactionCmd cmd;
    cmd.id = ++nextId;
    cmd.channelDbid = channel;
    cmd.targetTimestamp = 1'700'000'000'123;
    cmd.emoji = "👍";
    cmd.user = myUuid();
    return IsoEnvelope::of(cmd);
  };

  // Toggled locally and queued.
  auto got = answer(reaction(channels[0]->dbid), "SendReactionResult");
  EXPECT_EQ(repliesIn(got), QStringList({"SendReactionResult"}));
  EXPECT_TRUE(only(got, "SendReactionResult").as<SendReactionResult>().success);
  QList<std::shared_ptr<MsgDataUI>> page{std::make_shared<MsgDataUI>(
      MsgData("x", MsgType::text, myUuid(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'123)))};
  run(actions->store().reactionsManager->populateMsgReactions(
      channels[0]->dbid, *channels[0]->reactionsBoxCuid, page));
  EXPECT_EQ(page[0]->reactions.value("👍"), QStringList({myUuid()}));

  // A reaction that fails is answered as failed, without a MiscError.
  got = answer(reaction(4242), "SendReactionResult");
  EXPECT_EQ(repliesIn(got), QStringList({"SendReactionResult"}));
  EXPECT_FALSE(only(got, "SendReactionResult").as<SendReactionResult>().success);

  // One that takes longer than the limit: failed reply, then the MiscError of the time-out; the
  // toggle still runs to its end.
  auto gated = std::make_unique<GatedReactions>();
  OneShot<bool> gate = gated->gate;
  std::unique_ptr<MyStowbinReactions> original =
      std::exchange(actions->store().reactionsManager, std::move(gated));
  const IsoEnvelope slow = reaction(channels[1]->dbid);
  got = answer(slow, "MiscError");
  EXPECT_EQ(repliesIn(got), QStringList({"SendReactionResult", "MiscError"}));
  EXPECT_FALSE(only(got, "SendReactionResult").as<SendReactionResult>().success);
  EXPECT_EQ(only(got, "MiscError").id, slow.id);
  EXPECT_EQ(only(got, "MiscError").as<MiscError>().error,
            "[SendReactionCmd] Reaction send timeout");
  gate.set(true);
  const auto toggled = [&] {
    QList<std::shared_ptr<MsgDataUI>> p{std::make_shared<MsgDataUI>(
        MsgData("x", MsgType::text, myUuid(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'123)))};
    run(actions->store().reactionsManager->populateMsgReactions(channels[1]->dbid,
                                                                *channels[1]->reactionsBoxCuid, p));
    return !p[0]->reactions.isEmpty();
  };
  EXPECT_TRUE(waitUntil(toggled));
  actions->store().reactionsManager = std::move(original);
}

// The pipeline holds the message past the limit: the composer gets its failed, not-queued answer
// without a MiscError, and the message is still stored once the pipeline takes it.
TEST_F(HistoryHandlersTest, ASendPastItsLimitIsAnsweredAsNotSentAndStillGoesOn) {
  EXPECT_EQ(BgWorkerOptions().sendMsgLimit, 30s);
  const auto chat = channels[0];
  SendMsgCmd cmd;
  cmd.id = ++nextId;
  cmd.data = SendMsgData::fromObject(chat->dbid, MsgData("late", MsgType::text, myUuid()));

  // As while a pass of the loop is under way: the job waits in the out queue.
  actions->procMsg->isRunning = true;
  const auto got = answer(IsoEnvelope::of(cmd), "SendMsgResult");
  EXPECT_EQ(repliesIn(got), QStringList({"SendMsgResult"}));
  EXPECT_EQ(only(got, "SendMsgResult").payload,
            (QVariantMap{{"success", false}, {"localSerial", QVariant()}, {"queued", false}}));
  const QString timeout =
      QStringLiteral("[PBGi] sendMessageFromUI timeout for cmd.id=%1").arg(cmd.id);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const IsoEnvelope& r) {
    return r.is<BgLogMessage>() && r.as<BgLogMessage>().line.endsWith(timeout);
  }));

  actions->procMsg->isRunning = false;
  actions->procMsg->procMsgOutRetry({});  // a new pass takes the waiting job
  EXPECT_TRUE(
      waitUntil([&] { return !run(actions->store().getChannelRecentMsgs(chat->dbid)).isEmpty(); }));
}

TEST_F(HistoryHandlersTest, HistoryPagesNewestThenOlder) {
  const auto chat = channels[0];
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 1; i <= 25; ++i) storeOwnMessage(chat, QString::number(i), now.addSecs(i));

  const auto contents = [](const QList<QVariantMap>& maps) {
    QStringList out;
    for (const QVariantMap& m : maps) {
      const MsgDataUI ui = MsgDataUI::fromMap(m);
      EXPECT_TRUE(ui.me);
      out.append(ui.msgData.content);
    }
    return out;
  };
  GetRecentMessagesCmd recent;
  recent.id = ++nextId;
  recent.channelDbid = chat->dbid;
  auto got = answer(IsoEnvelope::of(recent), "GetRecentMessagesResult");
  QStringList expected;
  for (int i = 25; i >= 6; --i) expected.append(QString::number(i));
  EXPECT_EQ(contents(only(got, "GetRecentMessagesResult").as<GetRecentMessagesResult>().msgMaps),
            expected);

  GetPrevMessagesCmd prev;
  prev.id = ++nextId;
  prev.channelDbid = chat->dbid;
  prev.limit = 10;
  got = answer(IsoEnvelope::of(prev), "GetPrevMessagesResult");
  EXPECT_EQ(contents(only(got, "GetPrevMessagesResult").as<GetPrevMessagesResult>().msgMaps),
            QStringList({"5", "4", "3", "2", "1"}));

  // A channel that is not there: an empty page, no MiscError.
  recent.id = ++nextId;
  recent.channelDbid = 4242;
  got = answer(IsoEnvelope::of(recent), "GetRecentMessagesResult");
  EXPECT_EQ(repliesIn(got), QStringList({"GetRecentMessagesResult"}));
  EXPECT_TRUE(only(got, "GetRecentMessagesResult").as<GetRecentMessagesResult>().msgMaps.isEmpty());
}

// Own messages name the own identity (what the worker makes) or the channel's own member (what
// the person writes); read back from history both are own, also where the two differ.
TEST_F(HistoryHandlersTest, OwnMessagesReadBackAsOwnWhateverOwnIdentityTheyName) {
  const auto fresh = channels[2];
  ASSERT_NE(fresh->me->uuid, myUuid());
  const QDateTime now = QDateTime::currentDateTime();
  storeOwnMessage(fresh, "by identity", now.addSecs(1));
  storeOwnMessage(fresh, "by member", now.addSecs(2), fresh->me->uuid);
  storeOwnMessage(fresh, "by another", now.addSecs(3), QStringLiteral("someone-else"));

  GetRecentMessagesCmd recent;
  recent.id = ++nextId;
  recent.channelDbid = fresh->dbid;
  const auto got = answer(IsoEnvelope::of(recent), "GetRecentMessagesResult");
  QMap<QString, bool> own;
  for (const QVariantMap& m :
       only(got, "GetRecentMessagesResult").as<GetRecentMessagesResult>().msgMaps) {
    const MsgDataUI ui = MsgDataUI::fromMap(m);
    own.insert(ui.msgData.content, ui.me);
  }
  EXPECT_EQ(own, (QMap<QString, bool>{
                     {"by identity", true}, {"by member", true}, {"by another", false}}));
}

TEST_F(HistoryHandlersTest, ALifetimeIsStoredAndPurgesByIt) {
  const auto chat = channels[0];
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 0; i < 3; ++i) storeOwnMessage(chat, "old", now.addDays(-3));
  for (int i = 0; i < 2; ++i) storeOwnMessage(chat, "new", now);

  const auto lifecycle = [&](qint64 channel, std::optional<qint64> days) {
    UpdateChannelLifecycleCmd cmd;
    cmd.id = ++nextId;
    cmd.channelDbid = channel;
    cmd.selectedDays = days;
    return answer(IsoEnvelope::of(cmd), "UpdateChannelLifecycleResult");
  };
  const auto result = [&](const QList<IsoEnvelope>& got) {
    const auto r = only(got, "UpdateChannelLifecycleResult").as<UpdateChannelLifecycleResult>();
    return std::pair(r.success, r.deletedCount);
  };

  // Not loaded: (false, 0), nothing else.
  auto got = lifecycle(4242, 1);
  EXPECT_EQ(repliesIn(got), QStringList({"UpdateChannelLifecycleResult"}));
  EXPECT_EQ(result(got), std::pair(false, qint64(0)));

  // No lifetime: stored, nothing purged.
  got = lifecycle(chat->dbid, std::nullopt);
  EXPECT_EQ(result(got), std::pair(true, qint64(0)));
  EXPECT_FALSE(chat->msgLifecycleDays);
  EXPECT_EQ(run(actions->purgeExpiredMessages(chat->dbid)), 0);

  // One day: the three old messages go, and the UI is told once to reload the channel.
  got = lifecycle(chat->dbid, 1);
  EXPECT_EQ(repliesIn(got), QStringList({"UpdateChannelLifecycleResult"}));
  EXPECT_EQ(countOf(got, "UIClearChannelMessagesCmd"), 1);
  EXPECT_EQ(only(got, "UIClearChannelMessagesCmd").as<UIClearChannelMessagesCmd>().channelDbid,
            chat->dbid);
  EXPECT_EQ(result(got), std::pair(true, qint64(3)));
  EXPECT_EQ(chat->msgLifecycleDays, 1);
  EXPECT_EQ(run(actions->store().getChannelRecentMsgs(chat->dbid)).size(), 2);

  // Nothing left to purge: no push.
  got = lifecycle(chat->dbid, 1);
  EXPECT_EQ(countOf(got, "UIClearChannelMessagesCmd"), 0);
  EXPECT_EQ(result(got), std::pair(true, qint64(0)));

  EXPECT_EQ(run(actions->purgeExpiredMessages(4242)), -1);
  run(actions->purgeAllExpiredMessages());  // every channel with a lifetime; never fails
}

// Shorter and shorter lifetimes over the lifecycle test points, each cut-off days away from any
// point whatever the time of day.
TEST_F(HistoryHandlersTest, LifetimesOverTheLifecycleTestPoints) {
  const auto chat = channels[0];
  // In their order, about as they would have arrived.
  for (const LifecycleTestPoint& point : TestDataGen::msgLifecycleTestPoints()) {
    storeOwnMessage(chat, point.label, point.date.value_or(QDateTime::currentDateTime()));
  }
  const struct {
    qint64 days;
    qint64 deleted;
  } steps[] = {
      {365, 1},   // the boundary, a day beyond the year
      {300, 6},   // the bands of 330 and 300 days
      {100, 20},  // the 95-day point stays
      {20, 8},    // down to the 25-day point
      {10, 1},    // the 15-day point
      {3, 4},     // the 5-day point and the week-old ones
      {3, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.days);
    UpdateChannelLifecycleCmd cmd;
    cmd.id = ++nextId;
    cmd.channelDbid = chat->dbid;
    cmd.selectedDays = step.days;
    const auto got = answer(IsoEnvelope::of(cmd), "UpdateChannelLifecycleResult");
    EXPECT_EQ(
        only(got, "UpdateChannelLifecycleResult").as<UpdateChannelLifecycleResult>().deletedCount,
        step.deleted);
  }
  GetRecentMessagesCmd recent;
  recent.id = ++nextId;
  recent.channelDbid = chat->dbid;
  const auto got = answer(IsoEnvelope::of(recent), "GetRecentMessagesResult");
  QStringList left;
  for (const QVariantMap& m :
       only(got, "GetRecentMessagesResult").as<GetRecentMessagesResult>().msgMaps) {
    left.append(MsgDataUI::fromMap(m).msgData.content);
  }
  EXPECT_EQ(left, QStringList({"Today evening", "Today afternoon", "Today morning", "Yesterday PM",
                               "Yesterday AM", "Day 3 afternoon", "Day 3 morning"}));
}

}  // namespace
}  // namespace tzm
