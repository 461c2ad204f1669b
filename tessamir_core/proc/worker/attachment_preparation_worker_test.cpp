// Attachment preparation through a real worker process: the picker's commands cross the port,
// the pictures are decoded in the worker (a QCoreApplication: no display), the thumbnails land
// encrypted in the channel's folder and go again with the package.
#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/user_data_protection.h"
#include "stowbin/stowbin_impl.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/imagez/image_test_support.h"
#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/stores/my_stowbin.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 120s;  // sanitized start-ups on a loaded machine take seconds
constexpr auto kReplyLimit = 60s;

using test::run;

// The data directory is written in this process first and then handed to a real worker, so each
// test starts with one stored channel. Tests talk to the worker through ask() and check its effect
// on disk through thumbnailFiles().
class AttachmentPreparationWorkerTest : public ::testing::Test {
 protected:
  // Declared before host, so it is destroyed after it and the folder outlives the host object.
  QTemporaryDir tmp;
  IsoHost host;
  qint64 channelDbid = -1;

  void SetUp() override {
    // A data directory with one channel, written before the worker starts.
    stowbin::StowbinImpl db;
    // With the keyring off, the key depends on keyFolder() alone; the worker gets the same folder
    // as testKeyFolder.
    UserDataProtection protection(
        UserDataProtection::Options{.keyFileFolder = keyFolder(), .useKeyring = false});
    auto store = run(MyStowbin::init1(dataDir(), {.database = &db, .protection = &protection}));
    const auto channel = run(store->addChannel(
        std::make_shared<ChannelData>(ChannelData::blank({.name = QStringLiteral("c")}))));
    ASSERT_TRUE(channel);
    channelDbid = channel->dbid;
    // The store was built on a pointer to db, so it goes before db closes. Both are done before
    // the worker starts on the same directory.
    store.reset();
    db.close();

    ASSERT_TRUE(run(host.start({.program = QStringLiteral(TZM_WORKER_PROGRAM),
                                .args = {.dataDir = dataDir(), .testKeyFolder = keyFolder()},
                                .readyLimit = kStartLimit})));
    ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kStartLimit)));
  }
  // Also runs when an ASSERT in SetUp failed, so stop() can be called on a host that never
  // started.
  void TearDown() override { run(host.stop()); }

  QString dataDir() const { return tmp.path() + "/data"; }
  QString keyFolder() const { return tmp.path() + "/keys"; }
  // A missing folder lists as empty too, so an empty result does not tell a deleted folder from an
  // emptied one.
  QStringList thumbnailFiles() const {
    return QDir(dataDir() + "/a/" + QString::number(channelDbid)).entryList(QDir::Files);
  }
  // The file is flushed and closed when it goes out of scope on return, so the worker can read all
  // its bytes.
  QString picked(const QString& name, const QByteArray& bytes) const {
    QFile file(tmp.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  // Works on a copy of the command, so the caller's id stays as it was. With no reply, or one of
  // another type, the test is marked failed and a default R comes back, so the caller's next
  // checks run without reading an absent reply.
  template <class R, class Cmd>
  R ask(Cmd cmd, qint64 id) {
    cmd.id = id;
    const std::optional<IsoEnvelope> reply = run(host.request(IsoEnvelope::of(cmd), kReplyLimit));
    EXPECT_TRUE(reply && reply->is<R>());
    return reply && reply->is<R>() ? reply->as<R>() : R();
  }
};

TEST_F(AttachmentPreparationWorkerTest, APackageIsPreparedRemovedAndDisposedThroughCommands) {
  PrepareAttachmentsCmd prepare;
  prepare.channel = channelDbid;
  prepare.packageId = "picker-1";
  // EXIF orientation 6 is a quarter turn, which swaps width and height; the 32 by 64 expected
  // below tests how it is handled.
  prepare.files = {picked("a.jpg", testimage::jpegWithOrientation(6)),
                   picked("b.png", testimage::pngWithAlpha()),
                   picked("c.webp", testimage::encode(testimage::gradient(90, 60), "webp"))};
  prepare.stripMetadata = false;
  const auto prepared = ask<PrepareAttachmentsResult>(prepare, 11);
  EXPECT_TRUE(prepared.success);
  EXPECT_EQ(prepared.packageId, "picker-1");
  EXPECT_EQ(prepared.error, std::nullopt);
  // Fatal, because items 0 and 2 are indexed next.
  ASSERT_EQ(prepared.items.size(), 3);
  EXPECT_EQ(prepared.items[0].value("width"), 32);
  EXPECT_EQ(prepared.items[0].value("height"), 64);
  EXPECT_EQ(prepared.items[2].value("mimeType"), "image/webp");
  EXPECT_EQ(thumbnailFiles().size(), 3);
  // A limit of 0ms leaves no time for a late push, so this checks order as well as arrival.
  const auto ready = run(host.waitFor(
      [](const IsoEnvelope& r) {
        return r.is<UIAttachmentProgressCmd>() &&
               r.as<UIAttachmentProgressCmd>().message == "Thumbnails ready";
      },
      0ms));
  EXPECT_TRUE(ready) << "the progress pushes arrived before the reply";

  RemovePreparedAttachmentCmd remove;
  remove.channel = channelDbid;
  remove.packageId = "picker-1";
  // The picture is named by its picked path; the other two thumbnails must stay.
  remove.sourcePath = prepare.files[1];
  const auto removed = ask<RemovePreparedAttachmentResult>(remove, 12);
  EXPECT_TRUE(removed.success);
  EXPECT_EQ(thumbnailFiles().size(), 2);

  DisposePreparedPackageCmd dispose;
  dispose.channel = channelDbid + 1;
  dispose.packageId = "picker-1";
  const auto refused = ask<DisposePreparedPackageResult>(dispose, 13);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, "Prepared package/channel mismatch");
  // The refused call must have left the package in place, or this second dispose would have
  // nothing to succeed on.
  dispose.channel = channelDbid;
  EXPECT_TRUE(ask<DisposePreparedPackageResult>(dispose, 14).success);
  EXPECT_TRUE(thumbnailFiles().isEmpty());

  // Only the channel differs from the first, successful request, so the failure comes from the
  // channel and not from the files.
  prepare.channel = channelDbid + 1;
  const auto unknown = ask<PrepareAttachmentsResult>(prepare, 15);
  EXPECT_FALSE(unknown.success);
  EXPECT_EQ(unknown.error, "Channel not found");
}

}  // namespace
}  // namespace tzm
