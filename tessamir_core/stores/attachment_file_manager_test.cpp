// The encrypted attachment files: round trips through every cipher combo, the folder layout,
// the failures that pass on and the ones that are only logged, ids and links that would lead
// out of the channel folder, and a write cut off before its file takes the real name.
#include "tessamir_core/stores/attachment_file_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <map>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/cuid.h"

namespace tzm {
namespace {

using test::failureAs;
using test::run;

// Each encryption and decryption in these tests passes this uuid, and contextFor derives the key
// material from it, so a file stays readable when its bytes are stored under another channel
// number.
const QString channelUuid = QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87");

// The two cipher arguments of a write or read call. They belong together: take both from one
// contextFor call, because the params are built for the same profile that gives the sequence.
struct FilesContext {
  QList<int> cipherSequence;
  OrderedVariantMap cipherParams;
};

// A channel's attachment context as the background actions build it: the static key material
// of direction "in", sequence 0.
FilesContext contextFor(qint64 combo) {
  CCCData d;
  d.combo = combo;
  d.iterrations = 1;
  d.kdfFunction = 2;
  // One profile supplies both the sequence and the params that the key schedule completes, so the
  // combo is the only thing that differs between two contexts.
  const ChannelCccProfile profile = ChannelCccProfile::fromCccData(d);
  CccPhase1KeyMaterial m =
      run(CccKeySchedule::buildMessageParams(profile.params, d, channelUuid, false));
  return {profile.cipherSequence, std::move(m.params)};
}

// A file that cannot be opened gives an empty array, just like an empty file. Comparisons that
// must prove a file exists therefore need content that is not empty, or a second check such as the
// file count.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, not the
// calling test. The bytes reach the disk when f closes at the end of the scope.
void putFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Every file and folder under a folder with its bytes.
std::map<QString, QByteArray> treeOf(const QString& root) {
  std::map<QString, QByteArray> out;
  // Hidden and system entries are listed too, so a leftover temporary file shows up whatever its
  // name. Comparing two of these maps reveals an added, removed or changed entry.
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out[path] = QFileInfo(path).isFile() ? fileBytes(path) : QByteArray("<dir>");
  }
  return out;
}

// Multiplying by 131 alone would repeat every 256 bytes; i / 251 shifts the pattern, so byte 0 is
// 0 and byte 256 is 1. The whole repeats after 64256 bytes, which does not divide the 256 KiB
// write piece, so a piece written twice or out of order changes the content.
QByteArray patterned(qsizetype size) {
  QByteArray b(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) b[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return b;
}

class AttachmentFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked here because member initializers cannot assert; a failure skips the test body. The
    // cipher pool must be started before the first write or read.
    ASSERT_TRUE(root.isValid());
    run(files->initialize());
  }
  // The manager comes back with its pool not started, so the caller runs initialize first unless
  // it tests exactly that case.
  static std::unique_ptr<AttachmentFileManager> makeManager(const QString& dataDir) {
    return std::make_unique<AttachmentFileManager>(std::make_unique<CryptoIsolateManager>(),
                                                   dataDir);
  }
  // The channel number only selects the folder; the uuid passed on stays the same. The result is
  // the length of the ciphertext, not of the content.
  qint64 write(qint64 channel, const QString& id, const QByteArray& content,
               const FilesContext& ctx) {
    return run(files->writeAttachment(channel, channelUuid, id, content, ctx.cipherParams,
                                      ctx.cipherSequence));
  }
  QByteArray read(qint64 channel, const QString& id, const FilesContext& ctx) {
    return run(
        files->readAttachment(channel, channelUuid, id, ctx.cipherParams, ctx.cipherSequence));
  }

  // The order of these three members matters: dataDir is built from root and files from dataDir.
  // Destruction runs backwards, so the manager is gone before the temporary folder is removed. The
  // data folder itself is not created here; the first write makes it.
  QTemporaryDir root;
  QString dataDir = root.path() + QStringLiteral("/data");
  std::unique_ptr<AttachmentFileManager> files = makeManager(dataDir);
};

TEST_F(AttachmentFileManagerTest, FilesRoundTripThroughEveryCombo) {
  test::CapturedZlog log;
  // The sizes cover no content, a single byte, and 3 MiB, which is twelve write pieces of 256 KiB.
  const QList<QByteArray> contents = {QByteArray(), QByteArray("\x7f", 1), patterned(3 << 20)};
  // The combo also serves as the channel number, so each combo gets its own folder and the count
  // after the inner loop is exactly the three files written for it.
  for (qint64 combo = 0; combo <= 10; ++combo) {
    SCOPED_TRACE(testing::Message() << "combo " << combo);
    const FilesContext ctx = contextFor(combo);
    for (const QByteArray& content : contents) {
      const QString id = Cuid::generate();
      const qint64 stored = write(combo, id, content, ctx);
      // The ciphertext's length, which is what lies in the file.
      const QByteArray onDisk = fileBytes(files->getFilePath(combo, id));
      EXPECT_EQ(stored, onDisk.size());
      // Combo 0 is left out of the length check. For the others the ciphertext must be longer than
      // the content, so even empty content leaves bytes on disk.
      if (combo > 0) EXPECT_GT(stored, content.size());
      EXPECT_EQ(read(combo, id, ctx), content) << content.size() << " bytes";
    }
    EXPECT_EQ(run(files->getChannelFileCount(combo)), contents.size());
  }
  // The channel uuid and key material never reach the log.
  const QString lines = log.lines().join('\n');
  EXPECT_FALSE(lines.contains(channelUuid));
  // Shows that the log was really captured; without a line known to be there, the missing uuid
  // above would prove nothing.
  EXPECT_TRUE(lines.contains(QStringLiteral("[ATTACH-FILE] Read attachment: ")));
}

TEST_F(AttachmentFileManagerTest, LayoutThumbnailsAndPreEncryptedFiles) {
  test::CapturedZlog log;
  const FilesContext ctx = contextFor(4);
  const QString fileId = Cuid::generate();
  const QString thumbId = Cuid::generate();
  EXPECT_EQ(files->attachmentsBasePath(), dataDir + QStringLiteral("/a"));
  EXPECT_EQ(files->getChannelPath(12), dataDir + QStringLiteral("/a/12"));
  // Attachments and thumbnails share one folder and carry no mark of their kind in the path, so
  // the ids alone keep them apart.
  EXPECT_EQ(files->getFilePath(12, fileId), dataDir + QStringLiteral("/a/12/") + fileId);
  EXPECT_EQ(files->getThumbnailPath(12, thumbId), dataDir + QStringLiteral("/a/12/") + thumbId);
  // Counting in a channel without a folder gives 0 and must not create the folder as a side
  // effect.
  EXPECT_EQ(run(files->getChannelFileCount(12)), 0);
  EXPECT_FALSE(QFileInfo::exists(files->getChannelPath(12)));

  // The first write makes the channel folder.
  write(12, fileId, "picture", ctx);
  EXPECT_TRUE(log.lines().join('\n').contains(
      QStringLiteral("[ATTACH-FILE] Created channel directory: ") + files->getChannelPath(12)));
  const qint64 thumbLength = run(files->writeThumbnail(12, channelUuid, thumbId, "thumb",
                                                       ctx.cipherParams, ctx.cipherSequence));
  EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("[ATTACH-FILE] Wrote thumbnail: ") +
                                              thumbId +
                                              QStringLiteral(" (%1 bytes)").arg(thumbLength)));
  EXPECT_EQ(
      run(files->readThumbnail(12, channelUuid, thumbId, ctx.cipherParams, ctx.cipherSequence)),
      QByteArray("thumb"));
  // Folders are not files.
  QDir().mkpath(files->getChannelPath(12) + QStringLiteral("/sub"));
  // The two are the attachment and the thumbnail; the subfolder made above is not counted.
  EXPECT_EQ(run(files->getChannelFileCount(12)), 2);

  // A thumbnail as it arrives from a peer: stored byte for byte, readable with the context.
  const QByteArray sealed = fileBytes(files->getFilePath(12, thumbId));
  const QString arrived = Cuid::generate();
  // The bytes move from channel 12 to 13 under a new id and still decrypt below, so neither the
  // folder number nor the id may become part of what the cipher checks.
  run(files->writeEncryptedFile(13, arrived, sealed));
  EXPECT_EQ(fileBytes(files->getFilePath(13, arrived)), sealed);
  EXPECT_EQ(
      run(files->readThumbnail(13, channelUuid, arrived, ctx.cipherParams, ctx.cipherSequence)),
      QByteArray("thumb"));

  // Writing again replaces the file.
  write(12, fileId, "second", ctx);
  EXPECT_EQ(read(12, fileId, ctx), QByteArray("second"));
}

TEST_F(AttachmentFileManagerTest, ReadAndWriteFailuresPassOnAfterTheLog) {
  test::CapturedZlog log;
  const FilesContext ctx = contextFor(2);
  const QString id = Cuid::generate();

  const auto missing = failureAs<std::filesystem::filesystem_error>(
      files->readAttachment(3, channelUuid, id, ctx.cipherParams, ctx.cipherSequence));
  ASSERT_TRUE(missing);
  EXPECT_NE(std::string(missing->what()).find("Attachment file not found"), std::string::npos);
  // The exception carries the full path, so a caller can tell which file was missing.
  EXPECT_EQ(missing->path1(), files->getFilePath(3, id).toStdString());
  const auto missingThumb = failureAs<std::filesystem::filesystem_error>(
      files->readThumbnail(3, channelUuid, id, ctx.cipherParams, ctx.cipherSequence));
  ASSERT_TRUE(missingThumb);
  EXPECT_NE(std::string(missingThumb->what()).find("Thumbnail not found"), std::string::npos);
  EXPECT_TRUE(log.lines().join('\n').contains(
      QStringLiteral("[ATTACH-FILE] Failed to read thumbnail: ") + id + QStringLiteral("\n")));

  // An encryption that fails writes nothing, and leaves an earlier file as it was.
  write(3, id, "kept", ctx);
  const QByteArray before = fileBytes(files->getFilePath(3, id));
  // The id already has a file, so this shows that encryption is finished before the disk is
  // touched: the bytes and the file count both stay as they were.
  const auto refused = failureAs<CryptoProviderError>(
      files->writeAttachment(3, channelUuid, id, "new", ctx.cipherParams, QList<int>{99}));
  ASSERT_TRUE(refused);
  // rfind with position 0 can only match at the very start, so this is a test for the prefix and
  // compares with 0.
  EXPECT_EQ(std::string(refused->what()).rfind("CCC encryption failed: ", 0), 0u);
  EXPECT_EQ(fileBytes(files->getFilePath(3, id)), before);
  EXPECT_EQ(run(files->getChannelFileCount(3)), 1);
  EXPECT_TRUE(
      log.lines().join('\n').contains(QStringLiteral("[ATTACH-FILE] Failed to write attachment: ") +
                                      id + QStringLiteral("\nCCC encryption failed: ")));

  // A file altered on disk, or read under another channel's keys, does not decrypt.
  QByteArray altered = before;
  // Flips the lowest bit of the middle byte, for example 0x40 to 0x41. The length stays the same,
  // so only the decryption itself can notice the change.
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 1);
  run(files->writeEncryptedFile(3, id, altered));
  for (const FilesContext& c : {ctx, contextFor(5)}) {
    const auto bad = failureAs<CryptoProviderError>(
        files->readAttachment(3, channelUuid, id, c.cipherParams, c.cipherSequence));
    ASSERT_TRUE(bad);
    EXPECT_EQ(std::string(bad->what()).rfind("CCC decryption failed: ", 0), 0u);
  }

  // A manager used before initialize.
  auto fresh = makeManager(dataDir);
  // The id is a valid one, so the error comes from the pool that was not started and not from the
  // id check.
  const auto early = failureAs<CryptoStateError>(fresh->writeAttachment(
      3, channelUuid, Cuid::generate(), "x", ctx.cipherParams, ctx.cipherSequence));
  ASSERT_TRUE(early);
  EXPECT_STREQ(early->what(), "CryptoIsolateManager must be initialized before use");
}

TEST_F(AttachmentFileManagerTest, IdsThatAreNotGeneratedIdsTouchNothing) {
  const FilesContext ctx = contextFor(1);
  // Bait where a crafted id could lead: beside the channel folder, in the data directory and
  // outside it, and a file of the channel.
  const QString valid = Cuid::generate();
  write(12, valid, "mine", ctx);
  // The channel folder is data/a/12 under the root, so "../x" leads to this file, "../../x" to the
  // next and "../../../x" to the third. With real files there, a path that got through would read,
  // change or delete something.
  putFile(dataDir + QStringLiteral("/a/x"), "a");
  putFile(dataDir + QStringLiteral("/x"), "data");
  putFile(root.path() + QStringLiteral("/x"), "outside");
  const auto before = treeOf(root.path());

  // The first entries climb, contain separators or are absolute; CON and nul are device names on
  // Windows. Those built from valid are one step away from it: a character too many or too few,
  // upper case, which names the same file on a file system that ignores case, a leading digit, or
  // one character replaced. The NUL at index 12 keeps the length but would cut a C string short.
  const QString hostile[] = {
      QStringLiteral("../x"),
      QStringLiteral("../../x"),
      QStringLiteral("../../../x"),
      QStringLiteral("a/b"),
      QStringLiteral("a\\b"),
      QStringLiteral("c:d"),
      QStringLiteral(""),
      QStringLiteral("."),
      QStringLiteral(".."),
      root.path() + QStringLiteral("/x"),
      QStringLiteral("/etc/passwd"),
      QStringLiteral("C:\\Windows\\x"),
      QStringLiteral("CON"),
      QStringLiteral("nul"),
      QString(300, QLatin1Char('a')),
      valid + QLatin1Char('a'),
      valid.left(23),
      valid.toUpper(),
      QStringLiteral("1") + valid.mid(1),
      valid.left(23) + QLatin1Char('-'),
      valid.left(23) + QChar(0x00e9),
      valid.left(23) + QLatin1Char(' '),
      valid.left(12) + QChar(0) + valid.mid(13),
  };
  for (const QString& id : hostile) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_THROW(files->getFilePath(12, id), std::invalid_argument);
    EXPECT_THROW(files->getThumbnailPath(12, id), std::invalid_argument);
    EXPECT_TRUE(failureAs<std::invalid_argument>(
        files->writeAttachment(12, channelUuid, id, "evil", ctx.cipherParams, ctx.cipherSequence)));
    EXPECT_TRUE(failureAs<std::invalid_argument>(
        files->writeThumbnail(12, channelUuid, id, "evil", ctx.cipherParams, ctx.cipherSequence)));
    EXPECT_TRUE(failureAs<std::invalid_argument>(files->writeEncryptedFile(12, id, "evil")));
    EXPECT_TRUE(failureAs<std::invalid_argument>(
        files->readAttachment(12, channelUuid, id, ctx.cipherParams, ctx.cipherSequence)));
    EXPECT_TRUE(failureAs<std::invalid_argument>(
        files->readThumbnail(12, channelUuid, id, ctx.cipherParams, ctx.cipherSequence)));
    // Deletes log their disk failures and carry on, but a refused id must still reach the caller
    // as an exception.
    EXPECT_TRUE(failureAs<std::invalid_argument>(files->deleteAttachment(12, id)));
    EXPECT_TRUE(failureAs<std::invalid_argument>(files->deleteThumbnail(12, id)));
    // Also when it comes inside a message's attachment list.
    auto item = std::make_shared<AttachmentMeta>();
    // Only the file id is set, so the refusal must come from checking the item's fileCuid.
    item->fileCuid = id;
    EXPECT_TRUE(failureAs<std::invalid_argument>(
        files->deleteMessageAttachments(12, MsgDataAttachments({item}))));
  }
  // Compared once after the loop: a single stray file, folder or changed byte from any call above
  // makes the maps differ.
  EXPECT_EQ(treeOf(root.path()), before);
}

TEST_F(AttachmentFileManagerTest, LinksLeadingOutOfTheChannelFolderAreRefused) {
  const FilesContext ctx = contextFor(1);
  write(12, Cuid::generate(), "mine", ctx);
  const QString outside = root.path() + QStringLiteral("/outside");
  putFile(outside, "secret");
  const QString linked = Cuid::generate();
  // The link has a valid generated id and sits in the right folder, so the id check passes and
  // only resolving the path can refuse it. The write above was needed first because it creates
  // that folder.
  ASSERT_TRUE(QFile::link(outside, files->getFilePath(12, linked)));

  EXPECT_TRUE(failureAs<std::invalid_argument>(
      files->readAttachment(12, channelUuid, linked, ctx.cipherParams, ctx.cipherSequence)));
  EXPECT_TRUE(failureAs<std::invalid_argument>(files->writeAttachment(
      12, channelUuid, linked, "evil", ctx.cipherParams, ctx.cipherSequence)));
  EXPECT_TRUE(failureAs<std::invalid_argument>(files->writeEncryptedFile(12, linked, "evil")));
  EXPECT_TRUE(failureAs<std::invalid_argument>(files->deleteAttachment(12, linked)));
  EXPECT_EQ(fileBytes(outside), QByteArray("secret"));
  // The link is no file of the channel.
  EXPECT_EQ(run(files->getChannelFileCount(12)), 1);
}

// Stops a write where a crash could: the new file synced under its temporary name, about to
// take the real one.
class CrashBeforeRename : public AttachmentFileManager {
 public:
  using AttachmentFileManager::AttachmentFileManager;
  // Runs after the temporary file is complete and before the rename. Both files are read here
  // because the temporary one is gone once the exception has unwound the write. Each call
  // overwrites the three fields, so check them before the next write.
  void _replaceFile(const QString& temporaryPath, const QString& path) override {
    temporaryBytes = fileBytes(temporaryPath);
    realBytes = fileBytes(path);
    // A rename replaces a file in one step only within one file system, which a shared folder
    // ensures.
    sameFolder = QFileInfo(temporaryPath).absolutePath() == QFileInfo(path).absolutePath();
    throw std::runtime_error("crash");
  }
  QByteArray temporaryBytes;
  QByteArray realBytes;
  bool sameFolder = false;
};

TEST_F(AttachmentFileManagerTest, AnInterruptedWriteLeavesTheEarlierFileWhole) {
  const FilesContext ctx = contextFor(3);
  const QString id = Cuid::generate();
  write(12, id, "old content", ctx);
  const QByteArray old = fileBytes(files->getFilePath(12, id));

  // A second manager over the same data directory with its own pool, so the file written through
  // the first is the one it tries to replace.
  CrashBeforeRename crashing(std::make_unique<CryptoIsolateManager>(), dataDir);
  run(crashing.initialize());
  const QByteArray large = patterned(1 << 20);
  // At the moment of the crash the real name still held the earlier file, the new one lay
  // whole beside it.
  EXPECT_TRUE(failureAs<std::runtime_error>(
      crashing.writeAttachment(12, channelUuid, id, large, ctx.cipherParams, ctx.cipherSequence)));
  EXPECT_TRUE(crashing.sameFolder);
  EXPECT_EQ(crashing.realBytes, old);
  // writeAttachment encrypts, so the temporary file is longer than the 1 MiB of content.
  // writeEncryptedFile below stores the bytes unchanged, so there the file must equal all four 256
  // KiB pieces exactly.
  EXPECT_GT(crashing.temporaryBytes.size(), large.size());
  EXPECT_TRUE(failureAs<std::runtime_error>(crashing.writeEncryptedFile(12, id, large)));
  EXPECT_EQ(crashing.realBytes, old);
  EXPECT_EQ(crashing.temporaryBytes, large);
  EXPECT_EQ(fileBytes(files->getFilePath(12, id)), old);
  EXPECT_EQ(read(12, id, ctx), QByteArray("old content"));
  // Nothing is left beside it.
  EXPECT_EQ(QDir(files->getChannelPath(12))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({id}));
}

TEST_F(AttachmentFileManagerTest, DeletingFilesAndFolders) {
  test::CapturedZlog log;
  const FilesContext ctx = contextFor(6);
  MsgDataAttachments message;
  for (int i = 0; i < 2; ++i) {
    auto item = std::make_shared<AttachmentMeta>();
    item->fileCuid = Cuid::generate();
    write(12, item->fileCuid, "file", ctx);
    // Only the first item gets a thumbnail, so the message owns three files, and an item without a
    // thumbCuid is covered as well. With the unrelated file the folder holds four.
    if (i == 0) {
      item->thumbCuid = Cuid::generate();
      run(files->writeThumbnail(12, channelUuid, *item->thumbCuid, "thumb", ctx.cipherParams,
                                ctx.cipherSequence));
    }
    message.items.append(item);
  }
  const QString other = Cuid::generate();
  write(12, other, "other", ctx);
  EXPECT_EQ(run(files->getChannelFileCount(12)), 4);

  // A missing file is neither a failure nor a log line.
  const QString absent = Cuid::generate();
  const qsizetype linesBefore = log.lines().size();
  run(files->deleteAttachment(12, absent));
  // Channel 99 has no folder at all, which counts as a missing file just the same.
  run(files->deleteAttachment(99, absent));
  EXPECT_EQ(log.lines().size(), linesBefore);

  run(files->deleteMessageAttachments(12, message));
  EXPECT_EQ(run(files->getChannelFileCount(12)), 1);
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains(QStringLiteral("[ATTACH-FILE] Deleted thumbnail: ") +
                             *message.items[0]->thumbCuid));
  // The number in the log counts the message's items, not the three files deleted for them.
  EXPECT_TRUE(lines.contains(QStringLiteral("[ATTACH-FILE] Deleted 2 attachments for message")));

  // A file in a second channel, to show that deleting channel 12 leaves its neighbour alone.
  write(13, Cuid::generate(), "x", ctx);
  run(files->deleteChannelFiles(12));
  run(files->deleteChannelFiles(12));  // gone already: nothing to do
  EXPECT_FALSE(QFileInfo::exists(files->getChannelPath(12)));
  EXPECT_EQ(run(files->getChannelFileCount(12)), 0);
  EXPECT_EQ(run(files->getChannelFileCount(13)), 1);
  // Exactly one line for two calls: the second finds no folder and must stay silent.
  EXPECT_EQ(
      log.lines().filter(QStringLiteral("[ATTACH-FILE] Deleted channel directory: 12")).size(), 1);

  run(files->deleteAllFiles());
  EXPECT_FALSE(QFileInfo::exists(files->attachmentsBasePath()));
  // Only the attachment folder goes; the data directory above it has to survive.
  EXPECT_TRUE(QFileInfo(dataDir).isDir());
  EXPECT_TRUE(log.lines().join('\n').contains(
      QStringLiteral("[ATTACH-FILE] Deleted all attachments directory")));
}

}  // namespace
}  // namespace tzm
