// Two worker processes and an attachment message as the UI drives them: A sends a picture and a
// file; B stores the metadata and thumbnails, pulls the chunks and its decrypted files equal A's
// byte for byte; B exports a copy, which the close removes, and deletes the message. A pull
// cancelled mid-transfer writes no file.
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include "tessamir_core/data/attachment_records.h"
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;

QByteArray randomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator gen(static_cast<quint32>(size));
  for (char& c : bytes) c = static_cast<char>(gen.generate() & 0xFF);
  return bytes;
}

QByteArray pngBytes() {
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 90));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class AttachmentFixture : public TwoWorkersFixture {
 protected:
  // A file of the test's own, for A to pick.
  QString pick(const QString& name, const QByteArray& bytes) {
    const QString path = tmp.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // A sends the files to the lobby as the composer does; the message's key.
  qint64 sendFiles(const QStringList& paths, const QString& caption) {
    SendAttachmentsCmd cmd;
    cmd.id = a.nextId++;
    cmd.channel = a.dbid(lobby());
    cmd.files = paths;
    for (const QString& path : paths) cmd.names.append(QFileInfo(path).fileName());
    cmd.text = caption;
    cmd.ts = QDateTime::currentMSecsSinceEpoch();
    cmd.transferId = lobby() + "_" + QString::number(cmd.ts);
    cmd.mode = static_cast<qint64>(MediaImageExportMode::originalOnly);
    const auto reply = a.worker.request<SendAttachmentsResult>(cmd, kDeliveryLimit);
    EXPECT_TRUE(reply.success) << reply.error.value_or(QString()).toStdString();
    EXPECT_EQ(reply.attachmentKey, cmd.ts);
    return cmd.ts;
  }

  template <class R, class Cmd>
  R ask(Peer& p, Cmd cmd) {
    cmd.id = p.nextId++;
    return p.worker.request<R>(cmd);
  }
  MsgDataAttachments list(Peer& p, qint64 key) {
    LoadAttachmentsMetaCmd cmd;
    cmd.channel = p.dbid(lobby());
    cmd.key = key;
    const auto reply = ask<LoadAttachmentsMetaResult>(p, cmd);
    return reply.success ? MsgDataAttachments::fromMap(*reply.meta) : MsgDataAttachments();
  }
  std::optional<QByteArray> file(Peer& p, const QString& id) {
    LoadAttachmentFileCmd cmd;
    cmd.channel = p.dbid(lobby());
    cmd.file = id;
    return ask<LoadAttachmentFileResult>(p, cmd).bytes;
  }
  std::optional<QByteArray> thumbnail(Peer& p, const QString& id) {
    LoadAttachmentThumbnailCmd cmd;
    cmd.channel = p.dbid(lobby());
    cmd.thumb = id;
    return ask<LoadAttachmentThumbnailResult>(p, cmd).bytes;
  }
  QString folder(Peer& p) { return p.worker.dataDir() + "/a/" + QString::number(p.dbid(lobby())); }
  QByteArray onDisk(Peer& p, const QString& id) {
    QFile f(folder(p) + "/" + id);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // B's completion push of the transfer, from `from` on.
  Arrival<UIAttachmentProgressCmd> received(const QString& transferId, qsizetype from = 0) {
    return awaitPush<UIAttachmentProgressCmd>(
        b,
        [&](const UIAttachmentProgressCmd& r) {
          return r.transferKey == transferId && r.isDownload && r.status == 2;
        },
        from);
  }
};

TEST_F(AttachmentFixture, TwoFilesCrossByteForByteAndAreExportedAndDeleted) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(b, b.dbid(lobby()));

  const QByteArray picture = pngBytes();
  const QByteArray data = randomBytes(5'000'000);  // two chunks
  const qint64 key = sendFiles({pick("picture.png", picture), pick("data.bin", data)}, "files");
  const QString transferId = lobby() + "_" + QString::number(key);

  // B is shown the message, then receives the files.
  const Arrival<UISendMsgCmd> shown = awaitPush<UISendMsgCmd>(b, [&](const UISendMsgCmd& r) {
    return r.data.channelDbid == b.dbid(lobby()) &&
           MsgDataUI::fromMap(r.data.msgMap).msgData.type == MsgType::attachment;
  });
  ASSERT_GE(shown.at, 0);
  const Arrival<UIAttachmentProgressCmd> done = received(transferId);
  ASSERT_GE(done.at, 0) << "B never completed the pull";
  // Progress as it came: "Receiving..." rising to the total, then the completion.
  QList<qint64> receiving;
  for (const IsoEnvelope& r : b.host().received()) {
    if (!r.is<UIAttachmentProgressCmd>()) continue;
    const auto p = r.as<UIAttachmentProgressCmd>();
    if (p.transferKey != transferId) continue;
    EXPECT_TRUE(p.isDownload);
    EXPECT_EQ(p.totalBytes, done.record.totalBytes);
    if (p.status == 1) {
      EXPECT_EQ(p.message, "Receiving...");
      receiving.append(p.bytesDone);
    }
  }
  ASSERT_EQ(receiving.size(), 2);
  EXPECT_LT(receiving[0], receiving[1]);
  EXPECT_EQ(receiving[1], done.record.totalBytes);
  EXPECT_EQ(done.record.message, "Receive complete");

  // The same list on both sides; B's items complete, its files and thumbnails A's.
  const MsgDataAttachments sent = list(a, key);
  const MsgDataAttachments got = list(b, key);
  ASSERT_EQ(got.count(), 2);
  ASSERT_EQ(sent.count(), 2);
  const QList<QByteArray> plain = {picture, data};
  for (qsizetype i = 0; i < 2; ++i) {
    const AttachmentMeta& item = *got.items[i];
    EXPECT_EQ(item.fileCuid, sent.items[i]->fileCuid);
    EXPECT_EQ(item.status, static_cast<qint64>(AttachmentStatus::complete));
    EXPECT_TRUE(file(b, item.fileCuid) == plain[i]) << "file " << i;
    EXPECT_EQ(onDisk(b, item.fileCuid), onDisk(a, item.fileCuid)) << "file " << i;
  }
  ASSERT_TRUE(got.items[0]->thumbCuid);
  const std::optional<QByteArray> thumb = thumbnail(b, *got.items[0]->thumbCuid);
  ASSERT_TRUE(thumb && !thumb->isEmpty());
  EXPECT_TRUE(thumb == thumbnail(a, *got.items[0]->thumbCuid));

  // An export: a plain copy in B's temporary folder.
  ExportAttachmentToTempCmd exportCmd;
  exportCmd.channel = b.dbid(lobby());
  exportCmd.file = got.items[1]->fileCuid;
  exportCmd.name = "data.bin";
  const auto exported = ask<ExportAttachmentToTempResult>(b, exportCmd);
  ASSERT_TRUE(exported.success);
  EXPECT_TRUE(exported.path->startsWith(b.worker.dataDir() + "/tmp/"));
  QFile copy(*exported.path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll() == data);

  // Deleted on B with its message: the record, the list and every file go; A keeps its own.
  DeleteAttachmentMessageCmd deleteCmd;
  deleteCmd.channel = b.dbid(lobby());
  deleteCmd.key = key;
  deleteCmd.serial = MsgDataUI::fromMap(shown.record.data.msgMap).msgData.ingestOrderLocal;
  deleteCmd.transferId = transferId;
  ASSERT_TRUE(deleteCmd.serial);
  const auto deleted = ask<DeleteAttachmentMessageResult>(b, deleteCmd);
  EXPECT_TRUE(deleted.success) << deleted.error.value_or(QString()).toStdString();
  EXPECT_EQ(list(b, key).count(), 0);
  EXPECT_TRUE(QDir(folder(b)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  EXPECT_EQ(list(a, key).count(), 2);

  // The close removes the temporary folder.
  a.worker.close();
  b.worker.close();
  EXPECT_FALSE(QFileInfo::exists(b.worker.dataDir() + "/tmp"));
  expectNothingReadable(a);
  expectNothingReadable(b);
}

TEST_F(AttachmentFixture, APullCancelledMidTransferWritesNoFile) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  // Every download stops after its first chunk until the test lets it go on.
  for (testrelay::TestRelay* relay : {&relay1, &relay2}) {
    relay->faults().setDownloadFault(testrelay::RelayFaults::DownloadFault{.stallAfterChunks = 1});
  }
  const QByteArray data = randomBytes(8'000'000);  // three chunks
  const qsizetype from = b.host().receivedCount();
  const qint64 key = sendFiles({pick("data.bin", data)}, "big file");
  const QString transferId = lobby() + "_" + QString::number(key);
  ASSERT_GE(
      awaitPush<UIAttachmentProgressCmd>(
          b, [&](const UIAttachmentProgressCmd& r) { return r.transferKey == transferId; }, from)
          .at,
      0);

  // B gives the message up while its pull waits: the pull ends and no file takes its name.
  DeleteAttachmentMessageCmd deleteCmd;
  deleteCmd.channel = b.dbid(lobby());
  deleteCmd.key = key;
  deleteCmd.transferId = transferId;
  EXPECT_TRUE(ask<DeleteAttachmentMessageResult>(b, deleteCmd).success);
  EXPECT_TRUE(logged(b, {"[ATTACH-PULL] Error pulling attachment files"}, from));
  for (testrelay::TestRelay* relay : {&relay1, &relay2}) relay->faults().setDownloadFault({});
  // The pull has ended: no completion came before, none can come after.
  const QList<IsoEnvelope>& got = b.host().received();
  EXPECT_TRUE(std::none_of(got.begin() + from, got.end(), [&](const IsoEnvelope& r) {
    return r.is<UIAttachmentProgressCmd>() &&
           r.as<UIAttachmentProgressCmd>().transferKey == transferId &&
           r.as<UIAttachmentProgressCmd>().status == 2;
  }));
  EXPECT_EQ(list(b, key).count(), 0);
  EXPECT_TRUE(QDir(folder(b)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

}  // namespace
}  // namespace tzm
