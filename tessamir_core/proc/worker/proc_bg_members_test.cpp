// Channel members and the member-side special kinds in an in-process worker on a real data
// directory (no relays): the member list as aliases arrive, the local display alias through its
// command, and how test bursts and reactions are read.
// A worker registers its record types with the process's database once: one test per process,
// as CTest runs them.
#include <gmock/gmock.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::run;
using test::waitUntil;

// Runs a whole worker on a temporary data directory and feeds it members, aliases, test bursts and
// reactions as if peers had sent them. SetUp() waits for the start-up, then stores a relay pool
// and a channel and hands the channel to the connection state; TearDown() closes the worker
// through its own command. addUpdate() calls the member operation directly, setDisplayAlias() goes
// through the command loop, and receive() gives one message to the special-kind handler. Results
// are read from the live channel, from the stored records and from the sent list, which also
// carries the worker's log lines.
class MembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    CreateIsoParamsCmd params;
    params.dataDir = tmp.path() + "/data";
    params.sendPort = IsoSendPort([this](const IsoEnvelope& r) { sent.append(r); });
    worker =
        std::make_unique<ProcBgIso>(params, BgWorkerOptions{.testKeyFolder = tmp.path() + "/keys"});
    worker->startTask(worker->_init());
    ASSERT_TRUE(waitUntil([&] { return indexOf("IsoInitResult") >= 0; }));
    // The actions object is there once IsoInitResult has been sent. This is a plain pointer, not
    // to be used after TearDown() has reset the worker.
    actions = &worker->appActions();

    auto pool = run(actions->store().addRelayPool(
        std::make_shared<RelayPoolData>(RelayPoolData::blank("pool"))));
    auto blank = std::make_shared<ChannelData>(
        ChannelData::blank({.name = "chat\nroom", .relayPoolDbid = pool->dbid}));
    // The channel's own member gets the uuid from the app settings, so that the worker recognises
    // it as itself; the tests of the own uuid and of the answers' sender rest on this.
    blank->me->uuid = myUuid();
    blank->me->alias = "me";
    channel = std::make_shared<ChannelState>(run(actions->store().addChannel(blank)));
    actions->connState->addChannel(channel);
  }
  void TearDown() override {
    CloseCmd close;
    close.id = 9999;
    worker->dispatch(IsoEnvelope::of(close));
    // Waits for the close to finish before the worker is destroyed. The reply is looked up by type
    // because it comes back with id 0, not with 9999.
    EXPECT_TRUE(waitUntil([&] { return indexOf("CloseResult") >= 0; }));
    worker.reset();
  }

  QString myUuid() const { return actions->store().appSettings->myself->user->uuid; }
  // The live object the worker changes, not a copy from the box; the tests compare it with
  // storedChannel() to see that a change was also written.
  ChannelData& data() const { return *channel->channelData; }
  MyStowbin& store() const { return actions->store(); }
  // Gives -1 when there is no such record. Passing the size of sent taken before a step limits the
  // search to what that step sent.
  qsizetype indexOf(const QString& type, qsizetype from = 0) const {
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].type == type) return i;
    }
    return -1;
  }
  // No logger is replaced here: the worker's log lines arrive as BgLogMessage records between the
  // others, so the same starting index works for them.
  bool logged(const QString& text, qsizetype from = 0) const {
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].is<BgLogMessage>() && sent[i].as<BgLogMessage>().line.contains(text)) {
        return true;
      }
    }
    return false;
  }

  UpdateSomebodyResult addUpdate(const QString& uuid, const QString& alias) {
    return run(actions->addUpdateSomebodyToChannel(channel, uuid, alias));
  }
  void fillInline(int count) {
    // count is the total to reach, not the number to add. On an empty channel fillInline(19) adds
    // inline-0 to inline-18; with members already there, the numbering starts at their count.
    for (int i = data().others.size(); i < count; ++i) {
      ASSERT_EQ(addUpdate(QStringLiteral("inline-%1").arg(i), QStringLiteral("m%1").arg(i)),
                UpdateSomebodyResult::newAlias);
    }
  }
  // The channel as its box holds it now.
  std::shared_ptr<ChannelData> storedChannel() const {
    // qint64 and std::int64_t may be different types of the same width, so the cast names the
    // key's type outright.
    return store().channelBox->get(stowbin::Key(static_cast<std::int64_t>(data().dbid)));
  }
  std::shared_ptr<SomebodyData> storedMember(qint64 dbid) const {
    return store().somebodyBox->get(stowbin::Key(static_cast<std::int64_t>(dbid)));
  }
  bool setDisplayAlias(qint64 channelDbid, const QString& uuid, const QString& alias) {
    SetDisplayAliasCmd cmd;
    cmd.id = ++nextId;
    cmd.channelDbid = channelDbid;
    cmd.uuid = uuid;
    cmd.alias = alias;
    // Taken before the dispatch, so that the result of an earlier call is not read as the answer
    // to this one.
    const qsizetype before = sent.size();
    worker->dispatch(IsoEnvelope::of(cmd));
    EXPECT_TRUE(waitUntil([&] { return indexOf("SetDisplayAliasResult", before) >= 0; }));
    return sent[indexOf("SetDisplayAliasResult", before)].as<SetDisplayAliasResult>().success;
  }

  // One received message of the kind through the special-kind handler, the pipeline's loop held
  // so what it queues stays in the out queue.
  struct Handled {
    MsgXtraProcessResult result;
    QList<OutMsgData> queued;
  };
  Handled receive(MsgType type, const QString& content, std::optional<QString> content2,
                  const QString& sender = QStringLiteral("peer-1")) {
    ProcBgMsg& pipe = *actions->procMsg;
    const bool wasRunning = std::exchange(pipe.isRunning, true);
    InMsgData job;
    job.channelState = channel;
    // The relay user the message is said to come from; an answer meant for the sender alone has to
    // carry this number.
    job.fromRelayUserId = 77;
    MsgData msg(content, type, sender, QDateTime::currentDateTime());
    msg.content2 = std::move(content2);
    ProcBgMsgXtra xtra(pipe);
    Handled out{run(xtra.processExtraMessageTypes(std::move(job), std::move(msg))), {}};
    // The queue is emptied after the move, so the next call starts from nothing and the pipeline's
    // loop finds nothing to send once the flag is back.
    for (OutMsgData& queued : pipe.outMsgQue) out.queued.append(std::move(queued));
    pipe.outMsgQue.clear();
    pipe.isRunning = wasRunning;
    return out;
  }

  QTemporaryDir tmp;
  QList<IsoEnvelope> sent;
  std::unique_ptr<ProcBgIso> worker;
  AppActionsBG* actions = nullptr;
  std::shared_ptr<ChannelState> channel;
  int nextId = 100;
};

TEST_F(MembersTest, MembersAreKeptInlineUpToTwentyThenAsRecordsOfTheirOwn) {
  // The own uuid is never a member.
  EXPECT_EQ(addUpdate(myUuid(), "someone else"), UpdateSomebodyResult::updated);
  // The call reports "updated", yet the alias it was given is not taken: no member appears and the
  // own alias stays "me".
  EXPECT_THAT(data().others, ::testing::IsEmpty());
  EXPECT_EQ(data().me->alias, "me");

  // The 20th member is inline, in the stored channel too.
  fillInline(19);
  EXPECT_EQ(addUpdate("twentieth", "t20"), UpdateSomebodyResult::newAlias);
  // Nineteen from fillInline() and this one make twenty, the last that fits inline; the list of
  // separate dbids is still empty.
  ASSERT_EQ(data().others.size(), 20);
  EXPECT_EQ(data().others.last()->uuid, "twentieth");
  EXPECT_THAT(data().othersDbIdList, ::testing::IsEmpty());
  EXPECT_EQ(storedChannel()->others.size(), 20);

  // The 21st is a record of its own; the channel keeps its dbid.
  EXPECT_EQ(addUpdate("twenty-first", "t21"), UpdateSomebodyResult::newAlias);
  EXPECT_EQ(data().others.size(), 20);
  ASSERT_EQ(data().othersDbIdList.size(), 1);
  const qint64 kept = data().othersDbIdList[0];
  EXPECT_GE(kept, 0);
  ASSERT_TRUE(storedMember(kept));
  EXPECT_EQ(storedMember(kept)->uuid, "twenty-first");
  EXPECT_EQ(storedMember(kept)->alias, "t21");
  EXPECT_EQ(storedChannel()->othersDbIdList, QList<qint64>{kept});

  // A new alias of a member kept apart changes its record, not the channel.
  const QString channelBefore = storedChannel()->toString();
  const auto othersBefore = data().others;
  EXPECT_EQ(addUpdate("twenty-first", "renamed"), UpdateSomebodyResult::updated);
  EXPECT_EQ(storedMember(kept)->alias, "renamed");
  // A member kept apart is held twice, in the box and in the map in memory, and a rename has to
  // reach both.
  EXPECT_EQ(store().somebodyDataMap->value(kept)->alias, "renamed");
  EXPECT_EQ(data().othersDbIdList, QList<qint64>{kept});
  EXPECT_EQ(data().others, othersBefore);
  // Comparing the text of the whole stored channel shows that the rename left its other fields
  // alone too.
  EXPECT_EQ(storedChannel()->toString(), channelBefore);

  // An inline member's new alias is stored with the channel.
  EXPECT_EQ(addUpdate("twentieth", "twenty"), UpdateSomebodyResult::updated);
  EXPECT_EQ(storedChannel()->getSomebodyByUuid("twentieth")->alias, "twenty");
  EXPECT_EQ(data().others.size(), 20);

  // A member that cannot be stored is reported as a failure, and the channel stays as it was.
  store().somebodyDataMap.reset();
  // With twenty inline, this member needs a record of its own, which cannot be made without the
  // map. The step comes last because the map is not put back.
  EXPECT_EQ(addUpdate("lost", "l"), UpdateSomebodyResult::error);
  EXPECT_EQ(data().othersDbIdList, QList<qint64>{kept});
}

TEST_F(MembersTest, DisplayAliasIsSetOnTheMemberWhereverItIsKept) {
  fillInline(20);
  ASSERT_EQ(addUpdate("kept", "k"), UpdateSomebodyResult::newAlias);
  const qint64 kept = data().othersDbIdList.value(0, -1);

  struct Row {
    qint64 channelDbid;
    QString uuid;
    bool found;
  };
  const qint64 dbid = data().dbid;
  // An inline member, one kept apart, an unknown uuid, and a known uuid under a channel dbid that
  // does not exist: a uuid counts only within the channel named by the command.
  for (const Row& row : {Row{dbid, "inline-3", true}, Row{dbid, "kept", true},
                         Row{dbid, "stranger", false}, Row{dbid + 40, "inline-3", false}}) {
    SCOPED_TRACE(row.uuid.toStdString());
    EXPECT_EQ(setDisplayAlias(row.channelDbid, row.uuid, "Local"), row.found);
  }
  EXPECT_EQ(data().getSomebodyByUuid("inline-3")->alias2, "Local");
  // alias2 holds the local name beside the announced one, so "m3" from fillInline() must still be
  // there.
  EXPECT_EQ(data().getSomebodyByUuid("inline-3")->alias, "m3");
  EXPECT_EQ(storedChannel()->getSomebodyByUuid("inline-3")->alias2, "Local");
  EXPECT_EQ(storedMember(kept)->alias2, "Local");
  EXPECT_EQ(store().somebodyDataMap->value(kept)->alias2, "Local");
  // Local only: nothing was pushed or queued.
  EXPECT_EQ(indexOf("UISomebodyAliasUpdateCmd"), -1);
}

TEST_F(MembersTest, AnAliasFromANewMemberIsAnsweredWithTheOwnAliasAndClock) {
  data().maxSeenClock = 20;
  struct Row {
    const char* sender;
    std::optional<QString> ownAlias;
    bool answered;
  };
  // The order matters: the first row makes peer-1 a member, so the second finds it known. In the
  // third the sender is new, but there is no own alias to answer with.
  const Row rows[] = {
      {"peer-1", "me", true},
      {"peer-1", "me", false},  // known by now
      {"peer-2", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sender);
    data().me->alias = row.ownAlias;
    const qsizetype before = sent.size();
    const Handled got = receive(MsgType::alias, "new name", "old name", row.sender);
    EXPECT_EQ(got.result, MsgXtraProcessResult::send_ui);
    EXPECT_EQ(data().getSomebodyByUuid(row.sender)->alias, "new name");
    const qsizetype at = indexOf("UISomebodyAliasUpdateCmd", before);
    ASSERT_GE(at, 0);
    const auto push = sent[at].as<UISomebodyAliasUpdateCmd>();
    EXPECT_EQ(push.uuid, row.sender);
    EXPECT_EQ(push.newAlias, "new name");
    EXPECT_FALSE(push.aliasResponse);

    // The push to the UI comes in all three rows; only the answer to the peer depends on the
    // sender being new and on an own alias.
    ASSERT_EQ(got.queued.size(), row.answered ? 1 : 0);
    if (!row.answered) continue;
    const OutMsgData& answer = got.queued[0];
    EXPECT_EQ(answer.channelDbid, data().dbid);
    EXPECT_EQ(answer.toRelayUserId, 77);  // the sender alone
    EXPECT_EQ(answer.msgOptions, MsgOptions::noNotify);
    EXPECT_EQ(answer.msgData.type, MsgType::alias_response);
    EXPECT_EQ(answer.msgData.content, "me");
    // The own clock travels as text in content2, the field from which the next test has an
    // alias_response raise the receiver's clock.
    EXPECT_EQ(answer.msgData.content2, "20");
    EXPECT_EQ(answer.msgData.userUuid, myUuid());
  }
}

TEST_F(MembersTest, AliasResponseAddsItsSenderAndRaisesTheClockOnlyForward) {
  data().maxSeenClock = 20;
  struct Row {
    const char* sender;
    std::optional<QString> clock;
    qint64 expectedClock;
    bool pushed;  // a new member is announced; a known one only logged
  };
  // The rows build on each other, starting from 20: 17 is lower and changes nothing, 25 raises the
  // clock, and the unreadable, absent and negative values leave it at 25. The sender is added in
  // those cases as well.
  const Row rows[] = {
      {"peer-1", "17", 20, true},
      {"peer-1", "25", 25, false},
      {"peer-2", "soon", 25, true},
      {"peer-3", std::nullopt, 25, true},
      {"peer-4", "-5", 25, true},
      // Far beyond any real clock: capped, so the next own clock cannot overflow.
      {"peer-5", "9223372036854775807", ProcBgMsg::kMaxLogicalClock, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clock.value_or("none").toStdString());
    const qsizetype before = sent.size();
    const Handled got = receive(MsgType::alias_response, QStringLiteral("alias of ") + row.sender,
                                row.clock, row.sender);
    EXPECT_EQ(got.result, MsgXtraProcessResult::remove_message);
    EXPECT_THAT(got.queued, ::testing::IsEmpty());
    // Checked for the known sender too: the second row pushes nothing to the UI, yet its 25 is
    // taken and stored.
    EXPECT_EQ(data().maxSeenClock, row.expectedClock);
    EXPECT_EQ(storedChannel()->maxSeenClock, row.expectedClock);
    const qsizetype at = indexOf("UISomebodyAliasUpdateCmd", before);
    ASSERT_EQ(at >= 0, row.pushed);
    if (row.pushed) {
      const auto push = sent[at].as<UISomebodyAliasUpdateCmd>();
      EXPECT_EQ(push.channelDbid, data().dbid);
      EXPECT_EQ(push.uuid, row.sender);
      EXPECT_EQ(push.newAlias, QStringLiteral("alias of ") + row.sender);
      EXPECT_TRUE(push.aliasResponse);
    } else {
      EXPECT_TRUE(logged("somebody already exists for uuid: peer-1", before));
    }
    EXPECT_EQ(data().getSomebodyByUuid(row.sender)->alias,
              QStringLiteral("alias of ") + row.sender);
  }
}

TEST_F(MembersTest, TestBurstIsEchoedInDeveloperModeOnly) {
  struct Row {
    const char* content;
    std::optional<QString> echo;  // in developer mode
    const char* log;
  };
  // What follows the number after a further underscore is dropped, so the second row also gives
  // ACK_42. An ACK is logged and not echoed; otherwise two workers could go on answering each
  // other.
  const Row rows[] = {
      {"TEST_SEQ_42", "ACK_42", "[BURST] Echoed test burst message seq: 42"},
      {"TEST_SEQ_42_x", "ACK_42", "[BURST] Echoed test burst message seq: 42"},
      {"TEST_SEQ", std::nullopt, "[BURST] Invalid test burst message format: TEST_SEQ"},
      {"PING", std::nullopt, "[BURST] Invalid test burst message format: PING"},
      {"ACK_42", std::nullopt, "[BURST] Received ACK response: ACK_42"},
  };
  for (const bool developer : {true, false}) {
    store().appSettings->isDeveloperMode = developer;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.content) + (developer ? " developer" : " normal"));
      const qsizetype before = sent.size();
      const Handled got = receive(MsgType::testBurstMsg, row.content, std::nullopt);
      EXPECT_EQ(got.result, MsgXtraProcessResult::remove_message);
      // Developer mode matters just for a well-formed request. Malformed texts and ACKs are logged
      // alike in both modes, so those rows fall through to the common checks.
      if (!developer && row.echo) {
        EXPECT_THAT(got.queued, ::testing::IsEmpty());
        EXPECT_TRUE(logged("[BURST] Test burst ignored outside developer mode", before));
        continue;
      }
      EXPECT_TRUE(logged(row.log, before));
      ASSERT_EQ(got.queued.size(), row.echo ? 1 : 0);
      if (!row.echo) continue;
      const OutMsgData& echo = got.queued[0];
      EXPECT_EQ(echo.channelDbid, data().dbid);
      // Not the 77 of the incoming message: unlike the alias answer, the echo is not addressed to
      // the sender alone.
      EXPECT_EQ(echo.toRelayUserId, -1);
      EXPECT_EQ(echo.msgOptions, MsgOptions::none);
      EXPECT_EQ(echo.msgData.type, MsgType::testBurstMsg);
      EXPECT_EQ(echo.msgData.content, *row.echo);
      EXPECT_EQ(echo.msgData.userUuid, myUuid());
    }
  }
}

TEST_F(MembersTest, ReactionsToggleAndBadTargetsAreDropped) {
  constexpr qint64 kTarget = 1'700'000'000'123;
  const auto reactorsOf = [&](const QString& emoji) {
    // A reaction names its target by the message's time in milliseconds, so a made-up message with
    // that time is enough to have the stored reactions filled in and to read who reacted.
    QList<std::shared_ptr<MsgDataUI>> page{std::make_shared<MsgDataUI>(
        MsgData("x", MsgType::text, myUuid(), QDateTime::fromMSecsSinceEpoch(kTarget)))};
    run(store().reactionsManager->populateMsgReactions(data().dbid, *data().reactionsBoxCuid,
                                                       page));
    return page[0]->reactions.value(emoji);
  };
  const auto lastReactionPush = [&](qsizetype from) {
    const qsizetype at = indexOf("UIChannelReactionCmd", from);
    return at < 0 ? std::optional<UIChannelReactionCmd>() : sent[at].as<UIChannelReactionCmd>();
  };

  // The same member twice: added, then withdrawn.
  for (const bool added : {true, false}) {
    const qsizetype before = sent.size();
    // Both rounds send the same message and get the same result; the added flag of the push and
    // the stored list tell adding from withdrawing.
    EXPECT_EQ(receive(MsgType::reaction, "👍", QString::number(kTarget)).result,
              MsgXtraProcessResult::remove_message_send_ui);
    const auto push = lastReactionPush(before);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->channel, data().dbid);
    EXPECT_EQ(push->target, kTarget);
    EXPECT_EQ(push->emoji, "👍");
    EXPECT_EQ(push->user, "peer-1");
    EXPECT_EQ(push->added, added);
    EXPECT_EQ(reactorsOf("👍"), added ? QStringList{"peer-1"} : QStringList{});
  }

  // A target that is missing or not an integer: dropped, nothing stored or pushed.
  for (const std::optional<QString>& target :
       {std::optional<QString>(), std::optional<QString>("soon"), std::optional<QString>("")}) {
    const qsizetype before = sent.size();
    EXPECT_EQ(receive(MsgType::reaction, "🔥", target).result, MsgXtraProcessResult::remove_message);
    EXPECT_FALSE(lastReactionPush(before));
    // "soon" and the empty text are logged as null, just like a missing target: the line shows the
    // parsed value, not what the peer sent.
    EXPECT_TRUE(logged("[REACT] Invalid reaction message format: targetTimestamp=null", before));
  }
  EXPECT_THAT(reactorsOf("🔥"), ::testing::IsEmpty());
}

// A member's alias lives in the channel record, which nearly every message writes again: what a
// peer announces is kept, and shown, cut to 256 code units, never inside a character.
TEST_F(MembersTest, AnnouncedAliasesAreKeptCutToTheirBound) {
  const QString face = QString::fromUtf8("\U0001F600");  // two code units
  struct Row {
    const char* sender;
    MsgType type;
    QString alias;
    QString kept;
  };
  // In "split" the face takes units 256 and 257, so a cut at 256 would halve it; the whole
  // character goes and 255 units stay. In "whole" 254 + 2 is exactly 256 and nothing is cut. The
  // last row takes the alias_response path, with 300 cut to 256.
  const Row rows[] = {
      {"long", MsgType::alias, QString(100'000, QLatin1Char('x')), QString(256, QLatin1Char('x'))},
      {"split", MsgType::alias, QString(255, QLatin1Char('y')) + face + "z",
       QString(255, QLatin1Char('y'))},
      {"whole", MsgType::alias, QString(254, QLatin1Char('w')) + face,
       QString(254, QLatin1Char('w')) + face},
      {"answer", MsgType::alias_response, QString(300, QLatin1Char('r')),
       QString(256, QLatin1Char('r'))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sender);
    const qsizetype before = sent.size();
    receive(row.type, row.alias, std::nullopt, row.sender);
    ASSERT_TRUE(data().getSomebodyByUuid(row.sender));
    EXPECT_EQ(data().getSomebodyByUuid(row.sender)->alias, row.kept);
    EXPECT_EQ(storedChannel()->getSomebodyByUuid(row.sender)->alias, row.kept);
    const qsizetype at = indexOf("UISomebodyAliasUpdateCmd", before);
    // The senders differ from row to row because an alias_response from a known member would push
    // nothing.
    ASSERT_GE(at, 0);
    EXPECT_EQ(sent[at].as<UISomebodyAliasUpdateCmd>().newAlias, row.kept);
  }
}

TEST_F(MembersTest, PeerTextsCannotStartLogLinesOfTheirOwn) {
  // Outside developer mode a well-formed burst is ignored, and the line that quotes its sequence
  // would not be tried.
  store().appSettings->isDeveloperMode = true;
  const QString forged = QStringLiteral("x\n[FATAL] forged");
  const qsizetype before = sent.size();
  // The forged text stands in for alias, old alias, sender, emoji and burst content in turn, so
  // that the different log lines quoting a peer are written.
  receive(MsgType::alias, forged, forged, forged);
  receive(MsgType::alias_response, forged, forged, forged + "2");
  receive(MsgType::reaction, forged, "1700000000000", forged);
  receive(MsgType::testBurstMsg, "TEST_SEQ_" + forged, std::nullopt, forged);
  receive(MsgType::testBurstMsg, forged, std::nullopt, forged);
  // Fills up the inline places, so that the next member is stored as a record of its own and that
  // path is tried with the forged alias too.
  fillInline(20);
  EXPECT_EQ(addUpdate("kept", forged), UpdateSomebodyResult::newAlias);
  // No member has this uuid, so the call fails, and what it logs is checked with the rest.
  EXPECT_FALSE(run(actions->setDisplayAlias(data().dbid, forged + "3", forged)));

  qsizetype escaped = 0;
  for (qsizetype i = before; i < sent.size(); ++i) {
    if (!sent[i].is<BgLogMessage>()) continue;
    const QString line = sent[i].as<BgLogMessage>().line;
    EXPECT_FALSE(line.contains("\n[FATAL] forged")) << line.toStdString();
    if (line.contains("forged")) ++escaped;
  }
  // Without this the test would also pass if the forged text had reached no log line at all.
  EXPECT_GT(escaped, 0);
}

}  // namespace
}  // namespace tzm
