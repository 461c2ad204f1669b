// The worker's action object in this process, over a seeded data directory with two loopback
// relays: the single instance before and after its creation, the start-up's inner steps in
// order, a second start-up that changes nothing, the UI sender's forwarding and unread-count
// rules on a table, the channel snapshot without a channel that cannot be converted, and the
// pools' random relay choice drawing from the object's generator; the push of a message framed
// straight from it, byte for byte the frame of its record.
#include "tessamir_core/proc/actions/proc_bg_actions.h"

#include <gmock/gmock.h>

#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <numeric>

#include "stowbin/stowbin.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/proc/actions/ui_msg_frame.h"
#include "tessamir_core/proc/port/iso_frame.h"
#include "tessamir_core/stores/seed_config.h"
#include "testing/relay/test_relay.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm {

// Reaches the start-up step that only create calls.
class AppActionsBGTestPeer {
 public:
  // Lets a test run the start-up step again on an object create() has already started, which is
  // how the second start-up is tried.
  static QCoro::Task<> initialize(AppActionsBG& actions, QString dataDir) {
    return actions._initialize(std::move(dataDir));
  }
};

namespace {

using relaytest::waitUntil;
using test::run;

// The port callbacks capture this fixture and write to mutex and records. Both are declared after
// actions and so would be destroyed before it; TearDown therefore releases actions first, while
// the callbacks can still use them.
class AppActionsBGTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  // Handed to the action object as a raw pointer, so it must outlive that object. A test that
  // starts a second time resets actions before create() replaces this.
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::shared_ptr<AppActionsBG> actions;

  // Mutable because logLines() is const and still has to lock.
  mutable QMutex mutex;  // log lines may come from pool threads
  // Log lines and UI pushes together in order of arrival, since one port serves both; taken()
  // empties it.
  QList<IsoEnvelope> records;

  // The relays start first because the seed file needs their ports. create() is left to the tests,
  // as one of them checks instance() before any object exists. A fatal failure here skips the test
  // body but not TearDown.
  void SetUp() override {
    const int port1 = relay1.start();
    const int port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    QDir().mkpath(dataDir());
    // Closed and flushed by its destructor when SetUp returns, before a test body calls create().
    QFile seed(dataDir() + "/" + SeedConfig::kFileName);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    // Two relays and three channels: the tests below rely on these counts, waiting for two
    // connected relays and taking channels by index 0 to 2.
    seed.write(
        QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"tok-one"},)"
                       R"({"host":"127.0.0.1","port":%2,"token":"tok-two"}],)"
                       R"("channels":["a00000000000000000000001","b00000000000000000000002",)"
                       R"("c00000000000000000000003"]})")
            .arg(port1)
            .arg(port2)
            .toUtf8());
  }

  void TearDown() override {
    // Empty when SetUp failed or when the test has already released the object itself.
    if (actions) {
      run(actions->isolateSuspend());
      actions.reset();
    }
    // The logger is static and outlives the fixture, so its file is closed and the normal log put
    // back before the next test.
    run(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logNormal());
  }

  QString dataDir() const { return tmp.path() + "/data"; }

  // Can be called again within a test once actions is reset: the data directory and key folder
  // stay the same, so the new object finds what the former one stored. The assertion at the end
  // only leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void create() {
    db = std::make_unique<stowbin::StowbinImpl>();
    // Takes frames as the worker's port does, so that a push written as a frame arrives as the
    // record the UI reads from it.
    const IsoSendPort port(
        [this](const IsoEnvelope& record) {
          const QMutexLocker lock(&mutex);
          records.append(record);
        },
        {},
        [this](const IsoSendPort::FrameWriter& write) {
          QByteArray frame;
          write(frame);
          // The decoder takes the body alone, so the header bytes are skipped and taken off the
          // length. Decoding comes before the lock, which is then held just for the append.
          const IsoEnvelope record = decodeIsoFrameBody(frame.constData() + kFrameHeaderBytes,
                                                        frame.size() - kFrameHeaderBytes);
          const QMutexLocker lock(&mutex);
          records.append(record);
        });
    actions = run(AppActionsBG::create(dataDir(), {.logPort = port,
                                                   .pushes = ProcBgPushes(port),
                                                   .testKeyFolder = tmp.path() + "/keys",
                                                   .testDatabase = db.get()}));
    ASSERT_TRUE(actions);
  }

  // Hands over and clears the records under one lock, so one arriving meanwhile lands either in
  // this batch or in the next. Called without using the result, it discards what came before the
  // step under test.
  QList<IsoEnvelope> taken() {
    const QMutexLocker lock(&mutex);
    return std::exchange(records, {});
  }
  QStringList logLines() const {
    const QMutexLocker lock(&mutex);
    QStringList lines;
    for (const IsoEnvelope& r : records) {
      if (r.is<BgLogMessage>()) lines.append(r.as<BgLogMessage>().line);
    }
    return lines;
  }
  // Index of the first line holding `text` at or after `from`; -1 when none.
  qsizetype lineIndex(const QString& text, qsizetype from = 0) const {
    // Positions count log lines alone, not pushes. They stay valid between calls because records
    // are only appended, until taken() clears them.
    const QStringList lines = logLines();
    for (qsizetype i = from; i < lines.size(); ++i) {
      if (lines[i].contains(text)) return i;
    }
    return -1;
  }
};

TEST_F(AppActionsBGTest, StartsInOrderAndIsTheInstanceOnlyOnceStarted) {
  try {
    AppActionsBG::instance();
    ADD_FAILURE() << "an instance before create";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "AppActionsBG not initialized. Call AppActionsBG.create() first.");
  }
  ASSERT_NO_FATAL_FAILURE(create());
  EXPECT_EQ(&AppActionsBG::instance(), actions.get());
  EXPECT_TRUE(actions->initialized);

  // Each inner step leaves its mark, in the order of the wiring: log file, store, connection
  // registry, pipeline, connecting (which needs the scheduler), done.
  const QStringList steps = {"***** Log Device Mode BG ENABLED *****",
                             "[AABG] _initialize()",
                             "[MyStowbin] init()  path: " + dataDir(),
                             "[CS ] initFromStorage()",
                             "[PMSG] Crypto provider mode=ccc",
                             "[CS ] connectAllRelayPools()",
                             "[AABG] _initialize() DONE"};
  // Each search starts behind the last match. With a step found at 4 the next looks from 5, and a
  // missing one gives -1, which fails the comparison with 4. Order matters for the second step
  // too: its text is also part of the DONE line.
  qsizetype at = -1;
  for (const QString& step : steps) {
    const qsizetype next = lineIndex(step, at + 1);
    ASSERT_GT(next, at) << "step out of order or missing: " << step.toStdString();
    at = next;
  }
  // The store's second step (catalogues, members, outgoing queue) ran.
  ASSERT_TRUE(actions->myStowbin->somebodyDataMap.has_value());
  ASSERT_TRUE(actions->myStowbin->msgOutDataMap.has_value());
  EXPECT_TRUE(actions->procConn);

  // A second start-up changes nothing and says so.
  const std::shared_ptr<MyStowbin> store = actions->myStowbin;
  const std::shared_ptr<ConnState> registry = actions->connState;
  // A different directory, so that adopting it would show in appDataDir or as a log file there.
  const QString otherDir = tmp.path() + "/other";
  run(AppActionsBGTestPeer::initialize(*actions, otherDir));
  // Searching from the DONE line leaves out warnings logged during the first start-up.
  EXPECT_GE(lineIndex("[WARNING]", at), 0);
  EXPECT_GE(lineIndex("[AABG] _initialize() already initialized", at), 0);
  // The end anchor excludes the DONE and "already initialized" lines, leaving the opening line,
  // which the second call must not log again.
  EXPECT_EQ(logLines().filter(QRegularExpression(R"(\[AABG\] _initialize\(\)$)")).size(), 1);
  EXPECT_EQ(actions->myStowbin, store);
  EXPECT_EQ(actions->connState, registry);
  EXPECT_EQ(actions->appDataDir, dataDir());
  EXPECT_FALSE(QFile::exists(otherDir + "/tzm_bg.log"));

  run(actions->isolateSuspend());
  // This drops the last owner. The store and registry still held by the test must not keep the
  // action object alive, or instance() would go on answering.
  actions.reset();
  EXPECT_THROW(AppActionsBG::instance(), std::logic_error) << "gone with its object";

  // The lines also went to the worker's own log file.
  run(Zlog::closeFileLogger());
  QFile file(dataDir() + "/tzm_bg.log");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  EXPECT_TRUE(written.contains("[AABG] _initialize() DONE"));
  EXPECT_TRUE(written.contains("[AABG] _initialize() already initialized"));
}

// The table amounts to two rules. A message is forwarded when its channel is on screen, has a
// viewed entry of true, or the message is a decrypt error; it is counted unless the channel is on
// screen. A decrypt error for a channel never opened is therefore both forwarded and counted.
TEST_F(AppActionsBGTest, ForwardsAndCountsByTheViewingRules) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_EQ(actions->connState->channels.size(), 3);
  const qint64 unknown = 999;
  struct Row {
    const char* name;
    // Used for the text expected in the forward log line; the map itself is filled from entry.
    bool viewed;                // opened earlier in this run
    std::optional<bool> entry;  // the viewed map's entry, when there is one
    bool active;                // on screen now
    MsgType type;
    // When false, the message goes to dbid 999, which must match no seeded channel.
    bool known;
    bool forwarded;
    bool counted;  // UINewMsgCountCmd pushed
  };
  const Row rows[] = {
      {"never opened", false, std::nullopt, false, MsgType::text, true, false, true},
      {"opened earlier, not on screen", true, true, false, MsgType::text, true, true, true},
      {"an entry of false is not opened", false, false, false, MsgType::text, true, false, true},
      {"on screen", false, std::nullopt, true, MsgType::text, true, true, false},
      {"on screen and opened earlier", true, true, true, MsgType::text, true, true, false},
      {"decrypt error, never opened", false, std::nullopt, false, MsgType::decrypt_error, true,
       true, true},
      {"decrypt error on screen", false, std::nullopt, true, MsgType::decrypt_error, true, true,
       false},
      {"unknown channel", false, std::nullopt, false, MsgType::text, false, false, true},
      {"unknown channel, decrypt error", false, std::nullopt, false, MsgType::decrypt_error, false,
       true, true},
      {"unknown channel, opened earlier", true, true, false, MsgType::text, false, true, true},
  };
  qint64 ts = 1'700'000'000'000;
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows take the three channels in turn, and unknown rows use up a turn as well.
    const std::shared_ptr<ChannelState> channel = actions->connState->channels[i++ % 3];
    const qint64 dbid = row.known ? channel->channelData->dbid : unknown;
    actions->viewedChannels.clear();
    actions->activeViewingChannels.clear();
    if (row.entry) actions->viewedChannels.insert(dbid, *row.entry);
    if (row.active) actions->activeViewingChannels.insert(dbid);
    // Read for each row, since a channel keeps the counts raised by earlier rows.
    const qint64 before = row.known ? channel->channelData->newMsgCount : 0;
    taken();

    MsgDataUI msg(MsgData("hello", row.type, "peer-uuid", QDateTime::fromMSecsSinceEpoch(++ts)));
    run(actions->sendUI(dbid, msg));

    QList<IsoEnvelope> pushes;
    QStringList lines;
    for (const IsoEnvelope& r : taken()) {
      if (r.is<BgLogMessage>()) {
        lines.append(r.as<BgLogMessage>().line);
      } else {
        pushes.append(r);
      }
    }
    // Index of the next push to check, and in the end the number expected. The forward comes
    // before the count: "opened earlier, not on screen" ends at 2, "on screen" at 1, "never
    // opened" at 1 with the count alone.
    qsizetype next = 0;
    if (row.forwarded) {
      ASSERT_GT(pushes.size(), next);
      ASSERT_TRUE(pushes[next].is<UISendMsgCmd>()) << pushes[next].type.toStdString();
      const UISendMsgData data = pushes[next].as<UISendMsgCmd>().data;
      EXPECT_EQ(data.channelDbid, dbid);
      const MsgDataUI got = MsgDataUI::fromMap(data.msgMap);
      EXPECT_EQ(got.msgData.type, row.type);
      EXPECT_EQ(got.timestampMs(), ts);
      const QString flags = QStringLiteral(" viewed=%1 active=%2 type=%3 ts=%4")
                                .arg(row.viewed ? "true" : "false", row.active ? "true" : "false",
                                     msgTypeName(row.type))
                                .arg(ts);
      EXPECT_EQ(lines.filter("[AABG] sendUI forward: ch=" + QString::number(dbid) + flags).size(),
                1)
          << lines.join('\n').toStdString();
      ++next;
    }
    if (row.counted) {
      ASSERT_GT(pushes.size(), next);
      ASSERT_TRUE(pushes[next].is<UINewMsgCountCmd>()) << pushes[next].type.toStdString();
      const UINewMsgCountCmd count = pushes[next].as<UINewMsgCountCmd>();
      EXPECT_EQ(count.channelDbid, dbid);
      // An unknown channel has no record to raise, yet a count of 0 is still pushed for it.
      EXPECT_EQ(count.newMsgCount, row.known ? before + 1 : 0);
      if (row.known) {
        EXPECT_EQ(channel->channelData->newMsgCount, before + 1);
      } else {
        EXPECT_EQ(lines.filter("[AABG] incNewMsgCount() channel not found: 999").size(), 1);
      }
      ++next;
    } else if (row.known) {
      EXPECT_EQ(channel->channelData->newMsgCount, before) << "on screen: no unread raised";
    }
    EXPECT_EQ(pushes.size(), next) << "nothing else pushed";
  }

  // The raised counts were stored: a new start reads them back.
  QHash<qint64, qint64> counts;
  for (const auto& channel : actions->connState->channels) {
    counts.insert(channel->channelData->dbid, channel->channelData->newMsgCount);
  }
  // Guards against comparing zeros with zeros after the restart. The rows raise the channels by 1,
  // 1 and 2.
  EXPECT_GT(std::accumulate(counts.cbegin(), counts.cend(), qint64{0}), 0);
  // The old object has to be gone before create() destroys the database it points to.
  run(actions->isolateSuspend());
  actions.reset();
  ASSERT_NO_FATAL_FAILURE(create());
  for (const auto& channel : actions->connState->channels) {
    EXPECT_EQ(channel->channelData->newMsgCount, counts.value(channel->channelData->dbid));
  }
}

TEST_F(AppActionsBGTest, AChannelThatCannotBeConvertedIsLeftOutOfTheSnapshotAlone) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_EQ(actions->connState->channels.size(), 3);
  QStringList all;
  for (const QVariantMap& map : run(actions->getAllChannels())) {
    all.append(ChannelStateUI::fromMap(map).name());
  }
  ASSERT_EQ(all.size(), 3);

  // The middle channel, so that the snapshot must both keep the one before the gap and go on to
  // the one after it.
  const std::shared_ptr<ChannelState> broken = actions->connState->channels[1];
  const std::shared_ptr<ChannelData> record = std::exchange(broken->channelData, nullptr);
  taken();
  QStringList left;
  for (const QVariantMap& map : run(actions->getAllChannels())) {
    left.append(ChannelStateUI::fromMap(map).name());
  }
  // Put back before the checks, so that the suspend in TearDown meets a complete channel.
  broken->channelData = record;
  EXPECT_EQ(left, (QStringList{all[0], all[2]}));
  EXPECT_GE(lineIndex("[AABG] getAllChannels() error: channel null skipped"), 0);
}

TEST_F(AppActionsBGTest, ThePoolsRandomChoiceDrawsFromTheActionObjectsGenerator) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_EQ(actions->connState->relayPools.size(), 1);
  const std::shared_ptr<RelayPoolState> pool = actions->connState->relayPools[0];
  // Waits until both relays are connected, since the choice below is expected to range over two.
  ASSERT_TRUE(waitUntil([&] { return pool->connectedRelayCount() == 2; }));
  pool->relayPoolData->relayMode = RelayMode::random;
  const QList<std::shared_ptr<RelayState>> connected = pool->relayStates();

  // Seeding after the start-up makes earlier draws irrelevant. From here both generators give the
  // same sequence, as long as each selection makes exactly one draw and nothing else uses this
  // generator.
  actions->random.seed(20261214);
  QRandomGenerator expected(20261214);
  QSet<qint64> chosen;
  for (int draw = 0; draw < 16; ++draw) {
    const std::shared_ptr<RelayState> relay = pool->selectRelayForAttachment();
    ASSERT_TRUE(relay);
    // The qint64 argument picks the 64-bit overload of bounded(), which can consume the generator
    // differently from the 32-bit one, so the type has to match the pool's own draw.
    EXPECT_EQ(relay, connected[expected.bounded(qint64{2})]) << "draw " << draw;
    chosen.insert(relay->dbid());
  }
  // Both relays must come up within the 16 draws, so a choice stuck on one cannot pass.
  EXPECT_EQ(chosen.size(), 2);
}

// Every field of the message set and unset, null and empty texts, reactions whose emoji sort
// differently by code point than by UTF-16 unit (as a map sorts them), each flag.
TEST(UISendMsgFrame, IsTheFrameOfTheRecordBuiltFromItsMaps) {
  const auto message = [](MsgType type, QString content, QString user) {
    return MsgDataUI(MsgData(std::move(content), type, std::move(user),
                             QDateTime::fromMSecsSinceEpoch(1'700'000'000'123)));
  };
  QList<MsgDataUI> messages;
  messages.append(message(MsgType::text, "hello", "peer-uuid"));
  // The text mixes characters of two, three and four UTF-8 bytes with a line break, so a length
  // counted in characters would not fit the bytes.
  MsgDataUI full = message(MsgType::attachment, QString::fromUtf8("é✓🙂\n"), "u");
  // Empty but not null, in contrast to the null content2 of the third message.
  full.msgData.content2 = "";
  full.msgData.reactionKey = -5;
  full.msgData.piggybackUuid = "pig";
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end: 2 bytes, a space and 10 letters make 13.
  full.msgData.attachmentData = QByteArray("\0\xff attachment", 13);
  full.msgData.logicalClock = 7;
  full.msgData.ingestOrderLocal = 8;
  full.msgData.relaySequence = 9;
  full.msgData.relayDbid = 10;
  full.msgData.senderCounter = std::numeric_limits<qint64>::max();
  full.me = true;
  full.sendFailed = true;
  full.reactions.insert(QString::fromUtf8("👍"), {"a", "b"});
  // The thumb is U+1F44D, above U+FF01 as a code point, but its first UTF-16 unit is D83D, below
  // FF01. The list is empty as well, covering a reaction without users.
  full.reactions.insert(QString::fromUtf8("！"), {});  // U+FF01: after 👍 in UTF-16 units
  full.reactions.insert("", {QString()});
  messages.append(full);
  MsgDataUI nulls = message(MsgType::decrypt_error, QString(), QString());
  nulls.msgData.content2 = QString();
  nulls.msgData.piggybackUuid = QString();
  nulls.msgData.attachmentData = QByteArray();
  nulls.msgData.relaySequence = 0;
  messages.append(nulls);
  MsgDataUI flagsOnly = message(MsgType::reaction, "", "x");
  flagsOnly.msgData.senderCounter = 1;
  // Failed without being marked as own, whereas the second message sets both flags; this tells the
  // two apart in the frame.
  flagsOnly.sendFailed = true;
  messages.append(flagsOnly);

  for (const MsgDataUI& msg : messages) {
    SCOPED_TRACE(msg.toString().toStdString());
    // Zero, a negative id, and one that needs more than 32 bits.
    for (const qint64 channel : {qint64{0}, qint64{-3}, qint64{1} << 40}) {
      UISendMsgCmd cmd;
      cmd.data.channelDbid = channel;
      cmd.data.msgMap = msg.toMap();
      // Existing bytes in the buffer show that the frame is appended behind them and that its
      // length does not include them.
      QByteArray frames("before");
      appendUISendMsgFrame(frames, channel, msg);
      EXPECT_EQ(frames.toHex(' ').toStdString(),
                ("before" + encodeIsoFrame(IsoEnvelope::of(cmd))).toHex(' ').toStdString());
    }
  }
}

}  // namespace
}  // namespace tzm
