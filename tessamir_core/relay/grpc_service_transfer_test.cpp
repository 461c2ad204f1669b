// Attachment transfers between two relay clients through the loopback relay: a multi-chunk blob
// both ways, uploads that stop or fail, downloads beyond their cap, cancelling a stored
// transfer, and what the relay gets to see of the transfer ids.
#include <thread>

#include "tessamir_core/relay/grpc_status_error.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::relaytest {
namespace {

constexpr qsizetype kChunkBytes = 3670016;     // 3.5 MiB, as the sender cuts attachments
constexpr qsizetype kSmallChunkBytes = 65536;  // where the chunk size does not matter
const QString kChannelUuid = QStringLiteral("0b5e7f7a-2c51-4c0f-8e0c-5d1f6b9a3e21");

QByteArray blob(qsizetype size) {
  QByteArray b(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) b[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return b;
}

// The chunk stream a relay state builds: fields 1-4 on every chunk, 5-9 on the first.
// `beforeChunk` runs before chunk i is handed out and may throw to stop the upload.
AttachmentChunkSource chunksOf(QByteArray data, QString transferId, std::uint32_t from,
                               std::uint32_t channelId, std::function<void(int)> beforeChunk = {},
                               qsizetype chunkBytes = kChunkBytes) {
  const int total = static_cast<int>((data.size() + chunkBytes - 1) / chunkBytes);
  return [=, next = 0]() mutable -> std::optional<messaging::AttachmentChunk> {
    if (next == total) return std::nullopt;
    if (beforeChunk) beforeChunk(next);
    messaging::AttachmentChunk chunk;
    chunk.set_transferid(transferId.toStdString());
    chunk.set_sequencenumber(static_cast<std::uint32_t>(next));
    chunk.set_totalchunks(static_cast<std::uint32_t>(total));
    const QByteArray part = data.mid(next * chunkBytes, chunkBytes);
    chunk.set_chunkdata(part.constData(), static_cast<std::size_t>(part.size()));
    if (next == 0) {
      chunk.set_fromrlyuserid(from);
      chunk.set_torlychanid(channelId);
      chunk.set_metadatajson(R"({"files":1})");
      chunk.set_thumbnaildata("thumb");
      chunk.set_totalbytes(static_cast<std::uint32_t>(data.size()));
    }
    ++next;
    return chunk;
  };
}

struct Downloaded {
  QByteArray data;
  int chunks = 0;
  qint64 messageBytes = 0;  // of the whole chunk messages
  std::optional<grpc::Status> error;
};

// Reads `most` chunks (all, when negative) or to the stream's end.
QCoro::Task<Downloaded> readAll(std::shared_ptr<AttachmentDownload> download, int most = -1) {
  Downloaded out;
  try {
    while (out.chunks != most) {
      std::optional<ReceivedAttachmentChunk> chunk = co_await download->next();
      if (!chunk) break;
      out.data.append(chunk->joinedChunkData());
      ++out.chunks;
      out.messageBytes += chunk->messageBytes();
    }
  } catch (const GrpcStatusError& e) {
    out.error = e.status();
  }
  co_return out;
}

class GrpcServiceTransfer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(relay.start(), 0); }

  void connectPair(GrpcServiceTimings timings = {}) {
    const QList<ChannelData> channels{makeChannel(kChannelUuid)};
    a = std::make_unique<TestClient>(relay, QStringLiteral("a"), channels, timings);
    b = std::make_unique<TestClient>(relay, QStringLiteral("b"), channels, timings);
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(b->connect());
  }

  std::optional<QString> upload(TestClient& from, const QByteArray& data, const QString& id,
                                qsizetype chunkBytes = kChunkBytes) {
    return QCoro::waitFor(from.rpc->sendAttachment(
        chunksOf(data, id, from.id(), from.channelIds[0], {}, chunkBytes), data.size()));
  }

  Downloaded download(TestClient& to, const QString& id, AttachmentDownloadBounds bounds) {
    return QCoro::waitFor(readAll(to.rpc->getAttachment(id, bounds)));
  }

  // Still registered and usable after whatever the test did.
  void expectStillConnected(TestClient& client) {
    EXPECT_TRUE(client.rpc->connectedFlag());
    EXPECT_EQ(client.rpc->grpcState(), GrpcState::registered);
    EXPECT_EQ(client.owner.closes, 0);
    EXPECT_EQ(client.send("still here"), std::nullopt);
  }

  testrelay::TestRelay relay;
  CapturedLog log;
  std::unique_ptr<TestClient> a;
  std::unique_ptr<TestClient> b;
  const QString transferId = kChannelUuid + QStringLiteral("_1700000000000");
};

TEST_F(GrpcServiceTransfer, MultiChunkBlobArrivesByteIdenticalUnderTheSameTransferId) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  const QByteArray data = blob(3 * kChunkBytes - 1234567);  // the last chunk is partial
  ASSERT_EQ(upload(*a, data, transferId), std::nullopt);

  // The relay knows the transfer by the derived id alone.
  const std::string wireId = relayTransferId(transferId).toStdString();
  EXPECT_TRUE(relay.core().hasTransfer(wireId));
  auto first = relay.core().lastRequest<messaging::AttachmentChunk>(RelayMethod::SendAttachment);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->transferid(), wireId);
  EXPECT_EQ(first->totalchunks(), 3u);
  EXPECT_EQ(first->totalbytes(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(QString::fromStdString(first->transferid()).indexOf(kChannelUuid), -1);

  const Downloaded got =
      download(*b, transferId, AttachmentDownloadBounds::forAnnounced(data.size(), 3));
  ASSERT_FALSE(got.error) << got.error->error_message();
  EXPECT_EQ(got.chunks, 3);
  EXPECT_EQ(got.data.size(), data.size());
  EXPECT_TRUE(got.data == data);
  auto request =
      relay.core().lastRequest<messaging::GetAttachmentRequest>(RelayMethod::GetAttachment);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->transferid(), wireId);
  EXPECT_EQ(request->rlyuserid(), b->id());
  EXPECT_EQ(relay.core().refusedCount(), 0) << "every transfer call carried the relay's token";
}

TEST_F(GrpcServiceTransfer, StoppingOneUploadEndsThatCallAloneAndKeepsTheClientConnected) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  const QByteArray data = blob(2 * kSmallChunkBytes + 10);
  const QString otherId = kChannelUuid + QStringLiteral("_1700000000001");
  // Both uploads run at once; the first is cancelled by its sender before its second chunk.
  QCoro::Task<std::optional<QString>> cancelled = a->rpc->sendAttachment(
      chunksOf(
          data, transferId, a->id(), a->channelIds[0],
          [](int i) {
            if (i == 1) {
              throw GrpcStatusError(grpc::StatusCode::CANCELLED, "Attachment upload cancelled");
            }
          },
          kSmallChunkBytes),
      data.size());
  QCoro::Task<std::optional<QString>> other = a->rpc->sendAttachment(
      chunksOf(data, otherId, a->id(), a->channelIds[0], {}, kSmallChunkBytes), data.size());

  EXPECT_EQ(QCoro::waitFor(std::move(cancelled)),
            a->rpc->failureText(grpc::StatusCode::CANCELLED));
  EXPECT_EQ(QCoro::waitFor(std::move(other)), std::nullopt);
  EXPECT_FALSE(relay.core().hasTransfer(relayTransferId(transferId).toStdString()));
  EXPECT_TRUE(relay.core().hasTransfer(relayTransferId(otherId).toStdString()));
  expectStillConnected(*a);
  EXPECT_EQ(log.count(QStringLiteral("[GRPC] _handleGrpcError()")), 0);
  EXPECT_TRUE(download(*b, otherId, AttachmentDownloadBounds::forAnnounced(data.size(), 3)).data ==
              data);
}

TEST_F(GrpcServiceTransfer, DownloadBeyondItsCapIsAbandoned) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  const QByteArray data = blob(2 * kSmallChunkBytes + 99);
  ASSERT_EQ(upload(*a, data, transferId, kSmallChunkBytes), std::nullopt);

  // The cap counts whole chunk messages: their data and every other field.
  const Downloaded whole = download(*b, transferId, {1 << 20, 3});
  ASSERT_FALSE(whole.error);
  const qint64 cap = whole.messageBytes;
  EXPECT_GT(cap, data.size());
  const Downloaded exact = download(*b, transferId, {cap, 3});
  EXPECT_FALSE(exact.error) << "the cap itself is allowed";
  EXPECT_EQ(exact.data.size(), data.size());

  // A relay that sends more than was announced: more bytes than the cap, never all of them.
  const Downloaded over = download(*b, transferId, {cap - 1, 3});
  ASSERT_TRUE(over.error);
  EXPECT_EQ(over.error->error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(over.error->error_message(),
            "Attachment download exceeds its size limit of " + std::to_string(cap - 1) + " bytes");
  EXPECT_LT(over.data.size(), data.size());
  EXPECT_EQ(log.count(LogLevel::error, QStringLiteral("[GRPC] ERR: getAttachment() abandoned")), 1);
  expectStillConnected(*b);
}

TEST_F(GrpcServiceTransfer, ADownloadReadsOnlyAsItsReaderAsks) {
  // The reader below holds a chunk for longer than this; each chunk read on must come within it,
  // on a loaded machine under the sanitizers too.
  constexpr std::chrono::milliseconds kIdleLimit = 1'000ms * kSanitizerSlowdown;
  ASSERT_NO_FATAL_FAILURE(connectPair({.downloadIdleLimit = kIdleLimit}));
  constexpr int kChunks = 8;
  constexpr qsizetype kChunk = 1 << 20;  // far beyond what HTTP/2 lets the relay send ahead
  const QByteArray data = blob(kChunks * kChunk);
  ASSERT_EQ(upload(*a, data, transferId, kChunk), std::nullopt);
  const auto bounds = AttachmentDownloadBounds::forAnnounced(data.size(), kChunks);

  // The reader holds its first chunk for longer than the idle limit: the relay gets no further
  // than the chunk under way, and a reader taking its time is no stalled relay.
  std::shared_ptr<AttachmentDownload> held = b->rpc->getAttachment(transferId, bounds);
  const Downloaded first = QCoro::waitFor(readAll(held, 1));
  ASSERT_FALSE(first.error) << first.error->error_message();
  EXPECT_FALSE(
      waitUntil([&] { return relay.core().downloadChunksSent() == kChunks; }, kIdleLimit + 500ms));
  EXPECT_LE(relay.core().downloadChunksSent(), 2);
  const Downloaded rest = QCoro::waitFor(readAll(held));
  ASSERT_FALSE(rest.error) << rest.error->error_message();
  EXPECT_EQ(first.chunks + rest.chunks, kChunks);
  EXPECT_TRUE(first.data + rest.data == data);

  // Cancelled while its reader holds a chunk and nothing is being read: the call still ends.
  std::shared_ptr<AttachmentDownload> dropped = b->rpc->getAttachment(transferId, bounds);
  ASSERT_EQ(QCoro::waitFor(readAll(dropped, 1)).chunks, 1);
  dropped->cancel();
  const Downloaded cancelled = QCoro::waitFor(readAll(dropped));
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_TRUE(waitUntil([&] { return b->rpc->idle(); }));
  EXPECT_EQ(log.count(QStringLiteral("[GRPC] ERR: getAttachment() abandoned")), 0);
  expectStillConnected(*b);
}

QCoro::Task<> readAllInto(std::shared_ptr<AttachmentDownload> download,
                          std::optional<Downloaded>* out) {
  *out = co_await readAll(std::move(download));
}

TEST_F(GrpcServiceTransfer, AReaderThatAsksBeforeItsChunkHasComeInStillHasItsIdleLimit) {
  ASSERT_NO_FATAL_FAILURE(connectPair({.downloadIdleLimit = kStallDeadline}));
  ASSERT_EQ(upload(*a, blob(3 * kSmallChunkBytes), transferId, kSmallChunkBytes), std::nullopt);
  relay.faults().setDownloadFault(testrelay::RelayFaults::DownloadFault{.stallAfterChunks = 1});

  // The first chunk is read while this thread is busy: its arrival waits in this thread's queue
  // when the reader first asks. (gRPC's side cannot be watched from here; the pause makes it
  // all but certain that the chunk has been read by then.)
  std::shared_ptr<AttachmentDownload> download = b->rpc->getAttachment(transferId, {1 << 20, 16});
  ASSERT_TRUE(
      relay.core().waitFor([&] { return relay.core().downloadChunksSent() == 1; }, kWaitLimit));
  std::this_thread::sleep_for(300ms);
  std::optional<Downloaded> got;
  QCoro::Task<> reading = readAllInto(download, &got);

  // The relay then stalls: the reader, back for the next chunk, still hears so.
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->chunks, 1);
  ASSERT_TRUE(got->error);
  EXPECT_EQ(got->error->error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  relay.faults().setDownloadFault(std::nullopt);
  EXPECT_TRUE(waitUntil([&] { return b->rpc->idle(); }));
  expectStillConnected(*b);
}

TEST_F(GrpcServiceTransfer, DownloadFailuresComeOutOfTheStreamAndLeaveTheClientAlone) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  const Downloaded missing = download(*b, transferId, {1 << 20, 16});
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->error_code(), grpc::StatusCode::NOT_FOUND);

  // Cancelled by its reader while the relay holds the call.
  ASSERT_EQ(upload(*a, blob(100), transferId), std::nullopt);
  relay.faults().stall(RelayMethod::GetAttachment);
  std::shared_ptr<AttachmentDownload> held = b->rpc->getAttachment(transferId, {1 << 20, 16});
  ASSERT_TRUE(relay.core().waitFor(
      [&] { return relay.faults().parkedCount(RelayMethod::GetAttachment) == 1; }, kWaitLimit));
  held->cancel();
  const Downloaded cancelled = QCoro::waitFor(readAll(held));
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->error_code(), grpc::StatusCode::CANCELLED);
  relay.faults().release(RelayMethod::GetAttachment);

  EXPECT_EQ(log.count(QStringLiteral("[GRPC] _handleGrpcError()")), 0);
  expectStillConnected(*b);
}

TEST_F(GrpcServiceTransfer, UploadFailureTexts) {
  GrpcServiceTimings quick;
  quick.uploadDeadlineBase = kStallDeadline;
  quick.uploadDeadlinePerMiB = 0ms;
  ASSERT_NO_FATAL_FAILURE(connectPair(quick));
  const auto failWith = [&](grpc::StatusCode code) {
    return [this, code] { relay.faults().fail(RelayMethod::SendAttachment, {code, "refused"}); };
  };
  const auto small = [&] { return chunksOf(blob(10), transferId, a->id(), a->channelIds[0]); };
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::function<AttachmentChunkSource()> source;
    QString text;
    bool closes;
  } cases[] = {
      {"relay refuses the size", failWith(grpc::StatusCode::RESOURCE_EXHAUSTED), small,
       a->rpc->failureText(grpc::StatusCode::RESOURCE_EXHAUSTED), false},
      {"other status", failWith(grpc::StatusCode::PERMISSION_DENIED), small,
       a->rpc->failureText(grpc::StatusCode::PERMISSION_DENIED), false},
      {"deadline", [&] { relay.faults().stall(RelayMethod::SendAttachment); }, small,
       a->rpc->failureText(grpc::StatusCode::DEADLINE_EXCEEDED), false},
      {"relay's own refusal", [] {},
       [&] {
         // Starts with chunk 1: the relay answers with its error text, no status error.
         return AttachmentChunkSource(
             [chunk = std::optional<messaging::AttachmentChunk>([] {
                messaging::AttachmentChunk c;
                c.set_transferid("t_1");
                c.set_sequencenumber(1);
                return c;
              }())]() mutable { return std::exchange(chunk, std::nullopt); });
       },
       QStringLiteral("chunks out of order"), false},
      {"source breaks", [] {},
       [&] {
         return chunksOf(blob(10), transferId, a->id(), a->channelIds[0],
                         [](int) { throw std::runtime_error("disk gone"); });
       },
       QStringLiteral("Failed to upload attachment: disk gone"), false},
      {"relay unavailable", failWith(grpc::StatusCode::UNAVAILABLE), small,
       a->rpc->failureText(grpc::StatusCode::UNAVAILABLE), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(QCoro::waitFor(a->rpc->sendAttachment(c.source(), 10)), c.text);
    relay.faults().clearFailure(RelayMethod::SendAttachment);
    relay.faults().release(RelayMethod::SendAttachment);
    if (c.closes) {
      ASSERT_TRUE(waitUntil([&] { return a->owner.closes == 1 && !a->rpc->connectedFlag(); }));
    } else {
      EXPECT_TRUE(a->rpc->connectedFlag());
    }
  }
  EXPECT_EQ(QCoro::waitFor(a->rpc->sendAttachment(small(), 10)), "Not connected");
  try {
    (void)a->rpc->getAttachment(transferId, {10, 1});
    ADD_FAILURE() << "getAttachment on a closed client must throw";
  } catch (const GrpcStatusError& e) {
    EXPECT_EQ(e.code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(e.status().error_message(), "Not connected");
  }
  EXPECT_EQ(QCoro::waitFor(a->rpc->cancelAttachment(transferId)), "Not connected");
  EXPECT_EQ(relay.core().callCount(RelayMethod::GetAttachment), 0);
  EXPECT_EQ(relay.core().callCount(RelayMethod::CancelAttachment), 0);
}

TEST_F(GrpcServiceTransfer, UploadDeadlineGrowsByTenSecondsPerMiBOrPart) {
  TestClient client(relay, QStringLiteral("d"), {});
  const struct {
    qint64 bytes;
    std::chrono::milliseconds deadline;
  } cases[] = {{0, 30s}, {-5, 30s}, {1, 31s}, {1048576, 40s}, {1572864, 45s}, {3670016, 65s}};
  for (const auto& c : cases) {
    EXPECT_EQ(client.rpc->uploadDeadline(c.bytes), c.deadline) << c.bytes;
  }
}

TEST_F(GrpcServiceTransfer, CancelRemovesTheStoredTransferAndItsFailuresKeepTheClient) {
  GrpcServiceTimings quick;
  quick.callDeadline = kStallDeadline;
  ASSERT_NO_FATAL_FAILURE(connectPair(quick));
  ASSERT_EQ(upload(*a, blob(100), transferId), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(b->rpc->cancelAttachment(transferId)), "only the uploader can cancel");
  EXPECT_EQ(QCoro::waitFor(a->rpc->cancelAttachment(transferId)), std::nullopt);
  EXPECT_FALSE(relay.core().hasTransfer(relayTransferId(transferId).toStdString()));
  auto request =
      relay.core().lastRequest<messaging::CancelAttachmentRequest>(RelayMethod::CancelAttachment);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->transferid(), relayTransferId(transferId).toStdString());
  EXPECT_EQ(request->rlyuserid(), a->id());

  relay.faults().stall(RelayMethod::CancelAttachment);
  EXPECT_EQ(QCoro::waitFor(a->rpc->cancelAttachment(transferId)),
            a->rpc->failureText(grpc::StatusCode::DEADLINE_EXCEEDED));
  relay.faults().release(RelayMethod::CancelAttachment);
  expectStillConnected(*a);

  relay.faults().fail(RelayMethod::CancelAttachment, {grpc::StatusCode::UNAVAILABLE, "down"});
  EXPECT_EQ(QCoro::waitFor(a->rpc->cancelAttachment(transferId)),
            a->rpc->failureText(grpc::StatusCode::UNAVAILABLE));
  EXPECT_TRUE(waitUntil([&] { return a->owner.closes == 1; }));
}

}  // namespace
}  // namespace tzm::relaytest
