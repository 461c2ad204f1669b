// The attachment envelope: golden bytes both ways, and the refusal of every envelope that is
// cut short or lies about its lengths.
#include "tessamir_core/data/attachment_wire_data.h"

#include <gtest/gtest.h>

#include "stowbin/stowbin.h"

namespace tzm {
namespace {

// Binary pieces go through here because a plain literal would end at its first zero byte when
// turned into a QByteArray.
QByteArray hex(const char* text) {
  return QByteArray::fromHex(QByteArray(text));
}

// Returns a copy, so a caller may bind it to a const reference, which keeps the temporary alive to
// the end of its scope. On an error the failure is recorded but the test goes on with an empty
// envelope, as std::get would throw.
AttachmentWireData ok(const AttachmentWireResult& r) {
  if (auto* e = std::get_if<AttachmentWireError>(&r)) {
    ADD_FAILURE() << e->toString().toStdString();
    return AttachmentWireData(MsgDataAttachments(), {});
  }
  return std::get<AttachmentWireData>(r);
}

std::optional<AttachmentWireError> error(const QByteArray& bytes) {
  const auto r = AttachmentWireData::fromBytes(bytes);
  // Copies the error out, because r ends with this function.
  if (auto* e = std::get_if<AttachmentWireError>(&r)) return *e;
  return std::nullopt;
}

std::shared_ptr<AttachmentMeta> png() {
  auto m = std::make_shared<AttachmentMeta>();
  m->fileCuid = QStringLiteral("f1");
  m->thumbCuid = QStringLiteral("t1");
  m->originalName = QStringLiteral("a.png");
  m->mimeType = QStringLiteral("image/png");
  m->sizeBytes = 3;
  m->width = 2;
  m->height = 1;
  return m;
}

// Compact, with keys in field order and absent values written as null. The writer's output is
// compared with it byte for byte, so a new field or another order changes this text and the length
// in pngNotification().
const QByteArray kPngJson =
    R"({"items":[{"fileCuid":"f1","thumbCuid":"t1","originalName":"a.png",)"
    R"("mimeType":"image/png","sizeBytes":3,"width":2,"height":1,"status":0,"durationMs":null,)"
    R"("thumbSizeBytes":null,"encryptedSizeBytes":null,"displayTitle":null}]})";

// One attachment, no files, one thumbnail "t1" of AA BB CC.
QByteArray pngNotification() {
  // In order: the metadata length 0xe0 (224), the JSON, a file count of 0, a thumbnail count of 1,
  // name length 2, the name, content length 3, the content. That makes 4 + 224 + 4 + 4 + 2 + 2 + 4
  // + 3 = 247 bytes.
  return hex("000000e0") + kPngJson +
         hex("00000000"
             "00000001"
             "0002") +
         "t1" +
         hex("00000003"
             "aabbcc");
}

TEST(AttachmentWireData, EmptyEnvelopeIs24Bytes) {
  const AttachmentWireData env(MsgDataAttachments(), {});
  const QByteArray expected = hex("0000000c") + R"({"items":[]})" +
                              hex("00000000"
                                  "00000000");
  // 4 for the metadata length, 12 for the JSON, and 4 for each of the two counts.
  ASSERT_EQ(expected.size(), 24);
  EXPECT_EQ(env.toNotificationBytes(), expected);
  EXPECT_EQ(ok(AttachmentWireData::fromBytes(expected)), env);
}

TEST(AttachmentWireData, ThumbnailBlockIsTheThumbnailSectionAlone) {
  const AttachmentWireData env(MsgDataAttachments(), {{QStringLiteral("t1"), hex("aabbcc")}});
  // The same bytes that end pngNotification() after its file count. Read as an envelope, 00000001
  // announces one byte of metadata, and that byte is the 00 of the name length, which is no JSON
  // object.
  EXPECT_EQ(env.thumbnailsToBytes(), hex("00000001"
                                         "0002"
                                         "7431"
                                         "00000003"
                                         "aabbcc"));
  // Given to the envelope reader, its count is taken as a metadata length.
  EXPECT_TRUE(error(env.thumbnailsToBytes()));
}

TEST(AttachmentWireData, NotificationGoldenBothWays) {
  const QByteArray golden = pngNotification();
  // Stops the test here when the JSON and the length written by hand disagree, since the
  // comparisons below would then fail for a less obvious reason.
  ASSERT_EQ(kPngJson.size(), 0xe0);
  const AttachmentWireData env(MsgDataAttachments(QList{png()}),
                               {{QStringLiteral("t1"), hex("aabbcc")}});
  EXPECT_EQ(env.toNotificationBytes(), golden);
  const AttachmentWireData& back = ok(AttachmentWireData::fromBytes(golden));
  EXPECT_EQ(back, env);
  // Writing the parsed envelope again gives the same bytes, so the metadata keeps its key order
  // and its nulls through a round trip.
  EXPECT_EQ(back.toNotificationBytes(), golden);
  EXPECT_EQ(back.toString(),
            "AttachmentWireData{attachments: 1, files: 0, thumbs: 1, totalBytes: 3}");
  // Extra bytes behind the last entry change nothing.
  EXPECT_EQ(ok(AttachmentWireData::fromBytes(golden + hex("ffffffff00"))), env);
}

TEST(AttachmentWireData, FileDataIsReadButNeverWritten) {
  const BytesByName files{{QStringLiteral("f2"), hex("01")}, {QStringLiteral("f1"), hex("0203")}};
  const AttachmentWireData env(MsgDataAttachments(), {}, files);
  // One byte of f2 and two of f1: file contents count here although toNotificationBytes leaves
  // them out.
  EXPECT_EQ(env.totalBytes(), 3);
  EXPECT_EQ(env.toNotificationBytes(),
            AttachmentWireData(MsgDataAttachments(), {}).toNotificationBytes());

  // Built by hand, as the writer puts a file count of 0 and cannot produce this input.
  const QByteArray withFiles = hex("0000000c") + R"({"items":[]})" +
                               hex("00000002"
                                   "0002") +
                               "f2" +
                               hex("00000001"
                                   "01"
                                   "0002") +
                               "f1" +
                               hex("00000002"
                                   "0203"
                                   "00000000");
  const AttachmentWireData& back = ok(AttachmentWireData::fromBytes(withFiles));
  EXPECT_EQ(back.fileData, files);
  // f2 stands before f1 on purpose: a container that sorts its names would give them the other way
  // round.
  EXPECT_EQ(back.fileData.keys(), (QStringList{"f2", "f1"}));
}

TEST(AttachmentWireData, RepeatedNameKeepsFirstPlaceAndLastContent) {
  // No files and three thumbnail entries: a with 01, b with 02, then a again with 03. The names
  // stand outside hex(), which would read the letters as hex digits.
  const QByteArray bytes = hex("0000000c") + R"({"items":[]})" +
                           hex("00000000"
                               "00000003") +
                           hex("0001") + "a" +
                           hex("00000001"
                               "01") +  //
                           hex("0001") +
                           "b" +
                           hex("00000001"
                               "02") +  //
                           hex("0001") +
                           "a" +
                           hex("00000001"
                               "03");
  const AttachmentWireData& env = ok(AttachmentWireData::fromBytes(bytes));
  EXPECT_EQ(env.thumbnails.keys(), (QStringList{"a", "b"}));
  // The third entry overwrites 01, yet a stays ahead of b in the keys above.
  EXPECT_EQ(env.thumbnails.value("a"), hex("03"));
}

TEST(AttachmentWireData, EveryCutIsARangeError) {
  const QByteArray golden = pngNotification();
  // Cuts from 0 to 246 of the 247 bytes; the full length is left out because it is valid. A cut
  // inside the JSON is a range error as well, since the metadata length is checked before the text
  // is decoded.
  for (qsizetype cut = 0; cut < golden.size(); ++cut) {
    const auto e = error(golden.left(cut));
    ASSERT_TRUE(e) << cut;
    EXPECT_EQ(e->kind, AttachmentWireError::Kind::range)
        << cut << " " << e->toString().toStdString();
  }
}

TEST(AttachmentWireData, CorruptedEnvelopesAreRefused) {
  using K = AttachmentWireError::Kind;
  // Ends right after the metadata, so each case that uses it supplies its own file and thumbnail
  // sections.
  const QByteArray empty = hex("0000000c") + R"({"items":[]})";
  const auto meta = [](const QByteArray& json) {
    QByteArray out(4, '\0');
    // Fills only the lowest of the four length bytes, so the JSON given to meta has to stay under
    // 256 bytes.
    out[3] = static_cast<char>(json.size());
    return out + json +
           hex("00000000"
               "00000000");
  };
  struct Case {
    const char* name;
    QByteArray bytes;
    K kind;
  };
  // Each case names the kind it must end in. In "thumbnail count past its entries" the first entry
  // is complete, with an empty content, and the second has no name length left. In "name not
  // UTF-8" the lengths are right, but c3 needs a continuation byte and 28 is none. A list as
  // metadata is valid JSON of the wrong shape, hence type and not format.
  const Case cases[] = {
      {"nothing", QByteArray(), K::range},
      {"metadata length past the end",
       hex("ffffffff") + R"({"items":[]})" + hex("0000000000000000"), K::range},
      {"metadata length one too long", hex("0000000d") + R"({"items":[]})" + hex("00000000"),
       K::range},
      {"file count with no entries", empty + hex("ffffffff"), K::range},
      {"thumbnail count with no entries",
       empty + hex("00000000"
                   "ffffffff"),
       K::range},
      {"thumbnail count past its entries",
       empty +
           hex("00000000"
               "00000002"
               "0001") +
           "a" + hex("00000000"),
       K::range},
      {"name length past the end",
       empty +
           hex("00000000"
               "00000001"
               "ffff") +
           "t1",
       K::range},
      {"content length past the end",
       empty +
           hex("00000000"
               "00000001"
               "0002") +
           "t1" +
           hex("ffffffff"
               "aabbcc"),
       K::range},
      {"thumbnail count missing", empty + hex("00000000"), K::range},
      {"name not UTF-8",
       empty + hex("00000000"
                   "00000001"
                   "0002"
                   "c328"
                   "00000000"),
       K::format},
      {"file name not UTF-8",
       empty + hex("00000001"
                   "0001"
                   "ff"
                   "00000000"
                   "00000000"),
       K::format},
      {"metadata not UTF-8", meta(hex("7b22c328223a317d")), K::format},
      {"metadata not JSON", meta("{\"items\":[}"), K::format},
      {"metadata a list", meta("[]"), K::type},
      {"items not a list", meta(R"({"items":{}})"), K::type},
      {"item not a map", meta(R"({"items":[1]})"), K::type},
      {"item without fileCuid",
       meta(R"({"items":[{"originalName":"a","mimeType":"b","sizeBytes":1}]})"), K::type},
      {"size as a fraction",
       meta(R"({"items":[{"fileCuid":"f","originalName":"a","mimeType":"b","sizeBytes":1.0}]})"),
       K::type},
  };
  for (const auto& c : cases) {
    const auto e = error(c.bytes);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.kind) << c.name << ": " << e->toString().toStdString();
    // Covers errors raised by the JSON and record readers too, which parse passes on with its own
    // prefix.
    EXPECT_TRUE(e->message.startsWith("AttachmentWireData: ")) << e->message.toStdString();
  }
}

TEST(AttachmentWireData, ErrorsNeverQuoteTheEnvelope) {
  // The word stands both in a file name and as the value that breaks sizeBytes, so a message
  // quoting either one would be caught.
  const QByteArray secretJson =
      R"({"items":[{"fileCuid":"f","originalName":"secret plans.pdf","mimeType":"x","sizeBytes":"secret"}]})";
  QByteArray bad(4, '\0');
  bad[3] = static_cast<char>(secretJson.size());
  bad += secretJson + hex("0000000000000000");
  // The last variant drops the closing brace but keeps the stored length, so the metadata takes in
  // one zero byte of the file count and is no longer valid JSON.
  for (const QByteArray& bytes :
       {bad, bad.left(bad.size() - 3), QByteArray(bad).replace("]}", "]")}) {
    const auto e = error(bytes);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->message.contains("secret")) << e->message.toStdString();
  }
}

TEST(AttachmentWireData, WritersRefuseNamesOutsideTheFormat) {
  // x is one byte in UTF-8, so this name has 65,536 bytes, one more than a two-byte length can
  // hold.
  const AttachmentWireData env(MsgDataAttachments(),
                               {{QString(AttachmentWireData::kMaxNameBytes + 1, 'x'), hex("00")}});
  EXPECT_THROW((void)env.thumbnailsToBytes(), stowbin::ArgumentError);
  // Exactly 65,535 bytes, stored as length ffff: the limit itself belongs to the format and must
  // survive the round trip.
  const QString longest(AttachmentWireData::kMaxNameBytes, 'x');
  const AttachmentWireData fits(MsgDataAttachments(), {{longest, hex("00")}});
  const auto& back = ok(AttachmentWireData::fromBytes(fits.toNotificationBytes()));
  EXPECT_EQ(back.thumbnails.keys(), QStringList{longest});
}

}  // namespace
}  // namespace tzm
