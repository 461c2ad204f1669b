// Attachment metadata and a message's attachment list: bodies, map forms and derived values.
#include "tessamir_core/data/attachment_records.h"

#include <gtest/gtest.h>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm {
namespace {

// A fresh object on each call, so a test may change its copy without touching another's.
// durationMs, thumbSizeBytes, encryptedSizeBytes and displayTitle stay absent and status stays 0;
// kPngBody and the expected texts below rest on these values and must change with them.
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

// AttachmentMeta body of png(): 12 fields, absent ones as null.
const char* const kPngBody =
    "0c"
    "0004020000006631"                // fileCuid "f1"
    "0104020000007431"                // thumbCuid "t1"
    "020405000000612e706e67"          // originalName "a.png"
    "030409000000696d6167652f706e67"  // mimeType "image/png"
    "04010000000000000840"            // sizeBytes 3
    "05010000000000000040"            // width 2
    "0601000000000000f03f"            // height 1
    "07010000000000000000"            // status 0
    "0800"
    "0900"
    "0a00"
    "0b00";

// Kept by reference: the registry that recordRegistry() hands out has to outlive each test that
// reads or writes through it.
struct AttachmentRecordsTest : ::testing::Test {
  const stowbin::TypeRegistryImpl& registry = test::recordRegistry();
};

TEST_F(AttachmentRecordsTest, ListBodyHoldsEachItemAsARecordValue) {
  auto list = std::make_shared<MsgDataAttachments>(QList{png()});
  // The joined QByteArray is a temporary that lives until the end of this statement, so the
  // pointer from constData() still holds while test::hex reads it.
  const test::Bytes expected = test::hex((QByteArray("2f"        // type 15 + 32
                                                     "01"        // one field
                                                     "000a"      // items: a value list
                                                     "01000000"  // of one element
                                                     "30") +     // type 16 + 32
                                          kPngBody)
                                             .constData());
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(list)), expected);
  auto back = test::readStored(registry, expected).typed<MsgDataAttachments>();
  ASSERT_TRUE(back);
  // Reading made new AttachmentMeta objects, so this holds only when items are compared by content
  // and not by pointer.
  EXPECT_EQ(*back, *list);

  // The same type byte with a field count of 0: the items field is missing, and the list keeps its
  // default, empty value.
  auto empty = test::readStored(registry, test::hex("2f00")).typed<MsgDataAttachments>();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(), 0);
}

// Field 4 here ends in f03f, the little-endian double 1.0, where png() has 0840 for 3.0. The body
// names four fields and carries exactly four, so nothing but the rules for missing fields is at
// work.
TEST_F(AttachmentRecordsTest, MetaBodyReadingRules) {
  // Without field 7 the status is pending; without 1 and 5 to 11 they are absent.
  auto m = test::readStored(registry, test::hex("30"
                                                "04"
                                                "0004020000006631"
                                                "020405000000612e706e67"
                                                "030409000000696d6167652f706e67"
                                                "0401000000000000f03f"))
               .typed<AttachmentMeta>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->status, 0);
  // Tests presence, not value: a width of 0 would still count as present and fail here.
  EXPECT_FALSE(m->thumbCuid || m->width || m->displayTitle);

  // Each body is complete as bytes: its field counts and string lengths match what follows. In the
  // first, the count is 03 for the three fields left. Only the record's shape is wrong, so a
  // RecordTypeError is due and not a RangeError.
  const char* const refused[] = {
      // no fileCuid
      "30"
      "03"
      "020405000000612e706e67"
      "030409000000696d6167652f706e67"
      "0401000000000000f03f",
      // sizeBytes as a string
      "30"
      "04"
      "0004020000006631"
      "020405000000612e706e67"
      "030409000000696d6167652f706e67"
      "040401000000"
      "33",
      // a list item that is not an attachment
      "2f"
      "01"
      "000a"
      "01000000"
      "0401000000"
      "78",
  };
  for (const char* body : refused) {
    EXPECT_THROW(test::readStored(registry, test::hex(body)), RecordTypeError) << body;
  }
  const test::Bytes full = test::hex((QByteArray("30") + kPngBody).constData());
  // The dropped byte is the last 00, the null marker of field 11. The count 0c still promises
  // twelve fields, so the reader finds the field's number and then runs out of input.
  const test::Bytes shorter(full.begin(), full.end() - 1);
  stowbin::BinaryReaderImpl reader(shorter, registry);
  EXPECT_THROW(reader.read(), stowbin::RangeError);
}

TEST(AttachmentMeta, MapFormInFieldOrderWithNulls) {
  auto m = png();
  // One absent value in the middle and a present one in the last field, so the checks below see
  // that a null keeps its place and the last key is still filled.
  m->thumbCuid.reset();
  m->displayTitle = QStringLiteral("Holiday");
  EXPECT_EQ(m->toMap().keys(),
            (QStringList{"fileCuid", "thumbCuid", "originalName", "mimeType", "sizeBytes", "width",
                         "height", "status", "durationMs", "thumbSizeBytes", "encryptedSizeBytes",
                         "displayTitle"}));
  EXPECT_EQ(jsontext::encode(m->toMap()),
            QByteArray(R"({"fileCuid":"f1","thumbCuid":null,"originalName":"a.png",)"
                       R"("mimeType":"image/png","sizeBytes":3,"width":2,"height":1,"status":0,)"
                       R"("durationMs":null,"thumbSizeBytes":null,"encryptedSizeBytes":null,)"
                       R"("displayTitle":"Holiday"})"));
  // A QVariantMap sorts its keys, so the field order is lost on this path; fromMap has to find
  // values by name. The nulls come back as absent optionals, without which the equality would
  // fail.
  const AttachmentMeta back = AttachmentMeta::fromMap(toVariantMap(m->toMap()));
  EXPECT_EQ(back, *m);
  EXPECT_FALSE(back.thumbCuid);
}

TEST(AttachmentMeta, FromMapRules) {
  // The four required keys and nothing else. sizeBytes is a plain int variant here, which fromMap
  // has to accept for a 64-bit field.
  const QVariantMap base{
      {"fileCuid", "f"}, {"originalName", "n"}, {"mimeType", "text/plain"}, {"sizeBytes", 4}};
  const AttachmentMeta m = AttachmentMeta::fromMap(base);
  EXPECT_EQ(m.status, 0);
  EXPECT_FALSE(m.width);
  QVariantMap extra = base;
  extra.insert("unknown", QVariantList{1});
  // A null status counts as a missing one and gives 0, so the result equals the one read from
  // base.
  extra.insert("status", QVariant());
  EXPECT_EQ(AttachmentMeta::fromMap(extra), m);

  // One wrong value per case. Null is refused for the required fileCuid and mimeType, while the
  // optional keys fail on a wrong kind. "4" and 4.0 are refused although QVariant itself could
  // turn both into 4: the kind is checked, not converted.
  const std::pair<const char*, QVariant> bad[] = {
      {"fileCuid", QVariant()},
      {"originalName", 5},
      {"mimeType", QVariant()},
      {"sizeBytes", "4"},
      {"sizeBytes", 4.0},
      {"thumbCuid", 1},
      {"displayTitle", false},
      {"width", "2"},
      {"height", 1.5},
      {"status", "1"},
      {"durationMs", QVariantList{}},
      {"thumbSizeBytes", "1"},
      {"encryptedSizeBytes", 2.0},
  };
  for (const auto& [key, value] : bad) {
    // Starts from a copy of base each time, so one bad key cannot hide behind another; insert
    // replaces the good value when base already has that key.
    QVariantMap m2 = base;
    m2.insert(key, value);
    EXPECT_THROW(AttachmentMeta::fromMap(m2), RecordTypeError) << key;
  }
}

TEST(AttachmentMeta, DerivedValues) {
  // Only the last dot counts, so "backup.tar.gz" gives GZ and not TAR.GZ. A leading dot counts
  // too, which makes all of "profile" an extension.
  const std::pair<const char*, std::optional<QString>> extensions[] = {
      {"photo.jpeg", "JPEG"},   {"backup.tar.gz", "GZ"},  {".profile", "PROFILE"},
      {"README", std::nullopt}, {"notes.", std::nullopt},
  };
  for (const auto& [name, ext] : extensions) {
    AttachmentMeta m;
    m.originalName = QString::fromLatin1(name);
    EXPECT_EQ(m.fileExtension(), ext) << name;
  }
  // document is what remains when no prefix matches: "Image/png" lands there because of its
  // capital I.
  const std::pair<const char*, AttachmentKind> kinds[] = {
      {"image/png", AttachmentKind::image},          {"Image/png", AttachmentKind::document},
      {"application/pdf", AttachmentKind::document}, {"text/plain", AttachmentKind::text},
      {"video/mp4", AttachmentKind::video},          {"audio/ogg", AttachmentKind::audio},
  };
  for (const auto& [mime, kind] : kinds) {
    AttachmentMeta m;
    m.mimeType = QString::fromLatin1(mime);
    EXPECT_EQ(m.kind(), kind) << mime;
  }
  EXPECT_EQ(attachmentKindText(AttachmentKind::document), "AttachmentKind.document");
  EXPECT_EQ(attachmentStatusText(AttachmentStatus::expired), "AttachmentStatus.expired");
  // Valid indexes run from 0 to 4, so 9 falls back to the first value.
  EXPECT_EQ(attachmentStatusFromIndex(9), AttachmentStatus::pending);
}

TEST(MsgDataAttachments, TotalsAndErrors) {
  auto a = png();
  a->sizeBytes = 100;
  a->encryptedSizeBytes = 180;
  auto b = png();
  b->sizeBytes = 50;
  MsgDataAttachments list(QList{a, b});
  EXPECT_EQ(list.totalBytes(), 150);
  // 180 from a plus the plain 50 from b, which has no encrypted size.
  EXPECT_EQ(list.totalEncryptedBytes(), 230);
  EXPECT_FALSE(list.hasErrors());
  EXPECT_FALSE(MsgDataAttachments().hasErrors());
  // The list shares the object with b, so the change shows through list without building it again.
  // The same holds for the sizes set below.
  b->status = static_cast<qint64>(AttachmentStatus::error);
  EXPECT_TRUE(list.hasErrors());

  // Sizes from a peer may be anything: the sums wrap instead of overflowing.
  a->sizeBytes = std::numeric_limits<qint64>::max();
  b->sizeBytes = 2;
  // The largest value plus 1 wraps to the smallest, and the second 1 of the 2 gives the smallest
  // plus 1.
  EXPECT_EQ(list.totalBytes(), std::numeric_limits<qint64>::min() + 1);
}

TEST(MsgDataAttachments, MapForm) {
  // Two equal items on purpose: both must survive, since the list does not merge duplicates.
  const MsgDataAttachments list(QList{png(), png()});
  const MsgDataAttachments back = MsgDataAttachments::fromMap(toVariantMap(list.toMap()));
  EXPECT_EQ(back, list);
  EXPECT_EQ(MsgDataAttachments::fromMap({}).count(), 0);
  EXPECT_EQ(MsgDataAttachments::fromMap({{"items", QVariant()}}).count(), 0);
  // Only a missing or null "items" means an empty list. A map in its place, a null element, or an
  // element without the required keys is refused as a whole.
  EXPECT_THROW(MsgDataAttachments::fromMap({{"items", QVariantMap{}}}), RecordTypeError);
  EXPECT_THROW(MsgDataAttachments::fromMap({{"items", QVariantList{QVariant()}}}), RecordTypeError);
  EXPECT_THROW(MsgDataAttachments::fromMap({{"items", QVariantList{QVariantMap{}}}}),
               RecordTypeError);
  // The schema's Qt map form (what the box engine's generic paths see) is plain maps.
  const QVariantMap plain = MsgDataAttachments::schema().toMap(list);
  // Looks at the exact type id, so an item left in the ordered map type would fail even with the
  // right contents.
  EXPECT_EQ(plain.value("items").toList().value(0).metaType().id(), QMetaType::QVariantMap);
}

TEST(MsgDataAttachments, TextFormsShowNameLengthsOnly) {
  auto m = png();
  m->originalName = QStringLiteral("private.png");
  m->displayTitle = QStringLiteral("Private");
  EXPECT_EQ(m->toString(),
            "AttachmentMeta{fileCuid: f1, name: [11 chars], title: [7 chars], type: image/png, "
            "size: 3, status: pending}");
  // Index 2 is complete: pending is 0 and transferring is 1.
  m->status = 2;
  m->displayTitle.reset();
  EXPECT_EQ(m->toString(),
            "AttachmentMeta{fileCuid: f1, name: [11 chars], title: null, type: image/png, size: 3, "
            "status: complete}");
  // m and the fresh png() are 3 bytes each, hence 6; "private.png" has 11 characters and "a.png"
  // 5.
  EXPECT_EQ(MsgDataAttachments(QList{m, png()}).toString(),
            "MsgDataAttachments{count: 2, totalBytes: 6, items: [[11 chars], [5 chars]]}");
}

}  // namespace
}  // namespace tzm
