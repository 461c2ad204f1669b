// The relay client against a relay that does not follow the protocol, through the test relay's
// fault switches: headers that never end a replay, acknowledgements refused, failed or ignored,
// and downloads that are padded, endless, stalled or not parseable as chunks. The limits are
// shortened through the client's timings; each behaviour is one table.
#include <QElapsedTimer>
#include <limits>

#include "tessamir_core/relay/grpc_status_error.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::relaytest {
namespace {

using ::testing::ElementsAre;
using testrelay::StreamHeaders;

constexpr GrpcServiceTimings kShort{.callDeadline = 1'000ms,
                                    .syncHeadersLimit = 300ms,
                                    .replayQuietLimit = 300ms,
                                    .syncLimit = 1'500ms,
                                    .downloadIdleLimit = kStallDeadline};

class GrpcServiceHostile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(relay.start(), 0); }

  // Two members of one channel, both connected; b with the short limits.
  void connectPair(const QString& tag) {
    const QList<ChannelData> channels{makeChannel(QStringLiteral("hostile-uuid") + tag)};
    a = std::make_unique<TestClient>(relay, QStringLiteral("a") + tag, channels);
    b = std::make_unique<TestClient>(relay, QStringLiteral("b") + tag, channels, kShort);
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(b->connect());
    ASSERT_TRUE(
        waitUntil([&] { return b->owner.counts.size() == 1 && a->owner.counts.size() == 1; }));
  }

  // b goes away and a sends `n` messages that the relay stores for b.
  std::vector<std::uint64_t> storeForB(int n) {
    QCoro::waitFor(b->rpc->close());
    EXPECT_TRUE(waitUntil([&] { return !relay.core().hasStream(b->id()); }));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(a->send(QByteArray("stored-") + QByteArray::number(i)), std::nullopt);
    }
    return relay.core().queuedSeqs(b->id());
  }

  void reset() {
    relay.faults().setStreamHeaders(std::nullopt);
    relay.faults().withholdStreamHeaders(false);
    relay.faults().clearRefusal(RelayMethod::AckMessages);
    relay.faults().clearFailure(RelayMethod::AckMessages);
    relay.faults().release(RelayMethod::AckMessages);
    relay.faults().ignoreAcks(false);
    relay.faults().setDownloadFault(std::nullopt);
    a.reset();
    b.reset();
  }

  testrelay::TestRelay relay;
  CapturedLog log;
  std::unique_ptr<TestClient> a;
  std::unique_ptr<TestClient> b;
};

TEST_F(GrpcServiceHostile, NoHeaderValueKeepsTheSyncOpenBeyondItsLimits) {
  struct Case {
    const char* name;
    int stored;
    std::optional<StreamHeaders> headers;  // none: withheld altogether
    bool ownerHolds;                       // the owner never finishes storing what it got
    qint64 firstCount;                     // what the sync starts with
    QString endLog;                        // the bound that ends it; empty: the headers do
  };
  constexpr const char* kHuge = "9223372036854775807";
  const QString noHeaders = QStringLiteral("[GRPC] getMessages(): no headers within 300 ms");
  const QString quiet = QStringLiteral("[GRPC] getMessages(): replay quiet for ");
  const QString notIn = QStringLiteral("[GRPC] getMessages(): replay not in after 1500 ms");
  const std::vector<Case> cases = {
      {"no headers at all", 0, std::nullopt, false, 0, noHeaders},
      {"negative", 2, StreamHeaders{{"total-count", "-5"}, {"last-seq", "-7"}}, false, 0, {}},
      {"garbage", 2, StreamHeaders{{"total-count", "12abc"}, {"last-seq", "x"}}, false, 0, {}},
      {"beyond 64 bits",
       2,
       StreamHeaders{{"total-count", "99999999999999999999999"}},
       false,
       0,
       {}},
      // The announced number arrived: that ends it, whatever "last-seq" still waits for.
      {"last-seq beyond what arrives",
       2,
       StreamHeaders{{"total-count", "2"}, {"last-seq", "999999999"}, {"relay-id", "1"}},
       false,
       2,
       {}},
      {"huge count, huge last-seq", 2,
       StreamHeaders{{"total-count", kHuge}, {"last-seq", kHuge}, {"relay-id", "1"}}, false,
       std::numeric_limits<qint64>::max(), quiet},
      // Messages still with a slow owner keep the replay from counting as quiet: the sync's own
      // limit ends it.
      {"huge count, slow owner", 2, StreamHeaders{{"total-count", kHuge}}, true,
       std::numeric_limits<qint64>::max(), notIn},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(connectPair(QStringLiteral("-s%1").arg(++n)));
    storeForB(c.stored);
    if (c.headers) {
      relay.faults().setStreamHeaders(c.headers);
    } else {
      relay.faults().withholdStreamHeaders(true);
    }
    b->owner.holdCompletions = c.ownerHolds;
    log.clear();
    ASSERT_TRUE(b->connect());
    QElapsedTimer clock;  // from the stream's opening, give or take
    clock.start();
    const std::size_t ends = c.firstCount == 0 ? 2 : 3;
    ASSERT_TRUE(waitUntil([&] {
      return b->owner.counts.size() == ends &&
             b->owner.messages.size() == static_cast<std::size_t>(c.stored);
    }));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(b->owner.counts[1], c.firstCount);
    EXPECT_EQ(b->owner.counts.back(), 0);
    EXPECT_FALSE(b->rpc->syncPending());
    EXPECT_EQ(b->owner.messages.size(), static_cast<std::size_t>(c.stored));
    if (!c.endLog.isEmpty()) {
      EXPECT_EQ(log.count(LogLevel::warning, c.endLog), 1);
      EXPECT_GE(took, 250);
    }
    EXPECT_LT(took, kShort.syncLimit.count() + 1'000) << "never beyond the sync's own limit";
    // Nothing acknowledged that did not end at "last-seq"; the stream stays up and usable.
    EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), 0);
    EXPECT_EQ(b->rpc->grpcState(), GrpcState::registered);
    for (auto& stored : b->owner.pending) stored.set(true);
    b->owner.holdCompletions = false;
    EXPECT_EQ(a->send("live"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == c.stored + 1u; }));
    EXPECT_EQ(b->owner.counts.size(), ends) << "no second sync";
    reset();
  }
}

TEST_F(GrpcServiceHostile, AnAcknowledgementIsTriedOncePerStreamWhateverTheRelayAnswers) {
  struct Case {
    const char* name;
    std::function<void(testrelay::TestRelay&)> fault;
    QString logged;  // the error line, or empty
  };
  const std::vector<Case> cases = {
      {"refused", [](auto& r) { r.faults().refuse(RelayMethod::AckMessages, "no\nforged line"); },
       QStringLiteral("[GRPC] ERR: _ackMessages() failed to ack messages up to seq: ")},
      {"failed",
       [](auto& r) {
         r.faults().fail(RelayMethod::AckMessages, grpc::Status(grpc::StatusCode::INTERNAL, "x"));
       },
       QStringLiteral("[GRPC] ERR: _ackMessages() failed to ack messages up to seq: ")},
      {"never answered", [](auto& r) { r.faults().stall(RelayMethod::AckMessages); },
       QStringLiteral("[GRPC] ERR: _ackMessages() failed to ack messages up to seq: ")},
      {"ignored", [](auto& r) { r.faults().ignoreAcks(true); }, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(connectPair(QStringLiteral("-a%1").arg(++n)));
    const std::vector<std::uint64_t> seqs = storeForB(2);
    c.fault(relay);
    log.clear();
    const int acksBefore = relay.core().callCount(RelayMethod::AckMessages);
    // Two streams: each replays the same messages and tries one acknowledgement; neither loops,
    // and neither closes the client.
    for (int stream = 1; stream <= 2; ++stream) {
      SCOPED_TRACE(stream);
      if (stream == 2) {
        QCoro::waitFor(b->rpc->close());
        ASSERT_TRUE(waitUntil([&] { return !relay.core().hasStream(b->id()); }));
      }
      const std::size_t countsBefore = b->owner.counts.size();
      ASSERT_TRUE(b->connect());
      ASSERT_TRUE(
          waitUntil([&] { return b->owner.counts.size() == countsBefore + 2 && b->rpc->idle(); }));
      EXPECT_THAT(
          std::vector<qint64>(b->owner.counts.begin() + countsBefore, b->owner.counts.end()),
          ElementsAre(2, 0));
      EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), acksBefore + stream);
      EXPECT_EQ(b->rpc->grpcState(), GrpcState::registered);
      EXPECT_EQ(relay.core().queuedSeqs(b->id()), seqs) << "the relay kept them";
    }
    EXPECT_EQ(b->owner.messages.size(), 4u) << "handed on again: the pipeline knows them";
    EXPECT_EQ(b->owner.closes, 0);
    if (!c.logged.isEmpty()) EXPECT_EQ(log.count(LogLevel::error, c.logged), 2);
    // Relay text reaches the log escaped: it cannot start a line of its own.
    EXPECT_EQ(log.count("forged line"), 0);
    if (std::string(c.name) == "refused") EXPECT_TRUE(log.containsText("no\\u000aforged line"));
    reset();
  }
}

QByteArray blob(qsizetype size) {
  QByteArray b(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) b[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return b;
}

struct Downloaded {
  QByteArray data;
  int chunks = 0;
  std::optional<grpc::Status> error;
};

QCoro::Task<Downloaded> readAll(std::shared_ptr<AttachmentDownload> download) {
  Downloaded out;
  try {
    while (std::optional<ReceivedAttachmentChunk> chunk = co_await download->next()) {
      out.data.append(chunk->joinedChunkData());
      ++out.chunks;
    }
  } catch (const GrpcStatusError& e) {
    out.error = e.status();
  }
  co_return out;
}

TEST_F(GrpcServiceHostile, DownloadsEndWithinTheirBoundsAndFreeTheTransfer) {
  constexpr qsizetype kChunk = 1024;
  constexpr int kChunks = 3;
  const AttachmentDownloadBounds announced = AttachmentDownloadBounds::forAnnounced(
      kChunks * kChunk, kChunks);  // 1 MiB margin and 16 chunks over what was announced
  struct Case {
    const char* name;
    testrelay::RelayFaults::DownloadFault fault;
    std::optional<grpc::StatusCode> code;  // none: the download succeeds
    std::string text;
    int mostChunks;  // that reach the reader
  };
  const std::string stalled =
      "Attachment download stalled: no chunk for " + std::to_string(kStallDeadline.count()) + " ms";
  const std::string tooBig = "Attachment download exceeds its size limit of " +
                             std::to_string(announced.maxBytes) + " bytes";
  const std::vector<Case> cases = {
      {"padded within the margin", {.padThumbnailBytes = 1000}, std::nullopt, {}, kChunks},
      // 1 MiB and more carried in thumbnailData: the first chunk already breaks the cap and
      // never reaches the reader.
      {"thumbnailData beyond the cap",
       {.padThumbnailBytes = static_cast<int>(announced.maxBytes)},
       grpc::StatusCode::RESOURCE_EXHAUSTED,
       tooBig,
       0},
      {"a few empty chunks", {.emptyChunks = 5}, std::nullopt, {}, kChunks + 5},
      {"endless empty chunks",
       {.emptyChunks = -1},
       grpc::StatusCode::RESOURCE_EXHAUSTED,
       "Attachment download exceeds its limit of " + std::to_string(announced.maxChunks) +
           " chunks",
       static_cast<int>(announced.maxChunks)},
      {"stalled before any chunk",
       {.stallAfterChunks = 0},
       grpc::StatusCode::DEADLINE_EXCEEDED,
       stalled,
       0},
      {"stalled after a chunk",
       {.stallAfterChunks = 1},
       grpc::StatusCode::DEADLINE_EXCEEDED,
       stalled,
       1},
      // Nothing of the chunk that does not parse reaches the reader.
      {"chunkData of the wrong wire type after a chunk",
       {.wrongTypeChunkDataFrom = 1},
       grpc::StatusCode::INTERNAL,
       "Attachment chunk malformed: wire type 0 for field 4",
       1},
  };
  ASSERT_NO_FATAL_FAILURE(connectPair(QStringLiteral("-d")));
  const QString transferId = QStringLiteral("hostile-uuid-d_1700000000000");
  const QByteArray data = blob(kChunks * kChunk);
  int next = 0;
  AttachmentChunkSource source = [&]() -> std::optional<messaging::AttachmentChunk> {
    if (next == kChunks) return std::nullopt;
    messaging::AttachmentChunk chunk;
    chunk.set_transferid(transferId.toStdString());
    chunk.set_sequencenumber(static_cast<std::uint32_t>(next));
    chunk.set_totalchunks(kChunks);
    const QByteArray part = data.mid(next * kChunk, kChunk);
    chunk.set_chunkdata(part.constData(), static_cast<std::size_t>(part.size()));
    if (next == 0) {
      chunk.set_fromrlyuserid(a->id());
      chunk.set_torlychanid(a->channelIds[0]);
      chunk.set_thumbnaildata("thumb");
      chunk.set_totalbytes(static_cast<std::uint32_t>(data.size()));
    }
    ++next;
    return chunk;
  };
  ASSERT_EQ(QCoro::waitFor(a->rpc->sendAttachment(source, data.size())), std::nullopt);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Only a stall needs b's short idle limit: the other cases read through a, whose usual limit
    // no chunk of a loaded machine under the sanitizers comes near.
    const bool stalls = c.code == grpc::StatusCode::DEADLINE_EXCEEDED;
    TestClient& reader = stalls ? *b : *a;
    relay.faults().setDownloadFault(c.fault);
    QElapsedTimer clock;
    clock.start();
    const Downloaded got =
        QCoro::waitFor(readAll(reader.rpc->getAttachment(transferId, announced)));
    relay.faults().setDownloadFault(std::nullopt);
    EXPECT_LE(got.chunks, c.mostChunks);
    if (!c.code) {
      ASSERT_FALSE(got.error) << got.error->error_message();
      EXPECT_TRUE(got.data == data);
    } else {
      ASSERT_TRUE(got.error);
      EXPECT_EQ(got.error->error_code(), *c.code);
      EXPECT_EQ(got.error->error_message(), c.text);
      EXPECT_EQ(
          log.count(LogLevel::error, QStringLiteral("[GRPC] ERR: getAttachment() abandoned: ") +
                                         QString::fromStdString(c.text)),
          1);
    }
    if (stalls) EXPECT_GE(clock.elapsed(), kStallDeadline.count());
    // The abandoned call is gone from the channel; the client and the transfer are fine.
    ASSERT_TRUE(waitUntil([&] { return reader.rpc->idle(); }));
    EXPECT_EQ(reader.owner.closes, 0);
    EXPECT_EQ(reader.rpc->grpcState(), GrpcState::registered);
    const Downloaded again = QCoro::waitFor(readAll(a->rpc->getAttachment(transferId, announced)));
    ASSERT_FALSE(again.error);
    EXPECT_TRUE(again.data == data);
  }
}

}  // namespace
}  // namespace tzm::relaytest
