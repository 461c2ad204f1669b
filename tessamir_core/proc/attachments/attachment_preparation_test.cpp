// Attachment preparation over a real attachment file store in a temporary folder: the package
// lifecycle, the refusals and per-file failures, what the input pipeline sends for each kind of
// picture and setting, and the channel's attachment crypto context.
#include "tessamir_core/proc/attachments/attachment_preparation.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/imagez/image_test_support.h"
#include "tessamir_core/utilz/jpeg_test_support.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using Mode = MediaImageExportMode;
using Resize = MediaImageResizeOption;
using Prep = AttachmentPreparation;

// Builds the run-time state of a channel around a blank record. The dbid is written into the
// record so that it agrees with the key the fixture files the state under. The ccc data has to be
// set, because the crypto context is derived from it and the last test dereferences it.
std::shared_ptr<ChannelState> makeChannel(qint64 dbid) {
  auto data = std::make_shared<ChannelData>(ChannelData::blank({.name = QStringLiteral("c")}));
  data->dbid = dbid;
  CCCData ccc;
  ccc.combo = 4;
  ccc.kdfFunction = 2;
  data->ccc = std::make_shared<CCCData>(ccc);
  return std::make_shared<ChannelState>(data);
}

// A JPEG with an EXIF block (orientation 6 among other entries) and an XMP segment.
QByteArray pngWithText() {
  // The text entry is what makes stripping act on this picture: with it the PNG is re-encoded,
  // while a PNG without metadata goes out byte for byte under the same settings.
  QImage image = testimage::gradient(8, 8);
  image.setText(QStringLiteral("Author"), QStringLiteral("someone"));
  return testimage::encode(image, "PNG");
}

// The segments sit directly after the start marker, in front of the picture data, so stripping can
// cut them out without re-encoding the picture.
QByteArray jpegWithMetadata() {
  return testjpeg::withSegmentsAfterSoi(
      testimage::encode(testimage::markedPicture(), "jpeg"),
      testjpeg::orientationExif(6, true) + testjpeg::xmpSegment());
}

// Member order matters here. Members are destroyed in reverse, so prep goes first, while the
// files, channels and push list its callbacks reach are still alive, and the temporary folder goes
// last.
class AttachmentPreparationTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::unique_ptr<AttachmentFileManager> files;
  // Set to false, this makes the fileManager callback answer null, as for a store that has no file
  // manager.
  bool filesPresent = true;
  // A dbid that is not a key, such as 99, yields a null pointer from value(), which is how the
  // tests get a channel that does not exist.
  QMap<qint64, std::shared_ptr<ChannelState>> channels{{7, makeChannel(7)}, {8, makeChannel(8)}};
  QList<IsoEnvelope> pushed;
  std::unique_ptr<Prep> prep;

  void SetUp() override {
    // The log list is static and outlives a test. Without clearing it, the exact counts that
    // logged() is compared with would include lines of earlier tests.
    Zlog::clearLogList();
    Zlog::setLog(
        std::make_shared<const Logger>(std::make_shared<DeviceLogFilter>(), nullptr, nullptr));
    files = std::make_unique<AttachmentFileManager>(std::make_unique<CryptoIsolateManager>(),
                                                    dir.filePath("data"));
    test::run(files->initialize());
    // source() opens its files for writing but creates no folder, so the folder has to exist
    // before the first call.
    QDir(dir.path()).mkpath("src");
    // The callbacks capture the fixture and look things up when called. A test can therefore
    // change filesPresent or a channel's uuid after this point and the next command sees it.
    prep = std::make_unique<Prep>(Prep::Options{
        .channelState = [this](qint64 dbid) { return channels.value(dbid); },
        .fileManager = [this] { return filesPresent ? files.get() : nullptr; },
        .pushes = ProcBgPushes(IsoSendPort([this](const IsoEnvelope& r) { pushed.append(r); })),
    });
  }
  void TearDown() override { Zlog::setLog(Zlog::logNormal()); }

  // Writes a file to pick and returns its path, the same string the item later reports as
  // sourcePath. The QFile closes on return, so the bytes are flushed before a preparation reads
  // them.
  QString source(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath("src/" + name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // The defaults describe the plain case: package pkg-1 in channel 7, nothing stripped.
  // expectProgress() relies on that package and that channel.
  static PrepareAttachmentsCmd command(QStringList paths, QStringList names = {},
                                       QString package = "pkg-1", qint64 channel = 7,
                                       qint64 mode = 0, bool strip = false, qint64 resize = 0) {
    PrepareAttachmentsCmd cmd;
    cmd.channel = channel;
    cmd.packageId = package;
    cmd.files = paths;
    cmd.names = names;
    cmd.mode = mode;
    cmd.stripMetadata = strip;
    cmd.resize = resize;
    return cmd;
  }
  // The pushes are cleared first, so progress() afterwards describes this one preparation and its
  // indexes start at 0.
  PrepareAttachmentsAnswer prepare(PrepareAttachmentsCmd cmd) {
    pushed.clear();
    return test::run(prep->prepareAttachmentsForPackage(cmd));
  }
  // Reads every envelope as a progress command, so it suits only tests in which nothing else is
  // pushed.
  QList<UIAttachmentProgressCmd> progress() const {
    QList<UIAttachmentProgressCmd> out;
    for (const IsoEnvelope& r : pushed) out.append(r.as<UIAttachmentProgressCmd>());
    return out;
  }
  // Gives the bare file names in the channel's folder. A thumbnail is stored under its id, so a
  // name can be compared directly with an item's thumbCuid.
  QStringList thumbnailsOnDisk(qint64 channel = 7) const {
    return QDir(files->getChannelPath(channel)).entryList(QDir::Files);
  }
  // Counts the log lines that contain the text anywhere, so a fixed beginning is enough when the
  // rest of the line varies.
  static qsizetype logged(const QString& text) { return Zlog::logList().filter(text).size(); }
};

// Despite their names, bytesDone and totalBytes count files here: the first of two paths reports 1
// and 2. The status is 1 while paths are being worked on, 2 at a successful end and 3 when nothing
// could be prepared. The package id stands in for both the file and the transfer key.
void expectProgress(const UIAttachmentProgressCmd& p, qint64 done, qint64 total, qint64 status,
                    const QString& message) {
  EXPECT_EQ(p.channel, 7);
  EXPECT_EQ(p.file, "pkg-1");
  EXPECT_EQ(p.transferKey, "pkg-1");
  EXPECT_EQ(p.bytesDone, done);
  EXPECT_EQ(p.totalBytes, total);
  EXPECT_EQ(p.status, status);
  EXPECT_EQ(p.message, message);
  EXPECT_FALSE(p.isDownload);
}

// The steps build on one another: pkg-1 starts with a and b, gains c, loses b and is then disposed
// of, so the thumbnail count on disk goes 2, 3, 2, 0. Inserting or reordering a step shifts the
// later counts.
TEST_F(AttachmentPreparationTest, APackageGrowsSkipsKnownPathsAndLosesItsThumbnailsWhenDisposed) {
  const QString a = source("a.jpg", testimage::jpegWithOrientation(6));
  const QString b = source("b.png", testimage::pngWithAlpha());
  const QString c = source("c.gif", testimage::gif1x1());

  const PrepareAttachmentsAnswer first = prepare(command({a, b}, {"Holiday.jpg", "   "}));
  EXPECT_TRUE(first.success);
  EXPECT_EQ(first.packageId, "pkg-1");
  EXPECT_EQ(first.message, std::nullopt);
  ASSERT_EQ(first.items.size(), 2);
  const QVariantMap itemA = first.items[0];
  EXPECT_EQ(itemA.value("sourcePath"), a);
  EXPECT_EQ(itemA.value("mimeType"), "image/jpeg");
  // Orientation 6 is a quarter turn, which swaps the sides. The item gives them as the picture is
  // seen, 32 by 64, and the thumbnail read back below has the same size.
  EXPECT_EQ(itemA.value("width"), 32) << "upright";
  EXPECT_EQ(itemA.value("height"), 64);
  EXPECT_EQ(itemA.value("fileCuid"), "");
  // Preparation encrypts only the thumbnail. The file itself is encrypted by the send, so there is
  // no size to report yet.
  EXPECT_EQ(itemA.value("encryptedSizeBytes"), 0);
  // The picked name Holiday.jpg is not used for either of these: both carry the same name
  // beginning with TZM_.
  EXPECT_EQ(itemA.value("outputName"), itemA.value("originalName"));
  EXPECT_THAT(itemA.value("outputName").toString().toStdString(), testing::StartsWith("TZM_"));
  EXPECT_EQ(first.items[1].value("sourcePath"), b);
  EXPECT_EQ(first.items[1].value("mimeType"), "image/png");
  // One push for each path and a closing one, hence three for two paths.
  ASSERT_EQ(progress().size(), 3);
  expectProgress(progress()[0], 1, 2, 1, "Preparing 1/2...");
  expectProgress(progress()[1], 2, 2, 1, "Preparing 2/2...");
  expectProgress(progress()[2], 2, 2, 2, "Thumbnails ready");

  // The thumbnail lies encrypted under its id, as long as the item says, and opens with the
  // channel's attachment context.
  const QString thumbA = itemA.value("thumbCuid").toString();
  EXPECT_EQ(thumbnailsOnDisk().size(), 2);
  // thumbSizeBytes is the size of the encrypted file on disk, not of the JPEG inside it.
  EXPECT_EQ(QFileInfo(files->getThumbnailPath(7, thumbA)).size(),
            itemA.value("thumbSizeBytes").toLongLong());
  // The context is built afresh from the channel rather than taken from the preparation, so a
  // successful read shows that any later reader of the channel can open the thumbnail.
  const AttachmentCryptoContext context =
      test::run(Prep::_buildAttachmentCryptoContext(channels[7]));
  const QByteArray thumb = test::run(files->readThumbnail(
      7, channels[7]->channelData->uuid, thumbA, context.cipherParams, context.cipherSequence));
  EXPECT_EQ(QImage::fromData(thumb, "jpeg").size(), QSize(32, 64));

  // A known path is skipped without a push; the answer still lists it.
  const PrepareAttachmentsAnswer second = prepare(command({a, c}));
  EXPECT_TRUE(second.success);
  // The answer covers the paths of this command, in their order, and not the whole package: b is
  // still in the package but is not listed.
  ASSERT_EQ(second.items.size(), 2);
  // The whole map is equal, thumbnail id included, so a was not prepared a second time.
  EXPECT_EQ(second.items[0], itemA);
  EXPECT_EQ(second.items[1].value("sourcePath"), c);
  ASSERT_EQ(progress().size(), 2);
  // The count is the path's position in the command, not the number of new files. c is the only
  // one worked on, yet it reports 2 of 2.
  expectProgress(progress()[0], 2, 2, 1, "Preparing 2/2...");
  expectProgress(progress()[1], 2, 2, 2, "Thumbnails ready");
  EXPECT_EQ(thumbnailsOnDisk().size(), 3);

  // Removing one source deletes its thumbnail; unknown paths and packages are no error.
  EXPECT_EQ(test::run(prep->removePreparedAttachment(7, "pkg-1", b)), std::nullopt);
  EXPECT_EQ(thumbnailsOnDisk().size(), 2);
  EXPECT_EQ(test::run(prep->removePreparedAttachment(7, "pkg-1", "/not/there.jpg")), std::nullopt);
  EXPECT_EQ(test::run(prep->removePreparedAttachment(7, "pkg-x", a)), std::nullopt);
  EXPECT_EQ(test::run(prep->removePreparedAttachment(8, "pkg-1", a)), Prep::kMismatch);
  // a and c are left: the two unknown targets and the refused channel changed nothing.
  EXPECT_EQ(prep->_preparedPackages.value("pkg-1")->itemsBySource.size(), 2);

  // Disposal checks the channel, then deletes every thumbnail of the package.
  EXPECT_EQ(test::run(prep->disposePreparedPackage(8, "pkg-1")), Prep::kMismatch);
  EXPECT_TRUE(prep->_preparedPackages.contains("pkg-1"));
  EXPECT_EQ(test::run(prep->disposePreparedPackage(7, "pkg-1")), std::nullopt);
  EXPECT_FALSE(prep->_preparedPackages.contains("pkg-1"));
  EXPECT_TRUE(thumbnailsOnDisk().isEmpty());
  // Disposing of a package that is already gone counts as success, so the command can be repeated.
  EXPECT_EQ(test::run(prep->disposePreparedPackage(7, "pkg-1")), std::nullopt);

  // The removal of a package's last source ends the package.
  prepare(command({a}, {}, "pkg-2"));
  EXPECT_EQ(test::run(prep->removePreparedAttachment(7, "pkg-2", a)), std::nullopt);
  EXPECT_FALSE(prep->_preparedPackages.contains("pkg-2"));
  EXPECT_TRUE(thumbnailsOnDisk().isEmpty());
}

// A send may go on using a prepared thumbnail, and such a file must outlive its package. The keep
// set names those ids; the package's other thumbnails are deleted.
TEST_F(AttachmentPreparationTest, TheCleanUpAfterASendKeepsTheThumbnailsItReused) {
  const QString a = source("a.jpg", testimage::jpegWithOrientation(1));
  const QString b = source("b.png", testimage::pngWithAlpha());
  const PrepareAttachmentsAnswer answer = prepare(command({a, b}));
  const QString thumbA = answer.items[0].value("thumbCuid").toString();

  // The clean-up has no answer to carry a refusal, so a mismatch shows only as a log line, and
  // both the package and its thumbnails stay.
  test::run(prep->_cleanupPreparedPackageAfterSend(8, "pkg-1", {}));
  EXPECT_TRUE(prep->_preparedPackages.contains("pkg-1")) << "another channel's send";
  EXPECT_EQ(logged("[AABG] _cleanupPreparedPackageAfterSend() package/channel mismatch"), 1);

  test::run(prep->_cleanupPreparedPackageAfterSend(7, "pkg-1", {thumbA}));
  EXPECT_FALSE(prep->_preparedPackages.contains("pkg-1"));
  EXPECT_EQ(thumbnailsOnDisk(), QStringList{thumbA});
}

TEST_F(AttachmentPreparationTest, RefusalsAndFailedFilesAreAnsweredAsValues) {
  const QString a = source("a.jpg", testimage::jpegWithOrientation(1));
  const QString missing = dir.filePath("src/missing.jpg");

  // An unknown channel is refused before any work starts: there is no push and no package is left
  // in the map.
  EXPECT_EQ(prepare(command({a}, {}, "pkg-1", 99)).message, Prep::kChannelNotFound);
  EXPECT_TRUE(pushed.isEmpty());
  EXPECT_FALSE(prep->_preparedPackages.contains("pkg-1"));

  // Creates pkg-1 for channel 7, which the next two commands then try to reach as a different
  // channel.
  prepare(command({a}));
  PrepareAttachmentsAnswer other = prepare(command({a}, {}, "pkg-1", 8));
  EXPECT_FALSE(other.success);
  EXPECT_EQ(other.message, Prep::kMismatch);
  EXPECT_TRUE(other.items.isEmpty());
  // The same dbid with another uuid (the channel was made anew) is another channel, too.
  const QString uuid = channels[7]->channelData->uuid;
  // The package remembers the uuid it was prepared under, so changing the live record is enough to
  // make the two disagree while the dbid stays 7.
  channels[7]->channelData->uuid = "other-uuid";
  EXPECT_EQ(prepare(command({a})).message, Prep::kMismatch);
  channels[7]->channelData->uuid = uuid;

  // One missing file fails alone.
  const PrepareAttachmentsAnswer some = prepare(command({missing, a}, {}, "pkg-3"));
  EXPECT_TRUE(some.success);
  EXPECT_EQ(some.items.size(), 1);
  EXPECT_EQ(some.message, Prep::kSomeFailed);
  ASSERT_EQ(pushed.size(), 2);
  // The failed path pushes nothing. The first push is therefore that of a, which stands second and
  // reports 2.
  EXPECT_EQ(progress()[0].bytesDone, 2);
  EXPECT_EQ(progress()[1].message, "Thumbnails ready");

  const PrepareAttachmentsAnswer none = prepare(command({missing}, {}, "pkg-4"));
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.message, Prep::kNonePrepared);
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(progress()[0].status, 3);
  EXPECT_EQ(progress()[0].message, "Thumbnails failed");

  filesPresent = false;
  const PrepareAttachmentsAnswer noStore = prepare(command({a}, {}, "pkg-5"));
  EXPECT_FALSE(noStore.success);
  EXPECT_EQ(noStore.message, "The store has no attachment file manager");
  // The error's own text follows the line break, so only the heading is matched. A count of 1 also
  // shows that the refusals and missing files above did not log under it.
  EXPECT_EQ(logged("[AABG] prepareAttachmentsForPackage() error:\n"), 1);
}

TEST_F(AttachmentPreparationTest, HeicGoesUnchangedAndKeptMetadataIsReported) {
  const QString heic = source("IMG_1.HEIC", testimage::heicHeader() + QByteArray(100, 'x'));
  // Export mode 7 and resize -1 read as compatibleJpgOnly and original.
  const PrepareAttachmentsAnswer answer = prepare(command({heic}, {}, "pkg-1", 7, 7, false, -1));
  EXPECT_TRUE(answer.success);
  // A message does not mean failure: success stays true and the message is a notice to show beside
  // the items.
  EXPECT_EQ(answer.message, Prep::kHeicNotConverted);
  ASSERT_EQ(answer.items.size(), 1);
  EXPECT_EQ(answer.items[0].value("mimeType"), "image/heic");
  const QString name = answer.items[0].value("outputName").toString();
  EXPECT_TRUE(name.endsWith(".heic")) << name.toStdString();
  // The picture cannot be decoded here, so there is no thumbnail, and both thumbnail values are
  // null. The package still ends with "Thumbnails ready".
  EXPECT_FALSE(answer.items[0].value("thumbCuid").isValid());
  EXPECT_FALSE(answer.items[0].value("thumbSizeBytes").isValid());
  EXPECT_EQ(progress().last().message, "Thumbnails ready");
  EXPECT_EQ(logged("[AABG] HEIC/HEIF conversion failed for " + name +
                   " on this platform — sending as-is"),
            1);
  EXPECT_EQ(logged("[AABG] FATAL: THUMBNAIL NOT GENERATED during prepareAttachmentsForPackage "
                   "file=" +
                   name),
            1);

  // With stripping on, a PNG is re-encoded without its metadata: no file keeps any, so nothing
  // is raised.
  const QString png = source("b.png", pngWithText());
  // Carries nothing to strip, so it goes out unchanged and must not be counted among the files
  // that kept metadata.
  const QString plain = source("c.png", testimage::pngWithAlpha());
  const QString jpg = source("a.jpg", jpegWithMetadata());
  const PrepareAttachmentsAnswer stripped = prepare(
      command({png, plain, jpg}, {"shot.png", "plain.png", "a.jpg"}, "pkg-2", 7, 2, true, 0));
  EXPECT_TRUE(stripped.success);
  ASSERT_EQ(stripped.items.size(), 3);
  EXPECT_EQ(stripped.message, std::nullopt);
  // sizeBytes describes what will be sent. It is below the size of the picked file because the
  // metadata segments have been cut out.
  EXPECT_LT(stripped.items[2].value("sizeBytes").toLongLong(), jpegWithMetadata().size());
}

TEST_F(AttachmentPreparationTest, TheInputPipelineSendsWhatTheSettingsAllow) {
  const QByteArray meta = jpegWithMetadata();
  const QByteArray stripped = stripJpegExifInPlace(meta);
  // The expected bytes come from the stripping function itself. Were it to cut nothing, stripped
  // would equal meta and the strip cases would prove nothing, so that is ruled out first.
  ASSERT_LT(stripped.size(), meta.size());
  // Its first two bytes, the start marker, are also the stem of the broken picture. That one ends
  // in a segment claiming 0xFFF0, that is 65520 bytes, with nothing behind the length field.
  const QByteArray plainJpeg = testimage::encode(testimage::gradient(20, 20), "jpeg");
  // An EXIF block, then a segment whose length runs past the end: nothing can be cut safely.
  const QByteArray broken = testjpeg::withSegmentsAfterSoi(
      plainJpeg.left(2), testjpeg::orientationExif(3, false) + QByteArray("\xFF\xED\xFF\xF0", 4));
  const QByteArray png = testimage::pngWithAlpha();
  const QByteArray webp = testimage::encode(testimage::gradient(30, 20), "webp");
  // 1600 by 1200 exceeds every bound used below, so a resize has to re-encode it, whereas the
  // small pictures fit and are left alone.
  const QByteArray bigJpeg = testimage::encode(testimage::gradient(1600, 1200), "jpeg");
  const QByteArray heic = testimage::heicHeader();

  struct Case {
    const char* what;
    QByteArray bytes;
    QString name;
    Mode mode;
    Resize resize;
    bool strip;
    // Compared byte for byte, which works because each case in this table expects its input
    // untouched or with segments cut out, never re-encoded.
    QByteArray sent;
    // True when a JPEG was required and the HEIC went out instead, so in compatibleJpgOnly mode
    // but not in the original or hybrid mode.
    bool heicSentAsIs;
    // True when stripping was asked for and could not be done. Without that request it stays
    // false, even for a HEIC sent as it is.
    bool metadataKept;
  };
  // HEIC is recognised by its bytes: the last case is named i.jpg and is still flagged. GIFs and
  // files that are not pictures pass through whatever the settings ask.
  const Case cases[] = {
      {"jpeg, strip", meta, "p.jpg", Mode::originalOnly, Resize::original, true, stripped, false,
       false},
      {"jpeg, strip and resize", meta, "p.jpg", Mode::compatibleJpgOnly, Resize::fit1280, true,
       stripped, false, false},
      {"jpeg, resize only", meta, "p.jpg", Mode::originalOnly, Resize::fit720, false, meta, false,
       false},
      {"jpeg, nothing asked", meta, "p.jpg", Mode::originalOnly, Resize::original, false, meta,
       false, false},
      {"jpeg without metadata", plainJpeg, "p.jpeg", Mode::originalOnly, Resize::original, true,
       plainJpeg, false, false},
      {"jpeg that cannot be cut", broken, "p.jpg", Mode::originalOnly, Resize::original, true,
       broken, false, true},
      {"png without metadata, strip", png, "p.png", Mode::originalOnly, Resize::original, true,
       png, false, false},
      {"png, resize only", png, "p.png", Mode::originalOnly, Resize::fit1024, false, png, false,
       false},
      // Fits and carries nothing to lose: not turned into a JPEG for nothing.
      {"webp without metadata, strip and resize", webp, "p.webp", Mode::compatibleJpgOnly,
       Resize::fit720, true, webp, false, false},
      {"gif passes through", testimage::gif1x1(), "p.gif", Mode::originalOnly, Resize::fit720, true,
       testimage::gif1x1(), false, false},
      {"not a picture", QByteArray("%PDF-1.7 ..."), "doc.pdf", Mode::originalOnly, Resize::fit720,
       true, QByteArray("%PDF-1.7 ..."), false, false},
      {"heic, compatible", heic, "i.heic", Mode::compatibleJpgOnly, Resize::original, true, heic,
       true, true},
      {"heic, original", heic, "i.heic", Mode::originalOnly, Resize::fit720, false, heic, false,
       false},
      {"heic, hybrid", heic, "i.heif", Mode::hybridOriginalPlusJpg, Resize::original, true, heic,
       false, true},
      {"heic bytes, jpg name", heic, "i.jpg", Mode::compatibleJpgOnly, Resize::original, false,
       heic, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing exists at the /picked/ path, so the result can come only from the bytes handed in.
    const QList<PreparedAttachmentInput> inputs = test::run(prep->_prepareAttachmentInputs(
        "/picked/" + c.name, c.mode, c.resize, c.name, c.bytes, c.strip));
    // Hybrid mode also gives a single input here: without a converted JPEG only the original is
    // left to send.
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs[0].bytes, c.sent);
    EXPECT_EQ(inputs[0].exportName, c.name);
    EXPECT_EQ(inputs[0].heicSentAsIs, c.heicSentAsIs);
    EXPECT_EQ(inputs[0].metadataKept, c.metadataKept);
  }
  EXPECT_EQ(readJpegExifOrientation(stripped), 6) << "stripping keeps the orientation";

  // Re-encoded: bounded, without metadata, PNG as PNG and anything else as a JPEG named so.
  const struct {
    const char* what;
    QByteArray bytes;
    QString name;
    Resize resize;
    bool strip;
    QByteArray format;
    // The longer side is brought to the bound and the other follows in proportion: for fit720,
    // 1600 becomes 720, a factor of 0.45, and 1200 becomes 540. For fit1024 the factor is 0.64,
    // which gives 768.
    QSize size;
    QString sentName;
  } converted[] = {
      {"png with text, strip", pngWithText(), "p.png", Resize::original, true, "png", {8, 8},
       "p.png"},
      {"big jpeg, resize", bigJpeg, "p.jpg", Resize::fit720, false, "jpeg", {720, 540}, "p.jpg"},
      {"big webp, resize", testimage::encode(testimage::gradient(1600, 1200), "webp"), "p.webp",
       Resize::fit1024, false, "jpeg", {1024, 768}, "p.jpg"},
      {"big png, strip and resize", testimage::encode(testimage::gradient(1600, 1200), "png"),
       "p.png", Resize::fit1280, true, "png", {1280, 960}, "p.png"},
  };
  for (const auto& c : converted) {
    SCOPED_TRACE(c.what);
    // originalOnly is used throughout, which shows that this mode does not prevent re-encoding
    // when a picture exceeds the bound or has metadata to lose.
    const QList<PreparedAttachmentInput> inputs = test::run(prep->_prepareAttachmentInputs(
        "/picked/" + c.name, Mode::originalOnly, c.resize, c.name, c.bytes, c.strip));
    ASSERT_EQ(inputs.size(), 1);
    const QImage sent = QImage::fromData(inputs[0].bytes, c.format.constData());
    EXPECT_EQ(sent.size(), c.size);
    EXPECT_EQ(inputs[0].exportName, c.sentName);
    EXPECT_FALSE(imageCarriesMetadata(inputs[0].bytes));
    EXPECT_FALSE(inputs[0].metadataKept);
  }
}

TEST(AttachmentPreparationPieces, SettingsIndexesNamesAndFormats) {
  // The indexes arrive as plain integers, so values outside the enum must map to a default. The
  // resize checks sit on the edge: 4 is the last valid index and 5 the first invalid one.
  EXPECT_EQ(Prep::_safeImageExportMode(7), Mode::compatibleJpgOnly);
  EXPECT_EQ(Prep::_safeImageExportMode(-1), Mode::compatibleJpgOnly);
  EXPECT_EQ(Prep::_safeImageExportMode(2), Mode::originalOnly);
  EXPECT_EQ(Prep::_safeImageResizeOption(-1), Resize::original);
  EXPECT_EQ(Prep::_safeImageResizeOption(5), Resize::original);
  EXPECT_EQ(Prep::_safeImageResizeOption(4), Resize::fit720);

  struct Rename {
    QString name;
    QString suffix;
    QString jpg;
  };
  // Only the last extension is replaced, and the suffix goes in front of the new one: a.b.heic
  // with compat keeps a.b and becomes a.b_compat.jpg.
  for (const Rename& r :
       {Rename{"IMG_1.heic", "", "IMG_1.jpg"}, Rename{"IMG_1.heic", "compat", "IMG_1_compat.jpg"},
        Rename{"a.b.heic", "compat", "a.b_compat.jpg"}, Rename{"noext", "", "noext.jpg"},
        Rename{".heic", "", ".heic.jpg"}}) {
    EXPECT_EQ(Prep::_replaceExtWithJpg(r.name, r.suffix), r.jpg) << r.name.toStdString();
  }
  EXPECT_EQ(Prep::_outputFormatForImage("shot.PNG"), NativeOutputFormat::png);
  EXPECT_EQ(Prep::_outputFormatForImage("png"), NativeOutputFormat::png);
  EXPECT_EQ(Prep::_outputFormatForImage("a.png.webp"), NativeOutputFormat::jpeg);
  EXPECT_EQ(Prep::_outputFormatForImage("noext"), NativeOutputFormat::jpeg);

  PreparedAttachmentItem item;
  item.thumbCuid = "t";
  // Only thumbCuid was set, yet all twelve keys are there. The expected order is not alphabetical,
  // so the map has to keep insertion order, which a QVariantMap would not.
  EXPECT_EQ(item.toMap().keys(),
            QStringList({"sourcePath", "originalName", "outputName", "displayTitle", "fileCuid",
                         "thumbCuid", "mimeType", "sizeBytes", "width", "height", "thumbSizeBytes",
                         "encryptedSizeBytes"}));
  EXPECT_FALSE(item.toMap().value("width").isValid()) << "absent as null";
}

TEST(AttachmentPreparationPieces, TheChannelsAttachmentContextIsItsStaticInboundOne) {
  const std::shared_ptr<ChannelState> channel = makeChannel(7);
  const AttachmentCryptoContext context = test::run(Prep::_buildAttachmentCryptoContext(channel));
  const ChannelCccProfile profile = ChannelCccProfile::fromCccData(*channel->channelData->ccc);
  EXPECT_EQ(context.cipherSequence, profile.cipherSequence);
  // If the associated data had another type, value() would give an empty map and the two checks
  // below would fail.
  const auto ad = context.cipherParams.value(ccc_keys::associatedData).value<OrderedVariantMap>();
  EXPECT_EQ(ad.value(ccc_keys::adDirection), "in");
  EXPECT_EQ(ad.value(ccc_keys::adMessageSequence), 0);

  // Another device holding the same channel record derives the same context.
  auto copy = std::make_shared<ChannelData>(*channel->channelData);
  const AttachmentCryptoContext there =
      test::run(Prep::_buildAttachmentCryptoContext(std::make_shared<ChannelState>(copy)));
  EXPECT_EQ(toVariantMap(there.cipherParams), toVariantMap(context.cipherParams));
}

}  // namespace
}  // namespace tzm
