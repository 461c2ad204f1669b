// The lifecycle purge between two worker processes: A sends messages of chosen ages into a
// channel both share, each worker keeps its own lifetime for it, and the purge runs where the
// person starts it (viewing the channel, or setting its lifetime). What each worker keeps is read
// back as the newest history page.
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using test::kReplyLimit;
using test::lobby;
using test::Peer;
using test::run;

constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

class TwoWorkerPurgeTest : public test::TwoWorkersFixture {
 protected:
  // A's texts of the given ages, sent in this order (the serial order on both sides).
  void sendAged(const QList<std::pair<QString, qint64>>& texts) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto& [text, age] : texts) {
      const SendMsgResult reply = send(a, lobby(), text, now - age);
      EXPECT_TRUE(reply.success) << text.toStdString();
    }
  }

  // The newest page of the channel as the worker keeps it, newest first.
  QStringList kept(Peer& p) {
    GetRecentMessagesCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = p.dbid(lobby());
    QStringList texts;
    for (const QVariantMap& map : p.worker.request<GetRecentMessagesResult>(cmd).msgMaps) {
      texts.append(MsgDataUI::fromMap(map).msgData.content.mid(test::kPlain.size()));
    }
    return texts;
  }

  qsizetype clearPushes(Peer& p, qsizetype from) {
    const qint64 dbid = p.dbid(lobby());
    const QList<IsoEnvelope>& got = p.host().received();
    qsizetype n = 0;
    for (qsizetype i = from; i < got.size(); ++i) {
      n += got[i].is<UIClearChannelMessagesCmd>() &&
           got[i].as<UIClearChannelMessagesCmd>().channelDbid == dbid;
    }
    return n;
  }

  // Everything the worker sent before a probe it answers after this call is in.
  void settle(Peer& p) {
    KnockKnockCmd probe;
    probe.id = p.nextId++;
    EXPECT_TRUE(run(p.host().request(IsoEnvelope::of(probe), kReplyLimit)));
  }
};

TEST_F(TwoWorkerPurgeTest, EachWorkerPurgesByItsOwnLifetimeOnViewAndOnSetting) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  // The seed's first channel: ids start at 0, and its view purges too.
  ASSERT_EQ(a.dbid(lobby()), 0);
  ASSERT_EQ(b.dbid(lobby()), 0);

  enum class How { setLifetime, view };
  struct Step {
    const char* what;
    Peer* peer;
    How how;
    std::optional<qint64> days;  // the lifetime set (setLifetime)
    qint64 deleted;
    QStringList kept;  // newest first
    // Sent by A right before the step (and awaited on B's screen).
    QList<std::pair<QString, qint64>> sendFirst = {};
  };
  const QList<std::pair<QString, qint64>> aged = {{"40 days", 40 * kDay}, {"10 days", 10 * kDay},
                                                  {"2 hours", 2 * kHour}, {"3 days", 3 * kDay},
                                                  {"1 hour", kHour},      {"now", 0}};
  const QStringList all = {"now", "1 hour", "3 days", "2 hours", "10 days", "40 days"};

  // B's lifetime comes first: the messages arrive and are kept until B looks at the channel.
  Step first{"B sets 5 days before anything arrives", &b, How::setLifetime, 5, 0, {}};
  const QList<Step> steps = {
      {"A views without a lifetime: nothing goes", &a, How::view, std::nullopt, 0, all},
      // Expired at the head go; the walk ends at two fresh messages in a row.
      {"B views with 5 days",
       &b,
       How::view,
       std::nullopt,
       2,
       {"now", "1 hour", "3 days", "2 hours"}},
      // "2 hours" lies before the expired "3 days": it goes with it as an outlier.
      {"A sets 2 days", &a, How::setLifetime, 2, 4, {"now", "1 hour"}},
      {"B sets 2 days", &b, How::setLifetime, 2, 2, {"now", "1 hour"}},
      // An old message arriving late stays behind two fresh ones.
      {"B views after a late old message",
       &b,
       How::view,
       std::nullopt,
       0,
       {"late 4 days", "now", "1 hour"},
       {{"late 4 days", 4 * kDay}}},
      {"A sets no lifetime",
       &a,
       How::setLifetime,
       std::nullopt,
       0,
       {"late 4 days", "now", "1 hour"}},
      {"B sets 1 day", &b, How::setLifetime, 1, 0, {"late 4 days", "now", "1 hour"}},
  };
  QHash<Peer*, std::optional<qint64>> lifetime;

  const auto runStep = [&](const Step& step) {
    SCOPED_TRACE(step.what);
    Peer& p = *step.peer;
    for (const auto& [text, age] : step.sendFirst) {
      const qsizetype from = b.host().receivedCount();
      sendAged({{text, age}});
      awaitShown(b, lobby(), text, from);
    }
    const qsizetype from = p.host().receivedCount();
    const qint64 dbid = p.dbid(lobby());
    if (step.how == How::setLifetime) {
      UpdateChannelLifecycleCmd cmd;
      cmd.id = p.nextId++;
      cmd.channelDbid = dbid;
      cmd.selectedDays = step.days;
      const auto reply = p.worker.request<UpdateChannelLifecycleResult>(cmd);
      EXPECT_TRUE(reply.success);
      EXPECT_EQ(reply.deletedCount, step.deleted);
      lifetime[&p] = step.days;
    } else {
      view(p, dbid);
      // The purge after the reply is not awaited by the handler: its own line tells it ended.
      if (lifetime.value(&p).value_or(0) >= 1) {
        EXPECT_TRUE(logged(p,
                           {QStringLiteral("[AABG] purgeExpiredMessages() channel=%1 deleted=%2 ")
                                .arg(dbid)
                                .arg(step.deleted)},
                           from));
      }
      if (step.deleted > 0) {
        EXPECT_TRUE(logged(p,
                           {QStringLiteral("[PBGi] Channel %1 lifecycle purge: %2 messages removed")
                                .arg(dbid)
                                .arg(step.deleted)},
                           from));
      }
    }
    settle(p);
    // The UI reloads the channel when something went: once from the purge, and once more from
    // the view's handler.
    const qsizetype pushes = step.deleted == 0 ? 0 : step.how == How::view ? 2 : 1;
    EXPECT_EQ(clearPushes(p, from), pushes);
    EXPECT_EQ(kept(p), step.kept) << p.name;
  };

  runStep(first);
  const qsizetype arrival = b.host().receivedCount();
  sendAged(aged);
  awaitCount(b, lobby(), aged.size(), arrival);
  EXPECT_EQ(kept(a), all);
  for (const Step& step : steps) runStep(step);

  // The lifetimes stay each worker's own after a restart, and the start-up purge runs by them.
  a.worker.close();
  b.worker.close();
  ASSERT_FALSE(HasFailure());
  for (Peer* p : {&a, &b}) {
    const IsoInitResult init = p->worker.startAndInit();
    for (const QVariantMap& map : init.channelList()) {
      const ChannelStateUI channel = ChannelStateUI::fromMap(map);
      if (channel.uuid != lobby()) continue;
      EXPECT_EQ(channel.msgLifecycleDays, lifetime.value(p)) << p->name;
    }
    EXPECT_EQ(kept(*p), QStringList({"late 4 days", "now", "1 hour"})) << p->name;
  }
}

}  // namespace
}  // namespace tzm
