// The receiving side of attachments in an in-process worker with two loopback relays: incoming
// notifications (hostile ones refused with nothing written), the pull of the files from a relay
// (streamed, capped, cancelled), and the loading, export (with the image options) and deletion
// handlers.
// A worker registers its record types with the process's database once: one test per process,
// as CTest runs them.
#include <gmock/gmock.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/data/attachment_wire_data.h"
#include "tessamir_core/imagez/image_test_support.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/stores/seed_config.h"
#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/relay/test_relay.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::run;
using test::waitUntil;
using testrelay::RelayMethod;

// Both `upload` and the expected progress figures use this size, so the relay's pieces and the
// byte counts in the checks stay in step.
constexpr qint64 kChunkBytes = kAttachmentChunkBytes;
// The first of the three seeded channels, and the one the fixture works with. Its uuid is also the
// front part of the transfer ids, which is why the log scan searches for it.
const QString kLobby = QStringLiteral("a00000000000000000000001");

// The size is the seed, so equal sizes give equal bytes. Files in one message need different sizes
// if a mix-up between them is to show in the comparisons.
QByteArray randomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator gen(static_cast<quint32>(size));
  for (char& c : bytes) c = static_cast<char>(gen.generate() & 0xFF);
  return bytes;
}

// `sizeBytes` is the plaintext length and `encryptedSizeBytes` the file's length in the joined
// stream. Nothing is checked here, so a test can pass ids and sizes that contradict the real
// files.
std::shared_ptr<AttachmentMeta> meta(QString fileCuid, std::optional<QString> thumbCuid,
                                     qint64 sizeBytes, std::optional<qint64> encryptedSizeBytes) {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = std::move(fileCuid);
  m->thumbCuid = std::move(thumbCuid);
  m->originalName = QStringLiteral("photo.jpg");
  m->mimeType = QStringLiteral("image/jpeg");
  m->sizeBytes = sizeBytes;
  m->encryptedSizeBytes = encryptedSizeBytes;
  // The receiver has to replace this with its own state: the tests of failing pulls expect
  // `transferring` for files that did not arrive, although the notification said complete.
  m->status = static_cast<qint64>(AttachmentStatus::complete);  // the sender's own view
  return m;
}

// A message's files as a sender makes them: encrypted with the channel's attachment context.
struct Outgoing {
  // Index i here, in `thumbsPlain` and in `list.items` means the same file, so a decrypted reply
  // can be compared by position.
  QList<QByteArray> plain;
  QList<QByteArray> thumbsPlain;
  MsgDataAttachments list;
  // Encrypted thumbnails, keyed by the `thumbCuid` of their item. They travel in the notification,
  // while the files in `joined` are pulled from the relay.
  BytesByName thumbnails;
  QByteArray joined;  // the encrypted files in item order
};

// Tests upload files to a relay, hand the decrypted notification straight to the handler, and talk
// to the worker through dispatched commands. Whatever the worker pushes lands in `sent`, so an
// index into that list serves as a point in time: take `sent.size()` before an action and look
// from there on.
class AttachmentLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    const int port1 = relay1.start();
    const int port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    QDir().mkpath(dataDir());
    // The ports are known only after both relays have started, and the worker must find the file
    // when it initialises, so the seed is written between those two steps.
    QFile seed(dataDir() + "/" + SeedConfig::kFileName);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"tok-one"},)"
                              R"({"host":"127.0.0.1","port":%2,"token":"tok-two"}],)"
                              R"("channels":["%3","b00000000000000000000002",)"
                              R"("c00000000000000000000003"]})")
                   .arg(port1)
                   .arg(port2)
                   .arg(kLobby)
                   .toUtf8());
    // Closing flushes what QFile still buffers, so the complete JSON is on disk before the worker
    // starts.
    seed.close();

    CreateIsoParamsCmd params;
    params.dataDir = dataDir();
    // The callback captures the fixture and runs for as long as the worker pushes. `sent` is
    // declared before `worker` and therefore outlives it.
    params.sendPort = IsoSendPort([this](const IsoEnvelope& r) { sent.append(r); });
    worker =
        std::make_unique<ProcBgIso>(params, BgWorkerOptions{.testKeyFolder = tmp.path() + "/keys"});
    // Initialisation runs as a task of the worker; its end shows up as a pushed `IsoInitResult`,
    // which the next line waits for before `actions` is used.
    worker->startTask(worker->_init());
    ASSERT_TRUE(waitUntil([&] { return indexOf("IsoInitResult") >= 0; }));
    actions = &worker->appActions();
    // Both relays delivered their backlog: connected, the channel registered on each.
    ASSERT_TRUE(waitUntil([&] { return countOf("UIRelaySyncDoneCmd") >= 2; }));
    // The worker's own channel object is taken, not a copy, so encryption in the test and
    // decryption in the worker work from the same channel state.
    for (const auto& c : actions->connState->channels) {
      if (c->channelData->uuid == kLobby) channel = c;
    }
    ASSERT_TRUE(channel);
    // This may be either of the two seeded relays; `relayServer` finds the matching server by its
    // port.
    relay = actions->connState->relays.front();
    // The test's own handler, bound to the worker's `procMsg`. It lets `deliver` call the handler
    // directly, without sending a message through the ratchet.
    xtra = std::make_unique<ProcBgMsgXtra>(*actions->procMsg);
  }

  // The order matters: the handler refers to the worker's `procMsg` and goes first, then the
  // worker is asked to close and its reply awaited, and only then is it destroyed. The close id
  // 9999 lies far from the request ids, which count up from 100.
  void TearDown() override {
    xtra.reset();
    CloseCmd close;
    close.id = 9999;
    worker->dispatch(IsoEnvelope::of(close));
    EXPECT_TRUE(waitUntil([&] { return indexOf("CloseResult") >= 0; }));
    worker.reset();
  }

  QString dataDir() const { return tmp.path() + "/data"; }
  qint64 dbid() const { return channel->channelData->dbid; }
  // Needs a channel that has its attachments box, since the optional is dereferenced unchecked.
  QString boxName() const { return *channel->channelData->attachmentsBoxCuid; }
  QString folder() const { return actions->store().attachmentFileManager->getChannelPath(dbid()); }
  // For key 1700000100000 this gives a00000000000000000000001_1700000100000. The channel uuid is
  // readable in it, so a transfer id must not reach a log line as it is.
  QString transferIdOf(qint64 key) const { return kLobby + "_" + QString::number(key); }
  // Faults and call counts have to be set and read at the server the worker pulls from; the other
  // relay would show no calls at all.
  testrelay::TestRelay& relayServer() {
    return relay->relayData->port == relay1.port() ? relay1 : relay2;
  }

  // The search includes `from` itself and gives -1 when nothing matches. It does not wait; callers
  // put it inside `waitUntil` for pushes still to come.
  qsizetype indexOf(const QString& type, qsizetype from = 0) const {
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].type == type) return i;
    }
    return -1;
  }
  // `from` must not pass the end of `sent`. Marks taken from an earlier `sent.size()` satisfy
  // this, because the list only grows.
  qsizetype countOf(const QString& type, qsizetype from = 0) const {
    return std::count_if(sent.begin() + from, sent.end(),
                         [&](const IsoEnvelope& r) { return r.type == type; });
  }
  // Looks at lines that have already arrived. For work that still runs it has to be polled with
  // `waitUntil`, otherwise a false result may just mean too early.
  bool logged(const QString& text, qsizetype from = 0) const {
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].is<BgLogMessage>() && sent[i].as<BgLogMessage>().line.contains(text)) {
        return true;
      }
    }
    return false;
  }
  // The progress pushes of a transfer, from `from` on.
  QList<UIAttachmentProgressCmd> progress(qsizetype from = 0) const {
    // Pushes are not filtered by transfer id, so the mark has to lie after the pushes of earlier
    // transfers.
    QList<UIAttachmentProgressCmd> out;
    for (qsizetype i = from; i < sent.size(); ++i) {
      if (sent[i].is<UIAttachmentProgressCmd>()) out.append(sent[i].as<UIAttachmentProgressCmd>());
    }
    return out;
  }
  bool completed(qsizetype from) const {
    for (const auto& p : progress(from)) {
      // Status 2 marks the closing push of a pull; the first chunk's push carries status 1.
      if (p.status == 2) return true;
    }
    return false;
  }

  // Every entry of the channel folder, hidden ones too, with its size.
  QStringList folderEntries() const {
    // Names with sizes, such as an id followed by :4 for the four bytes "kept", make an added,
    // removed or resized file visible when two snapshots are compared. Sorting makes them
    // independent of directory order, and a missing folder gives an empty list.
    QStringList out;
    for (const QFileInfo& info :
         QDir(folder()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      out.append(info.fileName() + ":" + QString::number(info.size()));
    }
    out.sort();
    return out;
  }
  // Returns null when no list is stored under the key, which the tests use to tell a refused
  // notification from an accepted one.
  std::shared_ptr<MsgDataAttachments> stored(qint64 key) {
    return run(actions->store().attachmentsManager->loadAttachments(dbid(), boxName(), key));
  }

  QByteArray encrypt(const QByteArray& plain) {
    // The coroutine takes what it needs as parameters, which are kept in its own frame. Captures
    // would live in the lambda object instead and tie the coroutine to that object's lifetime.
    return run([](std::shared_ptr<ChannelState> c, AttachmentFileManager* files,
                  QByteArray bytes) -> QCoro::Task<QByteArray> {
      const AttachmentCryptoContext context =
          co_await AttachmentPreparation::_buildAttachmentCryptoContext(c);
      // Cipher sequence and parameters come from the channel's attachment context, so the worker
      // can decrypt the result with what it knows about the channel.
      const CryptoResult r = co_await files->cryptoIsolateManager().encrypt(
          bytes, c->channelData->uuid, context.cipherSequence, false, std::nullopt,
          toVariantMap(context.cipherParams));
      co_return r.data;
    }(channel, actions->store().attachmentFileManager.get(), plain));
  }

  // Builds the message so that list and stream agree: files are appended to `joined` in item
  // order, and `encryptedSizeBytes` tells the receiver where to cut. With encrypted lengths e1 and
  // e2, the second file covers bytes e1 to e1 + e2.
  Outgoing outgoing(const QList<qsizetype>& sizes) {
    Outgoing out;
    for (const qsizetype size : sizes) {
      const QByteArray plain = randomBytes(size);
      // The remainder gives the two thumbnails of a message different lengths and so different
      // bytes: 5,000,000 gives 305 and 3,000,000 gives 303.
      const QByteArray thumb = randomBytes(300 + size % 7);
      const QByteArray enc = encrypt(plain);
      const QByteArray encThumb = encrypt(thumb);
      const QString thumbId = Cuid::generate();
      out.plain.append(plain);
      out.thumbsPlain.append(thumb);
      out.list.items.append(meta(Cuid::generate(), thumbId, plain.size(), enc.size()));
      // The encrypted length, as with `encryptedSizeBytes`; `meta` leaves this field unset.
      out.list.items.last()->thumbSizeBytes = encThumb.size();
      out.thumbnails.insert(thumbId, encThumb);
      out.joined += enc;
    }
    return out;
  }

  // The sender's upload, made directly at the relay: the joined files cut into chunks.
  void upload(const Outgoing& out, const QString& transferId, qint64 bytes = -1) {
    // A negative `bytes` sends everything. Otherwise just that many leading bytes go up while the
    // list still announces the full sizes; the value must not exceed the joined length.
    const QByteArray joined = bytes < 0 ? out.joined : out.joined.first(bytes);
    AttachmentUploadData data;
    data.channelDbid = dbid();
    data.transferId = transferId;
    data.metadataJson = QString::fromUtf8(jsontext::encode(out.list.toMap()));
    data.thumbnailData = AttachmentWireData(out.list, out.thumbnails).thumbnailsToBytes();
    QList<QByteArray> pieces;
    // `mid` stops at the end of the data, so the last piece is shorter unless the length is a
    // multiple of the chunk size.
    for (qint64 at = 0; at < joined.size(); at += kChunkBytes) {
      pieces.append(joined.mid(at, kChunkBytes));
    }
    // An upload without content still carries one chunk, an empty one.
    if (pieces.isEmpty()) pieces.append(QByteArray());
    data.chunks = pieces;
    // The total is that of the bytes really sent, so a shortened upload is consistent for the
    // relay and the gap shows only against the list's sizes.
    data.totalBytes = joined.size();
    // No value means no error. The assertion leaves this helper alone; the calling test runs on
    // with the failure recorded.
    ASSERT_EQ(run(relay->sendAttachmentRPC(data)), std::nullopt);
  }

  // The notification as the pipeline hands it over, decrypted.
  MsgXtraProcessResult deliver(const QByteArray& notification, qint64 key,
                               std::optional<QString> transferId) {
    // The message time in milliseconds is the key under which the attachment list is stored, so
    // `key` here is the one to pass to `stored` later.
    MsgData msg(QString(), MsgType::attachment, QStringLiteral("peer-uuid"),
                QDateTime::fromMSecsSinceEpoch(key));
    msg.attachmentData = notification;
    msg.content2 = std::move(transferId);
    InMsgData job;
    job.channelState = channel;
    // Names the relay that `upload` used, so the pull goes to where the files are.
    job.relayDbid = relay->dbid();
    job.relayName = relay->name();
    // Returns when the notification has been handled. A pull it started goes on in the background,
    // so its outcome must be awaited through `sent`.
    return run(xtra->processExtraMessageTypes(job, msg));
  }

  // Sends a command and waits for the reply of type `R` with the same id. The command is taken by
  // value, so the caller's object keeps its own id and can be sent again. Without a reply the test
  // fails and a default `R` comes back.
  template <class R, class Cmd>
  R request(Cmd cmd) {
    cmd.id = nextId++;
    // Taken before the dispatch, so a reply that arrives during the call itself is found too.
    const qsizetype before = sent.size();
    worker->dispatch(IsoEnvelope::of(cmd));
    qsizetype at = -1;
    EXPECT_TRUE(waitUntil([&] {
      for (qsizetype i = before; i < sent.size(); ++i) {
        if (sent[i].type == R::kTypeName && sent[i].id == cmd.id) {
          at = i;
          return true;
        }
      }
      return false;
    }));
    return at < 0 ? R() : sent[at].as<R>();
  }

  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  // Pushes in arrival order, log lines included. Nothing is removed during a test, which keeps
  // earlier indices valid as marks.
  QList<IsoEnvelope> sent;
  std::unique_ptr<ProcBgIso> worker;
  // Borrowed from the worker and dangling once `worker` is reset.
  AppActionsBG* actions = nullptr;
  std::shared_ptr<ChannelState> channel;
  std::shared_ptr<RelayState> relay;
  std::unique_ptr<ProcBgMsgXtra> xtra;
  qint64 nextId = 100;
};

// Each case goes through the same steps as a genuine notification and must leave the folder, the
// stored lists and the relay's pull count as they were. A fault often sits in the second item,
// behind a good one, so a handler that wrote items while still checking them would be caught.
TEST_F(AttachmentLoadTest, HostileNotificationsAreDroppedWithNothingWritten) {
  // Already stored: a file of another message, and another message's list under a key.
  const QString storedId = Cuid::generate();
  // Written without encryption, so the end of the test can compare the raw file with the same
  // text.
  run(actions->store().attachmentFileManager->writeEncryptedFile(dbid(), storedId, "kept"));
  // The generated keys run from 1,700,000,000,001 to 1,700,000,000,012, well below this one, so
  // just the last case meets the stored list.
  constexpr qint64 kTakenKey = 1'700'000'000'500;
  auto other =
      std::make_shared<MsgDataAttachments>(QList{meta(Cuid::generate(), std::nullopt, 4, 4)});
  run(actions->store().attachmentsManager->storeAttachments(dbid(), boxName(), kTakenKey, other));

  using Items = QList<std::shared_ptr<AttachmentMeta>>;
  // Makes new ids at every call, so a good item cannot clash with one from an earlier case and the
  // refusal must come from the planted fault.
  const auto good = [] { return meta(Cuid::generate(), Cuid::generate(), 10, 40); };
  const qint64 kMax = std::numeric_limits<qint64>::max();
  // `items` is a function so that a case builds its list when it runs. `thumbs` may alter the
  // matching thumbnails afterwards, and key 0 asks for the next unused key.
  struct Case {
    const char* name;
    std::function<Items()> items;
    std::function<void(BytesByName&, const Items&)> thumbs = nullptr;  // after the valid ones
    qint64 key = 0;
  };
  const QList<Case> cases = {
      {"a file id that is not generated",
       [&] {
         // Used as a file name, this id would lead out of the channel folder.
         return Items{good(), meta("../../escape", std::nullopt, 1, 1)};
       }},
      {"a bad thumbnail id on the second item",
       [&] {
         return Items{good(), meta(Cuid::generate(), "a/b", 1, 1)};
       }},
      {"a thumbnail that no item names", [&] { return Items{good()}; },
       [](BytesByName& t, const Items&) { t.insert(Cuid::generate(), "stray"); }},
      {"one id used twice",
       [&] {
         // The item is kept in a variable because a second call to `good` would bring a different
         // id.
         const auto a = good();
         return Items{a, meta(a->fileCuid, std::nullopt, 1, 1)};
       }},
      {"a file id already stored",
       [&] {
         return Items{good(), meta(storedId, std::nullopt, 4, 4)};
       }},
      {"a negative size",
       [&] {
         // The encrypted size is left out, so the plain size is the one thing wrong with this
         // item.
         return Items{good(), meta(Cuid::generate(), std::nullopt, -1, {})};
       }},
      {"a negative encrypted size",
       [&] {
         return Items{good(), meta(Cuid::generate(), std::nullopt, 1, -40)};
       }},
      {"a huge size",
       [&] {
         // Added to the good item's 40 bytes, this size overflows a signed 64-bit sum, so a limit
         // check that adds first and compares later could miss it.
         return Items{good(), meta(Cuid::generate(), std::nullopt, 1, kMax)};
       }},
      {"sizes whose sum passes the cap",
       [&] {
         // Each item claims 209,715,200 encrypted bytes, together 419,430,400, so the total has to
         // be checked as well as the single sizes.
         return Items{meta(Cuid::generate(), std::nullopt, 1, 200LL << 20),
                      meta(Cuid::generate(), std::nullopt, 1, 200LL << 20)};
       }},
      {"more attachments than the cap",
       [&] {
         Items items;
         // Thirty-three files of one byte total just 33 bytes, which leaves the number of items as
         // the reason to refuse.
         for (int i = 0; i < 33; ++i) items.append(meta(Cuid::generate(), std::nullopt, 1, 1));
         return items;
       }},
      {"no attachments", [] { return Items{}; }},
      {"a key that holds another message's list", [&] { return Items{good()}; }, nullptr,
       kTakenKey},
  };

  // Taken after "kept" was stored, so the comparison also notices if that file disappears or
  // changes size.
  const QStringList folderBefore = folderEntries();
  const int pullsBefore = relayServer().core().callCount(RelayMethod::GetAttachment);
  qint64 key = 1'700'000'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Items items = c.items();
    BytesByName thumbs;
    for (const auto& item : items) {
      // Every thumbnail named by an item is supplied, bad ids included, so a missing thumbnail
      // cannot be the cause of the refusal.
      if (item->thumbCuid) thumbs.insert(*item->thumbCuid, "encrypted thumbnail");
    }
    if (c.thumbs) c.thumbs(thumbs, items);
    const QByteArray bytes =
        AttachmentWireData(MsgDataAttachments(items), thumbs).toNotificationBytes();
    const qint64 at = c.key ? c.key : ++key;
    const qsizetype from = sent.size();
    // The result is the same as for an accepted notification: dropping the attachments does not
    // keep the message from the UI. The log line and the untouched storage show the difference.
    EXPECT_EQ(deliver(bytes, at, transferIdOf(at)), MsgXtraProcessResult::send_ui);
    EXPECT_TRUE(logged("[ATTACH-RX] Dropped notification: ", from));
    EXPECT_EQ(folderEntries(), folderBefore);
    EXPECT_EQ(countOf("UIAttachmentReceivedCmd", from), 0);
    if (c.key) {
      // The earlier message's list must survive by value; finding some list under the key would
      // not prove that it was not replaced.
      EXPECT_EQ(*stored(at), *other);
    } else {
      EXPECT_FALSE(stored(at));
    }
  }
  // Bytes that are no envelope at all.
  const qsizetype from = sent.size();
  ++key;
  EXPECT_EQ(deliver(QByteArray("\xff\xff\xff\xff garbage"), key, transferIdOf(key)),
            MsgXtraProcessResult::send_ui);
  EXPECT_TRUE(logged("[ATTACH-RX] Dropped notification: RangeError", from));
  EXPECT_EQ(folderEntries(), folderBefore);
  EXPECT_FALSE(stored(key));

  // No pull started for any of them (a pull starts before deliver returns), and the stored
  // file is as it was.
  EXPECT_FALSE(logged("[ATTACH-PULL] Starting file pull"));
  EXPECT_EQ(relayServer().core().callCount(RelayMethod::GetAttachment), pullsBefore);
  QFile kept(folder() + "/" + storedId);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "kept");
}

// Follows one message from notification to deletion. The steps build on each other: the loads need
// the finished pull, the temporary folder must be gone before the empty export is tried, and the
// deletion comes last because the loads after it must fail.
TEST_F(AttachmentLoadTest, APulledMessageLoadsExportsAndDeletes) {
  // Two files across three chunks, the second starting inside the first chunk.
  const Outgoing out = outgoing({5'000'000, 3'000'000});
  constexpr qint64 kKey = 1'700'000'100'000;
  const QString transferId = transferIdOf(kKey);
  upload(out, transferId);

  // Marked before `deliver`, since the pull starts inside that call.
  const qsizetype from = sent.size();
  const QByteArray notification =
      AttachmentWireData(out.list, out.thumbnails).toNotificationBytes();
  EXPECT_EQ(deliver(notification, kKey, transferId), MsgXtraProcessResult::send_ui);
  // At once: the thumbnails and the list, pending; the pull runs on by itself.
  ASSERT_TRUE(stored(kKey));
  EXPECT_TRUE(QFile::exists(folder() + "/" + *out.list.items[0]->thumbCuid));
  ASSERT_TRUE(waitUntil([&] { return completed(from); }));

  const QList<UIAttachmentProgressCmd> pushes = progress(from);
  ASSERT_EQ(pushes.size(), 4);  // three chunks, then the completion
  QList<qint64> done;
  for (const auto& p : pushes) {
    EXPECT_EQ(p.channel, dbid());
    EXPECT_EQ(p.file, transferId);
    EXPECT_EQ(p.transferKey, transferId);
    EXPECT_EQ(p.totalBytes, out.joined.size());
    EXPECT_TRUE(p.isDownload);
    done.append(p.bytesDone);
  }
  // `bytesDone` is a running total, not the size of a chunk. The completion repeats the full
  // length, so the last two values are equal.
  EXPECT_THAT(done, ::testing::ElementsAre(kChunkBytes, 2 * kChunkBytes, out.joined.size(),
                                           out.joined.size()));
  EXPECT_EQ(pushes[0].message, "Receiving...");
  EXPECT_EQ(pushes[0].status, 1);
  EXPECT_EQ(pushes[3].message, "Receive complete");
  EXPECT_GE(countOf("UIAttachmentReceivedCmd", from), 2);

  // The UI's view: the list, every status complete; the files and thumbnails decrypted.
  LoadAttachmentsMetaCmd metaCmd;
  metaCmd.channel = dbid();
  metaCmd.key = kKey;
  const auto metaReply = request<LoadAttachmentsMetaResult>(metaCmd);
  ASSERT_TRUE(metaReply.success);
  const MsgDataAttachments list = MsgDataAttachments::fromMap(*metaReply.meta);
  ASSERT_EQ(list.count(), 2);
  for (qsizetype i = 0; i < 2; ++i) {
    EXPECT_EQ(list.items[i]->status, static_cast<qint64>(AttachmentStatus::complete));
    LoadAttachmentFileCmd fileCmd;
    fileCmd.channel = dbid();
    fileCmd.file = list.items[i]->fileCuid;
    const auto file = request<LoadAttachmentFileResult>(fileCmd);
    EXPECT_TRUE(file.success);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of both arrays.
    EXPECT_TRUE(file.bytes == out.plain[i]) << "file " << i;
    LoadAttachmentThumbnailCmd thumbCmd;
    thumbCmd.channel = dbid();
    thumbCmd.thumb = *list.items[i]->thumbCuid;
    const auto thumb = request<LoadAttachmentThumbnailResult>(thumbCmd);
    EXPECT_TRUE(thumb.success);
    EXPECT_TRUE(thumb.bytes == out.thumbsPlain[i]) << "thumbnail " << i;
  }

  // An export: a plain copy under a sanitised name, the user's only.
  ExportAttachmentToTempCmd exportCmd;
  exportCmd.channel = dbid();
  exportCmd.file = list.items[1]->fileCuid;
  // The slash, colon and question mark each become an underscore, giving a_b_c_.txt, and a number
  // with an underscore goes in front.
  exportCmd.name = "a/b:c?.txt";
  const auto exported = request<ExportAttachmentToTempResult>(exportCmd);
  ASSERT_TRUE(exported.success);
  const QFileInfo info(*exported.path);
  EXPECT_EQ(info.absolutePath(), QFileInfo(dataDir() + "/tmp").absoluteFilePath());
  EXPECT_TRUE(info.fileName().endsWith("_a_b_c_.txt")) << info.fileName().toStdString();
  bool isTime = false;
  // Takes the part before the first underscore, which must be a whole number.
  info.fileName().section('_', 0, 0).toLongLong(&isTime);
  EXPECT_TRUE(isTime);
  // Read and write for the owner and nothing for group or others. Qt reports the owner's rights a
  // second time as those of the current user, hence both sets of flags.
  EXPECT_EQ(info.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(QFileInfo(dataDir() + "/tmp").permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
  QFile copy(*exported.path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll() == out.plain[1]);
  // The same name again at once gets a path of its own.
  const auto again = request<ExportAttachmentToTempResult>(exportCmd);
  ASSERT_TRUE(again.success);
  EXPECT_NE(*again.path, *exported.path);
  // The clean-up (a command without reply) takes the folder.
  worker->dispatch(IsoEnvelope::of(CleanupTempAttachmentsCmd()));
  // No reply tells when the clean-up is done, so the test polls for the folder's disappearance.
  // The later check that a refused export writes nothing depends on it being gone here.
  EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(dataDir() + "/tmp"); }));
  // A file whose content is empty is not exported: nothing is written.
  const QString emptyId = Cuid::generate();
  run([](std::shared_ptr<ChannelState> c, AttachmentFileManager* files,
         QString id) -> QCoro::Task<> {
    const AttachmentCryptoContext context =
        co_await AttachmentPreparation::_buildAttachmentCryptoContext(c);
    co_await files->writeAttachment(c->channelData->dbid, c->channelData->uuid, id, QByteArray(),
                                    context.cipherParams, context.cipherSequence);
  }(channel, actions->store().attachmentFileManager.get(), emptyId));
  ExportAttachmentToTempCmd emptyCmd = exportCmd;
  emptyCmd.file = emptyId;
  EXPECT_FALSE(request<ExportAttachmentToTempResult>(emptyCmd).success);
  EXPECT_FALSE(QFileInfo::exists(dataDir() + "/tmp"));
  // Removed again so that the folder can be expected to be completely empty after the message's
  // deletion.
  run(actions->store().attachmentFileManager->deleteAttachment(dbid(), emptyId));

  // Deletion with a serial that is not stored: files and list go all the same.
  DeleteAttachmentMessageCmd deleteCmd;
  deleteCmd.channel = dbid();
  deleteCmd.key = kKey;
  deleteCmd.serial = 987654;
  deleteCmd.transferId = transferId;
  const auto deleted = request<DeleteAttachmentMessageResult>(deleteCmd);
  // The failure concerns the message record alone; the checks below show that files and list were
  // removed in spite of it.
  EXPECT_FALSE(deleted.success);
  EXPECT_EQ(deleted.error, "Message not found for deletion (serial=987654)");
  EXPECT_FALSE(stored(kKey));
  EXPECT_EQ(folderEntries(), QStringList());
  // Loads after it find nothing: failed replies.
  EXPECT_FALSE(request<LoadAttachmentsMetaResult>(metaCmd).success);
  LoadAttachmentThumbnailCmd goneThumb;
  goneThumb.channel = dbid();
  goneThumb.thumb = *list.items[0]->thumbCuid;
  const qsizetype beforeGone = sent.size();
  EXPECT_FALSE(request<LoadAttachmentThumbnailResult>(goneThumb).success);
  EXPECT_TRUE(logged("Thumbnail not found", beforeGone));
  EXPECT_FALSE(request<ExportAttachmentToTempResult>(exportCmd).success);

  // No log line shows the transfer id as it is: it holds the channel uuid.
  for (const IsoEnvelope& r : sent) {
    // Runs over all pushes since the worker was created, so start-up, pull, export and deletion
    // lines are covered together.
    if (r.is<BgLogMessage>()) EXPECT_FALSE(r.as<BgLogMessage>().line.contains(kLobby));
  }
}

// Contrasts two endings. A stream that ends early still completes and keeps the whole files it
// brought; a pull that breaks off with an error pushes no completion and leaves every file
// `transferring`.
TEST_F(AttachmentLoadTest, PullsThatFailKeepWhatFitsAndWriteNoPartialFile) {
  const Outgoing out = outgoing({4'000'000, 1000});

  // Fewer bytes than announced: the first file fits and is complete, the second never takes
  // its name; the completion is still pushed.
  constexpr qint64 kShortKey = 1'700'000'200'000;
  // The whole first file and ten bytes of the second: enough to finish one and to start the other.
  upload(out, transferIdOf(kShortKey), out.list.items[0]->encryptedSizeBytes.value() + 10);
  qsizetype from = sent.size();
  const QByteArray notification =
      AttachmentWireData(out.list, out.thumbnails).toNotificationBytes();
  deliver(notification, kShortKey, transferIdOf(kShortKey));
  ASSERT_TRUE(waitUntil([&] { return completed(from); }));
  EXPECT_TRUE(
      logged("[ATTACH-PULL] Insufficient data for file " + out.list.items[1]->fileCuid, from));
  auto list = stored(kShortKey);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->items[0]->status, static_cast<qint64>(AttachmentStatus::complete));
  EXPECT_EQ(list->items[1]->status, static_cast<qint64>(AttachmentStatus::transferring));
  EXPECT_TRUE(QFile::exists(folder() + "/" + out.list.items[0]->fileCuid));
  EXPECT_FALSE(QFile::exists(folder() + "/" + out.list.items[1]->fileCuid));

  // Cases of a relay that sends on without end, or stops, each for a fresh message.
  struct Case {
    const char* name;
    // Set at the relay for one download and cleared before the next case. `cancel` tells the test
    // to stop the transfer itself, and `log` is text expected besides the general error line.
    testrelay::RelayFaults::DownloadFault fault;
    bool cancel;
    const char* log;
  };
  const QList<Case> cases = {
      {"endless empty chunks", {.emptyChunks = -1}, false, "chunks"},
      {"a download cancelled while it stalls",
       {.stallAfterChunks = 1},
       true,
       "Attachment download cancelled"},
  };
  qint64 key = 1'700'000'300'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New ids for each case. The thumbnails and files of an earlier message stay in the folder,
    // and a notification that names a stored file id would be dropped before any pull.
    const Outgoing next = outgoing({4'000'000, 1000});
    const QString transferId = transferIdOf(++key);
    upload(next, transferId);
    // Has to be in place before `deliver`, which starts the pull.
    relayServer().faults().setDownloadFault(c.fault);
    from = sent.size();
    deliver(AttachmentWireData(next.list, next.thumbnails).toNotificationBytes(), key, transferId);
    if (c.cancel) {
      // Waiting for the first progress push makes sure the pull is under way and has received data
      // when the cancel arrives.
      ASSERT_TRUE(waitUntil([&] { return !progress(from).isEmpty(); }));
      // The token is looked up by transfer id, so the test reaches the one that belongs to the
      // running pull.
      actions->_getCancelToken(transferId).cancel();
    }
    ASSERT_TRUE(
        waitUntil([&] { return logged("[ATTACH-PULL] Error pulling attachment files", from); }));
    EXPECT_TRUE(logged(c.log, from));
    relayServer().faults().setDownloadFault(std::nullopt);
    EXPECT_FALSE(completed(from));
    list = stored(key);
    ASSERT_TRUE(list);
    for (const auto& item : list->items) {
      EXPECT_EQ(item->status, static_cast<qint64>(AttachmentStatus::transferring));
      EXPECT_FALSE(QFile::exists(folder() + "/" + item->fileCuid));
    }
    // Nothing half-written stays behind under a temporary name either.
    for (const QString& entry : folderEntries())
      EXPECT_FALSE(entry.startsWith('.')) << entry.toStdString();
  }
}

// Stores pictures directly, without a relay or a list, because an export needs just the channel
// and the file id. First come exports that succeed, changed or unchanged, then pictures that must
// be refused.
TEST_F(AttachmentLoadTest, ExportsApplyTheImageOptionsOrSayWhyNothingWasWritten) {
  using testimage::encode;
  using testimage::gradient;
  const QByteArray jpeg = encode(gradient(3000, 2000), "jpeg");
  const QByteArray png =
      encode(gradient(1600, 1200).convertToFormat(QImage::Format_ARGB32), "png");
  const QByteArray smallPng = encode(gradient(800, 600), "png");
  QImage described = gradient(800, 600);
  // Written into the PNG as a text entry, which gives the strip case something to remove while the
  // size stays at 800 by 600.
  described.setText(QStringLiteral("Location"), QStringLiteral("somewhere private"));
  const QByteArray pngWithText = encode(described, "png");
  // Encrypts and writes the bytes under a new id in the channel folder and returns that id for the
  // export command.
  auto store = [&](const QByteArray& bytes) {
    const QString id = Cuid::generate();
    run([](std::shared_ptr<ChannelState> c, AttachmentFileManager* files, QString id,
           QByteArray bytes) -> QCoro::Task<> {
      const AttachmentCryptoContext context =
          co_await AttachmentPreparation::_buildAttachmentCryptoContext(c);
      co_await files->writeAttachment(c->channelData->dbid, c->channelData->uuid, id, bytes,
                                      context.cipherParams, context.cipherSequence);
    }(channel, actions->store().attachmentFileManager.get(), id, bytes));
    return id;
  };
  using R = MediaImageResizeOption;
  struct Case {
    const char* what;
    QByteArray bytes;
    QString name;
    R resize;
    bool strip;
    const char* format;  // of the written file; nullptr: the bytes unchanged
    QSize size;
  };
  // The longer side sets the scale: 3000 by 2000 limited to 1280 gives 2000 * 1280 / 3000 = 853
  // rows, and 1600 by 1200 limited to 1024 gives 768. The 800 by 600 picture lies within 2048 and
  // has no added text, so its bytes stay as they are.
  const Case cases[] = {
      {"jpeg bounded", jpeg, "photo.jpg", R::fit1280, true, "jpeg", {1280, 853}},
      {"png bounded, still a png", png, "shot.png", R::fit1024, false, "png", {1024, 768}},
      {"png stripped at its size", pngWithText, "shot.png", R::original, true, "png", {800, 600}},
      {"never enlarged", smallPng, "shot.png", R::fit2048, true, nullptr, {}},
      {"nothing asked", jpeg, "photo.jpg", R::original, false, nullptr, {}},
      {"not a picture", QByteArray(5000, 'x'), "notes.txt", R::fit720, true, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportAttachmentToTempCmd cmd;
    cmd.channel = dbid();
    cmd.file = store(c.bytes);
    cmd.name = c.name;
    // Unset options are left out of the command, so the case that asks for nothing also covers a
    // command without either field.
    if (c.resize != R::original) cmd.resize = static_cast<qint64>(c.resize);
    if (c.strip) cmd.stripMetadata = true;
    const auto exported = request<ExportAttachmentToTempResult>(cmd);
    ASSERT_TRUE(exported.success);
    EXPECT_FALSE(exported.error);
    EXPECT_TRUE(exported.path->endsWith("_" + c.name)) << exported.path->toStdString();
    QFile file(*exported.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Byte equality matters here: a picture encoded anew could look the same and still fail this
    // check.
    if (!c.format) {
      EXPECT_TRUE(written == c.bytes);
      continue;
    }
    QBuffer buffer;
    buffer.setData(written);
    buffer.open(QIODevice::ReadOnly);
    // The buffer has no file name, so the format is recognised from the content and not from the
    // extension. It must also outlive the reader, which reads from it.
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray(c.format));
    EXPECT_EQ(reader.read().size(), c.size);
    if (c.strip) EXPECT_FALSE(imageCarriesMetadata(written));
  }

  // Pictures that do not decode: a clear error naming the file, and no file written.
  worker->dispatch(IsoEnvelope::of(CleanupTempAttachmentsCmd()));
  // Starts the refusals without exported files, so anything found in the folder afterwards comes
  // from a refused export.
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(dataDir() + "/tmp"); }));
  QByteArray scrambled = jpeg;
  // The first two bytes, the JPEG start marker, and the total length stay as they were. The
  // picture is therefore damaged but not shortened, and must give a different reason from the
  // truncated ones.
  for (qsizetype i = 2; i < 400; ++i) scrambled[i] = char(0x11);  // no tables, no frame header
  const struct {
    const char* what;
    QByteArray bytes;
    const char* reason;
  } bad[] = {
      {"truncated jpeg", jpeg.first(jpeg.size() / 2), "cut short"},
      {"truncated png", png.first(png.size() / 2), "cut short"},
      {"corrupted jpeg", scrambled, "could not be converted"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    ExportAttachmentToTempCmd cmd;
    cmd.channel = dbid();
    cmd.file = store(b.bytes);
    // Used for the PNG too, so the error must take the name from the command.
    cmd.name = "broken.jpg";
    cmd.resize = static_cast<qint64>(R::fit1280);
    cmd.stripMetadata = true;
    const auto refused = request<ExportAttachmentToTempResult>(cmd);
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.path);
    ASSERT_TRUE(refused.error);
    EXPECT_THAT(refused.error->toStdString(), ::testing::HasSubstr("broken.jpg"));
    EXPECT_THAT(refused.error->toStdString(), ::testing::HasSubstr(b.reason));
    // An absent folder also lists no files, so this holds whether or not the refused export
    // created it.
    EXPECT_TRUE(QDir(dataDir() + "/tmp").entryList(QDir::Files).isEmpty());
  }
}

}  // namespace
}  // namespace tzm
