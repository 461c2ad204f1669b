// A worker process against a relay that misbehaves on purpose: headers that never end the replay,
// acknowledgements ignored, refused or failing, a stored message over the receive limit, a flood.
// Every episode has one shape: B is away while A sends it a backlog, the relays turn hostile, B
// starts with the lobby on screen; what B does about it is checked, and afterwards a message
// each way still arrives, and B has seen its backlog exactly once.
#include <QElapsedTimer>

#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/relay/relay_limits.h"
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;
using testrelay::TestRelay;

enum class Hostility {
  headersNeverEnd,   // announces a million stored messages and a last-seq that never comes
  headersCountOnly,  // a count and no last-seq: nothing to acknowledge
  headersWithheld,   // a relay with nothing stored for B sends no headers at all
  acksIgnored,       // answers success and forgets nothing
  acksRefused,       // answers success false
  acksFailed,        // fails the call
  oversizedStored,   // one stored message a byte over the receive limit
  flood,             // thousands of undecryptable messages after the backlog
};

struct Episode {
  const char* name;
  Hostility hostility;
};
void PrintTo(const Episode& e, std::ostream* os) {
  *os << e.name;
}

// A backlog message: lobby texts are shown, the bugs text only counted.
const QStringList kAwayLobby{"away 1", "away 2"};
const QString kAwayBug = QStringLiteral("away bug");

// Slack for sanitized cipher work and the reconnect scheduler's tick on a loaded machine.
constexpr auto kSlack = 20s;
constexpr int kFloodCount = 2000;
constexpr int kFloodPayload = 16 * 1024;
const QString kFaultLine = QStringLiteral("times in a row at the same point of its replay");
const QString kDroppedAgain = QStringLiteral("message handed on again dropped");

class HostileRelayWorkerTest : public TwoWorkersFixture,
                               public ::testing::WithParamInterface<Episode> {
 protected:
  // The relay that carries A's messages (and B's: the pool's first by priority), and the other.
  TestRelay* carrier = nullptr;
  TestRelay* other = nullptr;
  std::uint32_t lobbyChan = 0;  // the lobby's id on the carrier
  std::uint32_t bOnCarrier = 0;
  std::uint32_t aOnOther = 0;
  std::uint32_t bOnOther = 0;
  QElapsedTimer sinceRelease;
  int otherStreamsAtFault = 0;

  void TearDown() override {
    if (HasFailure()) {
      const QStringList lines = b.worker.logLines();
      for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - 80))) {
        std::fprintf(stderr, "B log: %s\n", qPrintable(line.left(300)));
      }
    }
    TwoWorkersFixture::TearDown();
  }

  qint64 relayDbidOf(Peer& p, const TestRelay* relay) { return p.relayDbid.value(relay->port()); }

  // The member of the channel on the relay that is not `known`.
  static std::uint32_t memberOtherThan(TestRelay& relay, std::uint32_t chan, std::uint32_t known) {
    for (const std::uint32_t member : relay.core().members(chan)) {
      if (member != known) return member;
    }
    return 0;
  }

  // Both workers on both relays; B has seen one lobby message. Then B stops and A sends the
  // backlog through the carrier.
  void meetThenSendBacklog() {
    start(a);
    start(b);
    ASSERT_FALSE(HasFatalFailure());
    view(a, a.dbid(lobby()));
    sendNow(a, lobby(), "before");
    awaitCount(b, lobby(), 1);
    carrier =
        relay1.core().lastRequest<messaging::Message>(RelayMethod::SendMessage) ? &relay1 : &relay2;
    other = carrier == &relay1 ? &relay2 : &relay1;
    const auto sent = carrier->core().lastRequest<messaging::Message>(RelayMethod::SendMessage);
    ASSERT_TRUE(sent);
    lobbyChan = sent->torlychanid();
    bOnCarrier = memberOtherThan(*carrier, lobbyChan, sent->fromrlyuserid());
    ASSERT_NE(bOnCarrier, 0u);
    // Ids on the other relay: A registered first on both.
    const std::vector<std::uint32_t> members = other->core().members(lobbyChan);
    ASSERT_EQ(members.size(), 2u);
    aOnOther = std::min(members[0], members[1]);
    bOnOther = std::max(members[0], members[1]);

    away(b);
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& text : kAwayLobby) sendNow(a, lobby(), text);
    sendNow(a, bugs(), kAwayBug);
  }

  void arm(Hostility h) {
    using testrelay::StreamHeaders;
    switch (h) {
      case Hostility::headersNeverEnd:
        for (TestRelay* r : {carrier, other}) {
          r->faults().setStreamHeaders(StreamHeaders{
              {"total-count", "1000000"}, {"last-seq", "9223372036854775807"}, {"relay-id", "7"}});
        }
        break;
      case Hostility::headersCountOnly:
        for (TestRelay* r : {carrier, other}) {
          r->faults().setStreamHeaders(StreamHeaders{{"total-count", "2"}});
        }
        break;
      case Hostility::headersWithheld:
        other->faults().withholdStreamHeaders(true);
        break;
      case Hostility::acksIgnored:
        carrier->faults().ignoreAcks(true);
        break;
      case Hostility::acksRefused:
        carrier->faults().refuse(RelayMethod::AckMessages, "not today");
        break;
      case Hostility::acksFailed:
        carrier->faults().fail(RelayMethod::AckMessages,
                               grpc::Status(grpc::StatusCode::INTERNAL, "ack store broken"));
        break;
      case Hostility::oversizedStored: {
        messaging::Message big;
        big.set_fromrlyuserid(aOnOther);
        big.set_torlychanid(lobbyChan);
        big.set_sendercounter(1);
        big.set_data(std::string(relaylimits::kMaxMessageBytes + 1, 'o'));
        other->core().queueMessage(bOnOther, std::move(big));
        break;
      }
      case Hostility::flood:
        carrier->faults().flood({.fromUserId = 999,
                                 .toChanId = lobbyChan,
                                 .count = kFloodCount,
                                 .payloadBytes = kFloodPayload});
        break;
    }
  }

  // B starts with the lobby on screen before the relays may deliver.
  void restartB() {
    for (TestRelay* r : {carrier, other}) r->faults().stall(RelayMethod::GetMessages);
    b.worker.startAndInit();
    view(b, b.dbid(lobby()));
    sinceRelease.start();
    for (TestRelay* r : {carrier, other}) r->faults().release(RelayMethod::GetMessages);
  }

  // The sync of `relay` at B is done (from `from` on) within `bound` of B's release.
  qsizetype expectSyncDone(const TestRelay* relay, std::chrono::milliseconds bound,
                           qsizetype from = 0) {
    const qint64 dbid = relayDbidOf(b, relay);
    const Arrival<UIRelaySyncDoneCmd> done = awaitPush<UIRelaySyncDoneCmd>(
        b, [dbid](const UIRelaySyncDoneCmd& r) { return r.relayDbid == dbid; }, from,
        bound + kSlack);
    EXPECT_GE(done.at, 0) << "no sync done from relay " << dbid;
    EXPECT_LT(sinceRelease.elapsed(), (bound + kSlack).count());
    return done.at;
  }

  void observe(Hostility h) {
    switch (h) {
      case Hostility::headersNeverEnd:
      case Hostility::headersCountOnly: {
        const qint64 dbid = relayDbidOf(b, carrier);
        const qint64 announced = h == Hostility::headersNeverEnd ? 1000000 : 2;
        ASSERT_GE(awaitPush<UIRelaySyncStartCmd>(b,
                                                 [&](const UIRelaySyncStartCmd& r) {
                                                   return r.relayDbid == dbid &&
                                                          r.totalMsgCount == announced;
                                                 })
                      .at,
                  0);
        // Sent while B's route is in its sync: parked, then sent once the sync is over.
        const SendMsgResult parked = send(b, lobby(), "during the sync");
        EXPECT_TRUE(parked.success);
        if (h == Hostility::headersNeverEnd) EXPECT_TRUE(parked.queued);
        expectSyncDone(carrier, relaylimits::kSyncLimit);
        expectSyncDone(other, relaylimits::kSyncLimit);
        awaitShown(a, lobby(), "during the sync");
        EXPECT_LT(sinceRelease.elapsed(), (relaylimits::kSyncLimit + kSlack).count());
        break;
      }
      case Hostility::headersWithheld:
        expectSyncDone(other, relaylimits::kSyncHeadersLimit);
        expectSyncDone(carrier, relaylimits::kSyncLimit);
        break;
      case Hostility::acksIgnored:
      case Hostility::acksRefused:
      case Hostility::acksFailed: {
        const qsizetype first = expectSyncDone(carrier, relaylimits::kSyncLimit);
        for (const QString& text : kAwayLobby) awaitShown(b, lobby(), text);
        // The next stream replays the same backlog: B takes none of it again.
        const qsizetype closedAt = b.host().receivedCount();
        const qsizetype aClosedAt = a.host().receivedCount();
        ASSERT_GE(carrier->core().closeAllStreams(
                      grpc::Status(grpc::StatusCode::UNAVAILABLE, "restarting")),
                  1);
        expectSyncDone(carrier, relaylimits::kSyncLimit, std::max(first + 1, closedAt));
        // A's stream went too, and comes back on its own tick: until its sync is done, what A
        // sends next is parked, not sent.
        const qint64 aOnCarrierDbid = relayDbidOf(a, carrier);
        EXPECT_GE(awaitPush<UIRelaySyncDoneCmd>(
                      a,
                      [aOnCarrierDbid](const UIRelaySyncDoneCmd& r) {
                        return r.relayDbid == aOnCarrierDbid;
                      },
                      aClosedAt, relaylimits::kSyncLimit + kSlack)
                      .at,
                  0)
            << "A never synced with the carrier again";
        EXPECT_EQ(carrier->core().queuedSeqs(bOnCarrier).size(), kAwayLobby.size() + 1)
            << "the relay forgot the backlog";
        EXPECT_TRUE(logged(b, {kDroppedAgain}, closedAt));
        break;
      }
      case Hostility::oversizedStored: {
        EXPECT_TRUE(logged(b, {kFaultLine}, 0, relaylimits::kSyncLimit + 2 * kSlack))
            << "the relay's fault was never logged";
        otherStreamsAtFault = other->core().callCount(RelayMethod::GetMessages);
        break;
      }
      case Hostility::flood: {
        // Polled on the loop: a worker whose host stops reading stops reading its relay too.
        ASSERT_TRUE(eventually([this] { return carrier->faults().floodWritten() == kFloodCount; },
                               relaylimits::kSyncLimit + 2 * kSlack))
            << "B stopped reading the flood at " << carrier->faults().floodWritten();
        expectSyncDone(carrier, relaylimits::kSyncLimit);
        // Each one failed; only the first few of each window became an item on screen or a
        // sync request. Under a heavy load the flood can outlast one window.
        const qint64 windows =
            1 + sinceRelease.elapsed() /
                    std::chrono::milliseconds(ProcBgMsg::kDecryptReportWindow).count();
        const auto capped = [this] {
          return b.worker.logLines().filter("further ones are logged only").size();
        };
        EXPECT_TRUE(eventually([&] { return capped() >= 1; }));
        EXPECT_LE(capped(), windows);
        const auto items = std::count_if(
            b.host().received().begin(), b.host().received().end(), [](const IsoEnvelope& r) {
              return r.is<UISendMsgCmd>() &&
                     MsgDataUI::fromMap(r.as<UISendMsgCmd>().data.msgMap).msgData.type ==
                         MsgType::decrypt_error;
            });
        EXPECT_LE(items, ProcBgMsg::kDecryptReportsPerWindow * windows);
        EXPECT_LE(carrier->core().callCount(RelayMethod::SendMessageOne),
                  ProcBgMsg::kDecryptReportsPerWindow * windows);
        break;
      }
    }
  }

  // After the talk went on: what stays true of the episode.
  void afterwards(Hostility h) {
    if (h == Hostility::oversizedStored) {
      // Logged once, and no reconnect loop against the relay.
      EXPECT_EQ(b.worker.logLines().filter(kFaultLine).size(), 1);
      EXPECT_EQ(other->core().callCount(RelayMethod::GetMessages), otherStreamsAtFault);
    }
  }
};

TEST_P(HostileRelayWorkerTest, TheWorkerKeepsItsBoundsAndTheTalkGoesOnAfterwards) {
  const Hostility h = GetParam().hostility;
  meetThenSendBacklog();
  ASSERT_FALSE(HasFatalFailure());
  arm(h);
  restartB();
  observe(h);
  ASSERT_FALSE(HasFatalFailure());

  // The talk goes on, both ways.
  sendNow(a, lobby(), "after the episode");
  awaitShown(b, lobby(), "after the episode");
  const SendMsgResult reply = send(b, lobby(), "reply");
  EXPECT_TRUE(reply.success);
  awaitShown(a, lobby(), "reply");

  // B saw its backlog once, in order: no push or unread count twice.
  QStringList fromA = shownTexts(b, lobby());
  fromA.removeAll(QStringLiteral("during the sync"));
  fromA.removeAll(QStringLiteral("reply"));
  EXPECT_EQ(fromA, kAwayLobby + QStringList{"after the episode"});
  EXPECT_EQ(counts(b, bugs()), (QList<qint64>{1}));
  EXPECT_EQ(shownTexts(a, lobby()).count("reply"), 1);
  EXPECT_LE(shownTexts(a, lobby()).count("during the sync"), 1);
  afterwards(h);
}

INSTANTIATE_TEST_SUITE_P(Episodes, HostileRelayWorkerTest,
                         ::testing::Values(Episode{"HeadersNeverEnd", Hostility::headersNeverEnd},
                                           Episode{"HeadersCountOnly", Hostility::headersCountOnly},
                                           Episode{"HeadersWithheld", Hostility::headersWithheld},
                                           Episode{"AcksIgnored", Hostility::acksIgnored},
                                           Episode{"AcksRefused", Hostility::acksRefused},
                                           Episode{"AcksFailed", Hostility::acksFailed},
                                           Episode{"OversizedStored", Hostility::oversizedStored},
                                           Episode{"Flood", Hostility::flood}),
                         [](const ::testing::TestParamInfo<Episode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tzm
