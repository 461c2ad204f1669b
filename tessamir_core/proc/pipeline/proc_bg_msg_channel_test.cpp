// The pipeline's side of a channel's end: an outgoing job's own "sent or given up" completion
// (what a notice before a deletion is awaited by), the pipeline forgetting a deleted channel,
// and who may send a destructive notice.
#include <QElapsedTimer>

#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"

namespace tzm {
namespace {

using namespace pipeline_test;
using namespace std::chrono_literals;

NoticeSent awaitSent(const OneShot<bool>& sent, std::chrono::milliseconds limit) {
  return run(awaitNoticeSent(sent, limit));
}

class ChannelEndPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(m.start());
    ASSERT_TRUE(m.pipe);
    other = m.ensureChannel(kChannel2Uuid, QStringLiteral("other"));
  }

  // A job with its own completion (and a completer when `waits`).
  OutMsgData notice(const std::shared_ptr<ChannelData>& to, bool waits = false) {
    OutMsgData job = m.textJob(QStringLiteral("notice"), waits, to);
    job.sent = OneShot<bool>();
    return job;
  }
  qsizetype sentTo(qint64 channelDbid) const {
    return std::count_if(m.net.sent.begin(), m.net.sent.end(),
                         [&](const RelayMsgData& s) { return s.channelDbid == channelDbid; });
  }

  Member m;
  std::shared_ptr<ChannelData> other;
};

TEST_F(ChannelEndPipelineTest, TheSentCompletionTellsTakenFromGivenUp) {
  struct Case {
    const char* name;
    bool takes;
    bool throws;
    NoticeSent expected;
  };
  const Case cases[] = {
      {"a relay took it", true, false, NoticeSent::sent},
      {"no relay took it (cached for later)", false, false, NoticeSent::givenUp},
      {"the send failed", true, true, NoticeSent::givenUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.net.takes = c.takes;
    m.net.throws = c.throws;
    const OutMsgData job = notice(m.channel);
    m.pipe->procMsgOut(job);
    EXPECT_EQ(awaitSent(*job.sent, 20s), c.expected);
    ASSERT_TRUE(waitUntil([&] { return !m.pipe->isRunning; }));
  }
}

TEST_F(ChannelEndPipelineTest, ASendThatHangsIsGivenUpAfterFiveSeconds) {
  OneShot<bool> gate;
  m.net.gate = gate;
  const OutMsgData job = notice(m.channel);
  m.pipe->procMsgOut(job);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(run(awaitNoticeSent(*job.sent)), NoticeSent::timedOut);
  EXPECT_GE(clock.elapsed(), 4'900);
  EXPECT_LT(clock.elapsed(), 15'000);
  EXPECT_FALSE(job.sent->isSet());
  // The job itself goes on: once the relay answers, it is sent.
  gate.set(true);
  EXPECT_EQ(valueOf(*job.sent), std::optional<bool>(true));
}

TEST_F(ChannelEndPipelineTest, AParkedJobIsRepliedAtOnceButSentOnlyWhenTheSyncEnds) {
  m.net.routes.insert(m.channel->dbid, {kRelay1});
  m.pipe->preActivateSyncGuard(kRelay1);
  const OutMsgData job = notice(m.channel, true);
  m.pipe->procMsgOut(job);
  EXPECT_EQ(valueOf(*job.completer), std::optional(OutMsgProcessResult::parked()));
  EXPECT_EQ(awaitSent(*job.sent, 200ms), NoticeSent::timedOut) << "parked is not sent";

  m.pipe->procMsgOutTotalCount(kRelay1, 0);
  EXPECT_EQ(awaitSent(*job.sent, 20s), NoticeSent::sent);
  EXPECT_EQ(sentTo(m.channel->dbid), 1);
}

TEST_F(ChannelEndPipelineTest, AForgottenChannelLeavesNothingInThePipelinesMemory) {
  const qint64 gone = m.channel->dbid;
  // A draft of the channel (its relay syncing), which also caches its uuid.
  m.net.routes.insert(gone, {kRelay1});
  m.pipe->preActivateSyncGuard(kRelay1);
  const OutMsgData draft = notice(m.channel, true);
  m.pipe->procMsgOut(draft);
  ASSERT_EQ(valueOf(*draft.completer), std::optional(OutMsgProcessResult::parked()));
  ASSERT_TRUE(m.pipe->channelUuidCache.contains(gone));

  // The loop held inside a send of the other channel, with a job of this channel in the same
  // pass, and more of it queued for the next: an outgoing job, an incoming one, a retry.
  OneShot<bool> gate;
  m.net.gate = gate;
  const OutMsgData held = notice(other);
  const OutMsgData samePass = notice(m.channel, true);
  m.pipe->outMsgQue.push_back(held);
  m.pipe->outMsgQue.push_back(samePass);
  m.pipe->_startLoop();
  ASSERT_TRUE(
      waitUntil([&] { return m.events->contains(QStringLiteral("send %1").arg(other->dbid)); }));
  const OutMsgData queued = notice(m.channel, true);
  m.pipe->procMsgOut(queued);
  InMsgData in;
  in.channelState = std::make_shared<ChannelState>(m.channel);
  in.encData = QByteArray("not a message");
  const OneShot<bool> inDone = m.pipe->procMsgIn(in);
  auto retry = std::make_shared<MsgDataOutCache>();
  retry->channelDbid = gone;
  m.pipe->procMsgOutRetry({retry});

  m.pipe->forgetChannel(gone);
  EXPECT_TRUE(m.pipe->isChannelForgotten(gone));
  EXPECT_FALSE(m.pipe->draftQueue.contains(gone));
  EXPECT_FALSE(m.pipe->channelUuidCache.contains(gone));
  EXPECT_TRUE(m.pipe->outMsgQue.empty());
  EXPECT_TRUE(m.pipe->inMsgQue.empty());
  EXPECT_TRUE(m.pipe->retryMsgQue.empty());
  for (const OutMsgData* job : {&draft, &queued}) {
    EXPECT_EQ(job->sent->value(), std::optional<bool>(false));
  }
  EXPECT_EQ(queued.completer->value(), std::optional(OutMsgProcessResult::failure()));
  EXPECT_EQ(inDone.value(), std::optional<bool>(true)) << "dropped: the relay may forget it";

  // The job already in the running pass is dropped when the pass reaches it.
  gate.set(true);
  ASSERT_TRUE(waitUntil([&] { return !m.pipe->isRunning; }));
  EXPECT_EQ(samePass.completer->value(), std::optional(OutMsgProcessResult::failure()));
  EXPECT_EQ(samePass.sent->value(), std::optional<bool>(false));
  EXPECT_EQ(held.sent->value(), std::optional<bool>(true));

  // Nothing of it leaves later either: not at the end of the sync, not when queued anew.
  m.pipe->procMsgOutTotalCount(kRelay1, 0);
  const OutMsgData late = notice(m.channel, true);
  m.pipe->procMsgOut(late);
  EXPECT_EQ(valueOf(*late.completer), std::optional(OutMsgProcessResult::failure()));
  ASSERT_TRUE(waitUntil([&] { return !m.pipe->isRunning; }));
  EXPECT_EQ(sentTo(gone), 0);
}

TEST(DestructiveNoticeSenderTest, OnlyAKnownMemberOtherThanOneselfCounts) {
  const auto member = [](const QString& uuid, qint64 dbid = -1) {
    auto s = std::make_shared<SomebodyData>();
    s->uuid = uuid;
    s->dbid = dbid;
    return s;
  };
  ChannelData channel;
  channel.me = member(QStringLiteral("me"));
  channel.others = {member(QStringLiteral("inline"))};
  channel.othersDbIdList = {5, 6};
  const QMap<qint64, std::shared_ptr<SomebodyData>> stored{
      {5, member(QStringLiteral("listed"), 5)}, {7, member(QStringLiteral("unlisted"), 7)}};

  const std::pair<QString, bool> cases[] = {
      {QStringLiteral("inline"), true},    {QStringLiteral("listed"), true},
      {QStringLiteral("unlisted"), false}, {QStringLiteral("stranger"), false},
      {QStringLiteral("me"), false},       {QString(), false},
      {QStringLiteral("  "), false},
  };
  for (const auto& [uuid, known] : cases) {
    EXPECT_EQ(ProcBgMsgXtra::isKnownMember(channel, uuid, stored), known) << uuid.toStdString();
  }
}

}  // namespace
}  // namespace tzm
