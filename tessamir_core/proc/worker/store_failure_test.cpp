// A worker in-process whose data directory takes no more bytes (the process's file size limit
// cut to one byte, as a full disk would): every command that writes answers failure, a log line
// says why, and neither the records in memory nor the files change. The limit is the process's:
// one test per process, as CTest runs them.
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using test::run;
using test::waitUntil;

// Writes past the limit fail with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  // The limits are read here, before a cut can happen, because both cut() and lift() work from
  // saved_.
  FileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  ~FileSizeLimit() { lift(); }
  void cut() {
    // Starting from a copy of saved_ lowers the soft limit alone and leaves the hard one as it
    // was. A process may raise its soft limit again up to the hard one without privileges, and
    // lift() depends on that.
    rlimit tiny = saved_;
    // A write starting at or past offset 1 fails, so a file that already holds two bytes or more
    // takes no append, while an empty one could still take a single byte.
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  }
  void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// The worker runs on the test's own thread of control: commands go in through dispatch(), and its
// replies, pushes and log lines are collected in `sent`, which the helpers search by position,
// type or id.
class StoreFailureTest : public ::testing::Test {
 protected:
  // Fills the store while the limit is still untouched, so that the refused commands later have a
  // pool, two channels and a profile to rename, remove or delete.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // An ASSERT inside start() returns from start() alone; without this wrapper SetUp would go on
    // and use `actions` while it is still null.
    ASSERT_NO_FATAL_FAILURE(start());
    const auto pool = run(actions->addRelayPool(RelayPoolData::blank("pool")));
    ASSERT_TRUE(pool);
    // A copy by value, taken before the channels are added: later changes to the worker's own pool
    // do not reach it, so its name can serve as the expected one at the end of the test.
    poolData = *pool->relayPoolData;
    for (const char* name : {"first", "second"}) {
      const qint64 dbid = run(
          actions->addChannel(ChannelData::blank({.name = name, .relayPoolDbid = poolData.dbid})));
      ASSERT_GE(dbid, 0);
      // The order counts: channels[0] is "first", which the test tries to rename, and channels[1]
      // is "second", which it tries to remove.
      channels.append(dbid);
    }
    ChatProfileData profile = ChatProfileData::blank();
    profile.id = "p-kept";
    profile.name = "kept";
    // If no such reply came, reply() gives an empty envelope whose missing "success" is an invalid
    // QVariant, so this check fails then too.
    ASSERT_EQ(reply(SaveChatProfileCmd::fromObject(profile, ++nextId), "SaveChatProfileResult")
                  .payload.value("success"),
              QVariant(true));
  }
  void TearDown() override {
    // Comes before stop() so that closing runs under the normal limit, also when a failed ASSERT
    // left the test body before its own lift().
    limit.lift();
    stop();
  }

  void start() {
    // The wait below searches `sent` from its start, so an IsoInitResult left from an earlier
    // start would end it at once.
    sent.clear();
    CreateIsoParamsCmd params;
    params.dataDir = tmp.path() + "/data";
    params.sendPort = IsoSendPort([this](const IsoEnvelope& r) { sent.append(r); });
    worker =
        std::make_unique<ProcBgIso>(params, BgWorkerOptions{.testKeyFolder = tmp.path() + "/keys"});
    worker->startTask(worker->_init());
    ASSERT_TRUE(waitUntil([&] { return indexOf("IsoInitResult") >= 0; }));
    // Borrowed from the worker: valid until stop() resets it, which is why stop() clears this
    // pointer as well.
    actions = &worker->appActions();
  }
  void stop() {
    if (!worker) return;
    CloseCmd close;
    // Well away from the ids counted up from nextId, which begin at 101.
    close.id = 9999;
    worker->dispatch(IsoEnvelope::of(close));
    // EXPECT and not ASSERT, so the worker is destroyed even when the close is not answered.
    EXPECT_TRUE(waitUntil([&] { return indexOf("CloseResult") >= 0; }));
    worker.reset();
    actions = nullptr;
  }

  // What the store holds, as far as the commands below could change it.
  QStringList held() {
    MyStowbin& store = actions->store();
    QStringList out;
    for (const auto& channel : store.channels()) out.append("channel " + channel->uuid);
    for (const auto& pool : store.relayPools()) out.append("pool " + pool->uuid);
    for (const auto& relay : store.relays()) out.append("relay " + relay->host);
    out.append(QStringLiteral("developer %1").arg(store.appSettings->isDeveloperMode));
    GetChatProfilesCmd get;
    get.id = ++nextId;
    const IsoEnvelope profiles = reply(get, "GetChatProfilesResult");
    for (const QVariant& p : profiles.payload.value("profiles").toList()) {
      out.append("profile " + p.toMap().value("id").toString());
    }
    // Sorted so that two snapshots compare by content and not by the order the store lists its
    // records in.
    out.sort();
    return out;
  }

  // Keyed by file name, so a box file that appeared or vanished makes two snapshots differ just as
  // a changed size does.
  QMap<QString, qint64> fileSizes() const {
    QMap<QString, qint64> out;
    for (const QFileInfo& f :
         QDir(tmp.path() + "/data").entryInfoList({"*.stowbin"}, QDir::Files)) {
      out.insert(f.fileName(), f.size());
    }
    return out;
  }
  QStringList logLinesFrom(qsizetype from) const {
    QStringList lines;
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].is<BgLogMessage>()) lines.append(sent[i].as<BgLogMessage>().line);
    }
    return lines;
  }
  QString myUuid() const { return actions->store().appSettings->myself->user->uuid; }
  qsizetype indexOf(const QString& type) const {
    for (qsizetype i = 0; i < sent.size(); ++i) {
      if (sent[i].type == type) return i;
    }
    return -1;
  }
  // The records answering a command (by its id), once its reply or its MiscError came.
  QList<IsoEnvelope> answer(const IsoEnvelope& command, const QString& replyType) {
    // Marked before the dispatch, so an answer sent while dispatch() is still running is counted
    // too.
    const qsizetype before = sent.size();
    worker->dispatch(command);
    QList<IsoEnvelope> got;
    const auto answered = [&] {
      // waitUntil may call this many times; each call rebuilds the list, or the same envelopes
      // would be added again.
      got.clear();
      bool done = false;
      for (qsizetype i = before; i < sent.size(); ++i) {
        if (sent[i].id != command.id) continue;
        got.append(sent[i]);
        done = done || sent[i].type == replyType || sent[i].type == "MiscError";
      }
      return done;
    };
    EXPECT_TRUE(waitUntil(answered)) << qPrintable(replyType);
    // A MiscError that follows a failed reply is sent in the same turn.
    answered();
    return got;
  }
  template <class Cmd>
  IsoEnvelope reply(const Cmd& cmd, const QString& replyType) {
    const QList<IsoEnvelope> got = answer(IsoEnvelope::of(cmd), replyType);
    for (const IsoEnvelope& r : got) {
      if (r.type == replyType) return r;
    }
    return {};
  }

  QTemporaryDir tmp;
  FileSizeLimit limit;
  QList<IsoEnvelope> sent;
  // Declared after `tmp` and `sent`, hence destroyed before them: the send port writes into `sent`
  // through the fixture.
  std::unique_ptr<ProcBgIso> worker;
  AppActionsBG* actions = nullptr;
  QList<qint64> channels;
  RelayPoolData poolData = RelayPoolData::blank(QString());
  int nextId = 100;
};

// One refused write: the reply type to wait for, and a function building the command, because the
// dbids and the user's uuid are known only once SetUp has run.
struct WriteRow {
  const char* reply;
  std::function<IsoEnvelope(const QList<qint64>& channels, const RelayPoolData& pool,
                            const QString& me)>
      command;
};

template <class Cmd>
IsoEnvelope envelope(Cmd cmd) {
  return IsoEnvelope::of(cmd);
}

// The rows run in this order against one worker and count on each earlier one being refused. The
// ids are left to the test, which numbers each envelope before sending it.
QList<WriteRow> writeCommands() {
  using Channels = QList<qint64>;
  return {
      {"UpdateChannelResult",
       [](const Channels& c, const RelayPoolData&, const QString&) {
         UpdateChannelCmd cmd;
         cmd.channelDbid = c[0];
         cmd.changes = {{"name", "renamed"}};
         return envelope(cmd);
       }},
      {"AddChannelResult",
       [](const Channels&, const RelayPoolData& pool, const QString&) {
         return envelope(AddChannelCmd::fromObject(
             ChannelData::blank({.name = "added", .relayPoolDbid = pool.dbid})));
       }},
      {"RemoveChannelResult",
       [](const Channels& c, const RelayPoolData&, const QString&) {
         RemoveChannelCmd cmd;
         cmd.channelDbid = c[1];
         return envelope(cmd);
       }},
      {"SendMsgResult",
       [](const Channels& c, const RelayPoolData&, const QString& me) {
         SendMsgCmd cmd;
         cmd.data = SendMsgData::fromObject(c[0], MsgData("lost?", MsgType::text, me));
         return envelope(cmd);
       }},
      {"AddRelayOnlyResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         AddRelayOnlyCmd cmd;
         cmd.relayMap = RelayData::blank("added", "127.0.0.1", 1, "").toMap();
         return envelope(cmd);
       }},
      {"AddRelayPoolResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         AddRelayPoolCmd cmd;
         cmd.relayPool = RelayPoolData::blank("added pool");
         return envelope(cmd);
       }},
      {"UpdateRelayPoolResult",
       [](const Channels&, const RelayPoolData& pool, const QString&) {
         UpdateRelayPoolCmd cmd;
         cmd.relayPool = pool;
         // The copy keeps the pool's dbid, so this addresses the existing pool and changes its
         // name.
         cmd.relayPool.name = "renamed pool";
         return envelope(cmd);
       }},
      {"StoreSettingsResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         StoreSettingsCmd cmd;
         cmd.settings = {{"isFirstRun", false}};
         return envelope(cmd);
       }},
      {"StoreUserSettingsResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         StoreUserSettingsCmd cmd;
         cmd.userSettings = {{"defaultSortOrder", 1}};
         return envelope(cmd);
       }},
      {"SetDeveloperModeResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         SetDeveloperModeCmd cmd;
         cmd.isDeveloperMode = true;
         return envelope(cmd);
       }},
      {"SaveChatProfileResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         ChatProfileData profile = ChatProfileData::blank();
         profile.id = "p-new";
         profile.name = "new";
         return envelope(SaveChatProfileCmd::fromObject(profile));
       }},
      {"DeleteChatProfileResult",
       [](const Channels&, const RelayPoolData&, const QString&) {
         DeleteChatProfileCmd cmd;
         // The profile saved in SetUp: had the deletion gone through, "profile p-kept" would be
         // missing from held().
         cmd.profileId = "p-kept";
         return envelope(cmd);
       }},
  };
}

TEST_F(StoreFailureTest, EveryWriteAnswersFailureSaysWhyAndLosesNothing) {
  const QString me = myUuid();
  const QStringList before = held();
  // Both snapshots must precede the cut, as they are the state that has to survive it.
  const QMap<QString, qint64> sizes = fileSizes();
  limit.cut();
  for (const WriteRow& row : writeCommands()) {
    IsoEnvelope command = row.command(channels, poolData, me);
    command.id = ++nextId;
    SCOPED_TRACE(command.type.toStdString());
    const qsizetype logFrom = sent.size();
    const QList<IsoEnvelope> got = answer(command, row.reply);
    ASSERT_FALSE(got.isEmpty());
    for (const IsoEnvelope& r : got) {
      // Compared with true rather than false, because a MiscError need not carry a "success" value
      // at all.
      EXPECT_NE(r.payload.value("success"), QVariant(true)) << "a refused write claimed success";
      if (r.type == "AddChannelResult") EXPECT_EQ(r.payload.value("dbid"), QVariant(qint64(-1)));
    }
    // The system's text for EFBIG. Searching from logFrom makes each command log its own reason; a
    // line from an earlier row does not count.
    EXPECT_FALSE(logLinesFrom(logFrom).filter("File too large").isEmpty())
        << "no log line says why: " << logLinesFrom(logFrom).join('\n').toStdString();
  }

  // Every refused append was cut back: the files hold what they held, and the store lists the
  // same records (a worker registers its record types once per process, so no second worker
  // reads the files here; a renamed channel or pool keeps its new name in memory until then).
  limit.lift();
  // Sizes come first, since held() dispatches another command to the worker.
  EXPECT_EQ(fileSizes(), sizes);
  EXPECT_EQ(held(), before);

  // Memory agrees with the files: the rename, the removal and the pool's rename were refused.
  ConnState& registry = *actions->connState;
  // Each channel must be found both by its dbid and in the registry's collection; a removal half
  // undone would fail one of the two.
  for (const qint64 dbid : channels) {
    const auto channel = registry.channelStateMap.value(dbid);
    ASSERT_TRUE(channel) << "channel " << dbid << " left memory";
    EXPECT_TRUE(registry.channels.contains(channel));
  }
  EXPECT_EQ(registry.channelStateMap.value(channels[0])->channelData->name, "first");
  const auto pool = registry.relayPoolStateMap.value(poolData.dbid);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->relayPoolData->name, poolData.name);
  // Exactly the two dbids from SetUp, in the order added: a channel "added" that stuck would make
  // three, a removal of "second" that stuck would leave one.
  EXPECT_EQ(pool->relayPoolData->channelDbIdList, channels);
  EXPECT_EQ(pool->channelStates.size(), 2);
}

}  // namespace
}  // namespace tzm
