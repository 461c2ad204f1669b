// Attachment sending in a worker process against the two loopback relays: the upload as the
// relay receives it and the attachment message on the same relay, a relay that fails mid-upload
// replaced once, and a cancel mid-upload followed by a retry.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/json_text.h"
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class AttachmentSendTest : public TwoWorkersFixture {
 protected:
  // A file of random bytes under the test's folder; its path.
  QString makeFile(const QString& name, qint64 size) {
    QDir().mkpath(tmp.path() + "/files");
    const QString path = tmp.path() + "/files/" + name;
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          size / sizeof(quint32));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  SendAttachmentsCmd sendCmd(const QStringList& files, qint64 ts) {
    SendAttachmentsCmd cmd;
    cmd.id = a.nextId++;
    cmd.channel = a.dbid(lobby());
    cmd.files = files;
    cmd.text = "caption";
    cmd.ts = ts;
    cmd.transferId = lobby() + "_" + QString::number(ts);
    cmd.mode = 2;  // originalOnly
    return cmd;
  }

  // The reply to a command sent earlier with that id.
  template <class R>
  R awaitReply(qint64 id) {
    const Arrival<R> reply = awaitPush<R>(a, [id](const R& r) { return r.id == id; });
    EXPECT_GE(reply.at, 0) << "no " << R::kTypeName << " for " << id;
    return reply.record;
  }

  // The progress pushes of a transfer: "status message" in arrival order, from `from` on.
  QStringList progress(const QString& transferId, qsizetype from = 0) {
    QStringList out;
    const QList<IsoEnvelope>& got = a.host().received();
    for (qsizetype i = from; i < got.size(); ++i) {
      if (!got[i].is<UIAttachmentProgressCmd>()) continue;
      const auto p = got[i].as<UIAttachmentProgressCmd>();
      if (p.transferKey == transferId) out.append(QString::number(p.status) + " " + p.message);
    }
    return out;
  }

  // The relay a SendAttachment of the transfer was parked on, once there is one.
  testrelay::TestRelay* awaitParkedUpload() {
    testrelay::TestRelay* parked = nullptr;
    const bool found = run([&]() -> QCoro::Task<bool> {
      for (int i = 0; i < 3000 && !parked; ++i) {
        for (testrelay::TestRelay* relay : {&relay1, &relay2}) {
          if (relay->faults().parkedCount(RelayMethod::SendAttachment) > 0) parked = relay;
        }
        if (!parked) co_await QCoro::sleepFor(20ms);
      }
      co_return parked != nullptr;
    }());
    EXPECT_TRUE(found) << "no upload was parked";
    return parked;
  }

  testrelay::TestRelay& other(testrelay::TestRelay* relay) {
    return relay == &relay1 ? relay2 : relay1;
  }

  // The last status pushed for the message's items.
  qint64 awaitMarked(qint64 key, qsizetype from) {
    const Arrival<UIAttachmentReceivedCmd> marked = awaitPush<UIAttachmentReceivedCmd>(
        a, [key](const UIAttachmentReceivedCmd& r) { return r.key == key; }, from);
    EXPECT_GE(marked.at, 0);
    return marked.record.count;
  }
};

TEST_F(AttachmentSendTest, TheRelayGetsTheChunksWithSizesOnlyAndTheMessageComesOnTheSameRelay) {
  start(a);
  ASSERT_FALSE(HasFatalFailure());
  const QString big = makeFile("holiday.bin", 5 * 1024 * 1024);
  const QString small = makeFile("secret-plan.txt", 1000);
  const qint64 ts = QDateTime::currentMSecsSinceEpoch();
  const SendAttachmentsCmd cmd = sendCmd({big, small, tmp.path() + "/missing"}, ts);
  const SendAttachmentsResult reply = a.worker.request<SendAttachmentsResult>(cmd, kDeliveryLimit);
  ASSERT_TRUE(reply.success) << reply.error.value_or("").toStdString();
  EXPECT_EQ(reply.attachmentKey, ts);

  // One relay holds the whole transfer and carried the message; the other saw neither.
  testrelay::TestRelay& carrier =
      relay1.core().callCount(RelayMethod::SendAttachment) > 0 ? relay1 : relay2;
  testrelay::TestRelay& idle = &carrier == &relay1 ? relay2 : relay1;
  const std::string wireId = relayTransferId(cmd.transferId).toStdString();
  EXPECT_TRUE(carrier.core().hasTransfer(wireId));
  EXPECT_EQ(carrier.core().callCount(RelayMethod::SendAttachment), 1);
  EXPECT_EQ(idle.core().callCount(RelayMethod::SendAttachment), 0);
  const auto message = carrier.core().lastRequest<messaging::Message>(RelayMethod::SendMessage);
  ASSERT_TRUE(message);
  EXPECT_FALSE(idle.core().lastRequest<messaging::Message>(RelayMethod::SendMessage));

  // The first chunk: no channel uuid, no names or types, only counts and sizes; two chunks for
  // 5 MiB and 1000 bytes encrypted.
  const auto first =
      carrier.core().lastRequest<messaging::AttachmentChunk>(RelayMethod::SendAttachment);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->totalchunks(), 2u);
  EXPECT_GT(first->totalbytes(), 5u * 1024 * 1024 + 1000);
  const QVariantMap meta = jsontext::decodeObject(QByteArray::fromStdString(first->metadatajson()));
  EXPECT_THAT(meta.keys(), ElementsAre("count", "sizes", "totalBytes"));
  EXPECT_EQ(meta.value("count").toLongLong(), 2);
  EXPECT_EQ(meta.value("totalBytes").toLongLong(), qint64(first->totalbytes()));
  const std::string wire = first->SerializeAsString() + message->SerializeAsString();
  for (const char* hidden : {"holiday", "secret-plan", "text/plain", "caption"}) {
    EXPECT_EQ(wire.find(hidden), std::string::npos) << hidden;
  }
  EXPECT_EQ(wire.find(lobby().toStdString()), std::string::npos);

  // Progress as the UI shows it; the missing path is only skipped.
  EXPECT_THAT(progress(cmd.transferId),
              ElementsAre("0 Encrypting 1/3...", "0 Encrypted 1/3", "0 Encrypting 2/3...",
                          "0 Encrypted 2/3", "1 Sending...", "1 Sending...",
                          "1 Sent, sending notification...", "2 Transfer complete"));
  EXPECT_EQ(awaitMarked(ts, 0), 2);

  a.worker.close();
  expectNothingReadable(a);
}

TEST_F(AttachmentSendTest, ARelayThatFailsMidUploadIsReplacedOnceAndTheOtherCarriesTheMessage) {
  start(a);
  ASSERT_FALSE(HasFatalFailure());
  relay1.faults().stall(RelayMethod::SendAttachment);
  relay2.faults().stall(RelayMethod::SendAttachment);
  const qint64 ts = QDateTime::currentMSecsSinceEpoch();
  const SendAttachmentsCmd cmd = sendCmd({makeFile("a.bin", 4 * 1024 * 1024)}, ts);
  a.host().send(cmd);

  // The first relay has every chunk and goes down before it answers.
  testrelay::TestRelay* failing = awaitParkedUpload();
  ASSERT_TRUE(failing);
  testrelay::TestRelay& replacement = other(failing);
  replacement.faults().release(RelayMethod::SendAttachment);
  failing->stop();

  const SendAttachmentsResult reply = awaitReply<SendAttachmentsResult>(cmd.id);
  ASSERT_TRUE(reply.success) << reply.error.value_or("").toStdString();
  const std::string wireId = relayTransferId(cmd.transferId).toStdString();
  EXPECT_TRUE(replacement.core().hasTransfer(wireId));
  EXPECT_FALSE(failing->core().lastRequest<messaging::Message>(RelayMethod::SendMessage));
  EXPECT_EQ(replacement.core().callCount(RelayMethod::SendAttachment), 1);
  EXPECT_TRUE(replacement.core().lastRequest<messaging::Message>(RelayMethod::SendMessage));
  EXPECT_TRUE(logged(a, {"[AABG] Upload failed on relay"}));
}

TEST_F(AttachmentSendTest, OnlyOneReplacement) {
  start(a);
  ASSERT_FALSE(HasFatalFailure());
  relay1.faults().fail(RelayMethod::SendAttachment, grpc::Status(grpc::StatusCode::INTERNAL, "x"));
  relay2.faults().fail(RelayMethod::SendAttachment, grpc::Status(grpc::StatusCode::INTERNAL, "x"));
  // A relay that answers with an error stays connected: in the pool's fixed order it is chosen
  // again, so there is no replacement and one attempt only.
  const qint64 ts = QDateTime::currentMSecsSinceEpoch();
  const SendAttachmentsCmd cmd = sendCmd({makeFile("b.bin", 1000)}, ts);
  const SendAttachmentsResult reply = a.worker.request<SendAttachmentsResult>(cmd, kDeliveryLimit);
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.attachmentKey, ts);
  // Which relay, what failed and what to do; no status name.
  const QString error = reply.error.value_or(QString());
  EXPECT_TRUE(error.startsWith("File upload failed: the relay \"")) << error.toStdString();
  EXPECT_TRUE(error.endsWith(
      "answered with an error: try again; if it keeps failing, check the relay in Relays"))
      << error.toStdString();
  EXPECT_FALSE(error.contains("INTERNAL"));
  EXPECT_EQ(relay1.core().callCount(RelayMethod::SendAttachment) +
                relay2.core().callCount(RelayMethod::SendAttachment),
            1);
  EXPECT_EQ(progress(cmd.transferId).last(), "3 Send failed");
}

TEST_F(AttachmentSendTest, ACancelMidUploadFailsTheSendAndARetryUploadsTheStoredFilesAgain) {
  start(a);
  ASSERT_FALSE(HasFatalFailure());
  relay1.faults().stall(RelayMethod::SendAttachment);
  relay2.faults().stall(RelayMethod::SendAttachment);
  const qint64 ts = QDateTime::currentMSecsSinceEpoch();
  const SendAttachmentsCmd cmd = sendCmd({makeFile("c.bin", 4 * 1024 * 1024)}, ts);
  a.host().send(cmd);
  testrelay::TestRelay* carrier = awaitParkedUpload();
  ASSERT_TRUE(carrier);

  // Cancelled while the relay holds the upload unfinished: the relay drops it.
  CancelAttachmentTransferCmd cancel;
  cancel.id = a.nextId++;
  cancel.channel = a.dbid(lobby());
  cancel.transferId = cmd.transferId;
  const qsizetype beforeCancel = a.host().receivedCount();
  const auto cancelled = a.worker.request<CancelAttachmentTransferResult>(cancel);
  EXPECT_TRUE(cancelled.success) << cancelled.error.value_or("").toStdString();
  awaitMarked(ts, beforeCancel);
  carrier->faults().release(RelayMethod::SendAttachment);
  other(carrier).faults().release(RelayMethod::SendAttachment);
  const SendAttachmentsResult reply = awaitReply<SendAttachmentsResult>(cmd.id);
  EXPECT_FALSE(reply.success);
  EXPECT_THAT(reply.error.value_or("").toStdString(), StartsWith("File upload failed: "));
  const std::string wireId = relayTransferId(cmd.transferId).toStdString();
  EXPECT_FALSE(relay1.core().hasTransfer(wireId) || relay2.core().hasTransfer(wireId));
  EXPECT_EQ(progress(cmd.transferId).last(), "3 Send failed");

  // The retry uploads what is stored, under the same id.
  RetryAttachmentTransferCmd retry;
  retry.id = a.nextId++;
  retry.channel = a.dbid(lobby());
  retry.key = ts;
  retry.transferId = cmd.transferId;
  const qsizetype beforeRetry = a.host().receivedCount();
  const auto retried = a.worker.request<RetryAttachmentTransferResult>(retry, kDeliveryLimit);
  EXPECT_TRUE(retried.success) << retried.error.value_or("").toStdString();
  EXPECT_TRUE(relay1.core().hasTransfer(wireId) || relay2.core().hasTransfer(wireId));
  EXPECT_THAT(progress(cmd.transferId, beforeRetry),
              ElementsAre("1 Sending...", "1 Sending...", "2 Transfer complete"));

  // Nothing stored under a key without a message; no id at all.
  retry.id = a.nextId++;
  retry.key = ts + 1;
  EXPECT_EQ(a.worker.request<RetryAttachmentTransferResult>(retry).error, "Attachments not found");
  retry.id = a.nextId++;
  retry.transferId = std::nullopt;
  EXPECT_EQ(a.worker.request<RetryAttachmentTransferResult>(retry).error, "Missing transferId");
}

// The send command's limit is the upload's rule of the picked bytes plus 5 s per picked path,
// with no cap below what the upload may take.
TEST(AttachmentSendLimit, GrowsWithThePickedBytesAndPaths) {
  QTemporaryDir dir;
  const auto file = [&](const QString& name, qint64 size) {
    QFile f(dir.path() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));  // sparse
    return f.fileName();
  };
  const struct {
    QStringList files;
    qint64 seconds;
  } cases[] = {
      {{file("one-mib", 1024 * 1024)}, 30 + 10 + 5},
      {{dir.path() + "/x", dir.path() + "/y", dir.path() + "/z"}, 30 + 15},
      {{file("one-byte", 1)}, 31 + 5},
      {{file("hundred-mib", 100 * 1024 * 1024)}, 30 + 1000 + 5},
  };
  for (const auto& c : cases) {
    SendAttachmentsCmd cmd;
    cmd.files = c.files;
    EXPECT_EQ(AppActionsBG::attachmentSendLimit(cmd).limit, std::chrono::seconds(c.seconds))
        << c.files.join(",").toStdString();
  }
}

TEST(AttachmentSendLimit, TheMessageKeyIsTheLastPartOfTheTransferId) {
  EXPECT_EQ(AppActionsBG::_attachmentKeyFromTransferId("u_1700000000000"), 1700000000000);
  EXPECT_EQ(AppActionsBG::_attachmentKeyFromTransferId("a_b_12"), 12);
  EXPECT_EQ(AppActionsBG::_attachmentKeyFromTransferId("no-underscore"), std::nullopt);
  EXPECT_EQ(AppActionsBG::_attachmentKeyFromTransferId("u_x"), std::nullopt);
}

}  // namespace
}  // namespace tzm
