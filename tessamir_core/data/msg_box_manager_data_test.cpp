// The message-box catalogue record: its body byte for byte, its map form, its counters and
// bodies and maps that must not read.

#include "tessamir_core/data/msg_box_manager_data.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/cuid.h"

namespace tzm {
namespace {

// Gives the tests a shared registry and one known record. Its numbers 3, 12 and 10 all differ, so
// fields that were swapped would show up.
struct MsgBoxManagerDataTest : ::testing::Test {
  // Must stay in step with kSampleBody, which is this record written out in bytes.
  static MsgBoxManagerData sample() {
    MsgBoxManagerData d;
    d.channel = 3;
    d.active = QStringLiteral("ab");
    d.archives = {QStringLiteral("x1"), QStringLiteral("y2")};
    d.nextIndex = 12;
    d.totalMsgs = 10;
    return d;
  }
  const stowbin::TypeRegistryImpl& registry = test::recordRegistry();
};

// Type 41 (9 + 32), five fields: integers as doubles, the active name, the archives as a list
// of strings.
const char* const kSampleBody =
    "29"
    "05"
    "0001"
    "0000000000000840"  // channel 3
    "0104"
    "02000000"
    "6162"  // active "ab"
    "0209"
    "02000000"
    "02000000"
    "7831"
    "02000000"
    "7932"  // archives ["x1", "y2"]
    "0301"
    "0000000000002840"  // nextIndex 12
    "0401"
    "0000000000002440";  // totalMsgs 10

TEST_F(MsgBoxManagerDataTest, BodyByteForByte) {
  const auto record = std::make_shared<MsgBoxManagerData>(sample());
  // Writing and reading are checked separately against the same fixed bytes, so a matching mistake
  // in both directions cannot cancel out.
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(record)), test::hex(kSampleBody));
  const auto back = test::readStored(registry, test::hex(kSampleBody)).typed<MsgBoxManagerData>();
  // Stops the test on a null result, since the next lines dereference it.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
  EXPECT_EQ(back->toString(),
            "MsgBoxManagerData(channel: 3, active: ab, archives: 2, totalMsgs: 10, nextIndex: 12)");
}

TEST_F(MsgBoxManagerDataTest, BodiesThatDoNotRead) {
  struct Case {
    const char* what;
    const char* body;
  };
  // Each body breaks one rule: the first announces four fields and leaves out the last, the second
  // gives active no value, and the third holds a number where the list belongs. The empty archive
  // lists in the first two are valid and are not what makes them fail.
  const Case cases[] = {
      {"totalMsgs missing",
       "29"
       "04"
       "0001"
       "0000000000000840"
       "0104"
       "02000000"
       "6162"
       "0209"
       "00000000"
       "0301"
       "0000000000002840"},
      {"active null",
       "29"
       "05"
       "0001"
       "0000000000000840"
       "0100"
       "0209"
       "00000000"
       "0301"
       "0000000000002840"
       "0401"
       "0000000000002440"},
      {"archives an integer",
       "29"
       "05"
       "0001"
       "0000000000000840"
       "0104"
       "02000000"
       "6162"
       "0201"
       "0000000000000000"
       "0301"
       "0000000000002840"
       "0401"
       "0000000000002440"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(test::readStored(registry, test::hex(c.body)), RecordTypeError) << c.what;
  }
  // Cut short inside the archive list and before a field number.
  const auto full = test::hex(kSampleBody);
  // The full body has 58 bytes. A cut at 20 ends right after "ab", one at 31 falls between the two
  // letters of "x1", and one at 49 leaves the last field number without its type byte.
  for (std::size_t cut : {std::size_t(20), std::size_t(31), full.size() - 9}) {
    const test::Bytes truncated(full.begin(), full.begin() + static_cast<long>(cut));
    stowbin::BinaryReaderImpl reader(truncated, registry);
    // Any exception will do, since the point is that a shortened body never yields a record.
    EXPECT_ANY_THROW(reader.read()) << "cut at " << cut;
  }
}

TEST_F(MsgBoxManagerDataTest, MapFormRoundTripsAndRefusesBadEntries) {
  const QVariantMap map = sample().toMap();
  // QVariantMap sorts by key, so the names come out alphabetically and not in field order.
  EXPECT_EQ(map.keys(), QStringList({"active", "archives", "channel", "nextIndex", "totalMsgs"}));
  EXPECT_EQ(MsgBoxManagerData::fromMap(map), sample());
  // Through JSON the archive list comes back as a list of variants.
  const QVariantMap viaJson =
      QJsonDocument::fromJson(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson())
          .object()
          .toVariantMap();
  // JSON has one number type and untyped arrays, so the reader must accept whole numbers and
  // string items in whatever variant form they return.
  EXPECT_EQ(MsgBoxManagerData::fromMap(viaJson), sample());

  // Covers null, text for a number, a fraction, a number for text, a bare string for a list and a
  // list with one item that is not a string. The value 1.5 must be refused, not cut down to 1.
  const std::pair<const char*, QVariant> bad[] = {
      {"channel", QVariant()},
      {"channel", QStringLiteral("3")},
      {"nextIndex", 1.5},
      {"active", 7},
      {"archives", QStringLiteral("x1")},
      {"archives", QVariantList{QStringLiteral("x1"), 2}},
      {"totalMsgs", QVariant()},
  };
  for (const auto& [key, value] : bad) {
    // Each row starts from a fresh copy of the good map, so the entry under test is the sole cause
    // of the error. The same key is then removed to show that absence is refused too.
    QVariantMap m = map;
    m.insert(QString::fromLatin1(key), value);
    EXPECT_THROW(MsgBoxManagerData::fromMap(m), RecordTypeError) << key;
    m.remove(QString::fromLatin1(key));
    EXPECT_THROW(MsgBoxManagerData::fromMap(m), RecordTypeError) << key << " absent";
  }
}

TEST_F(MsgBoxManagerDataTest, BlankArchiveAndCounters) {
  MsgBoxManagerData d = MsgBoxManagerData::blank(4);
  EXPECT_EQ(d.channel, 4);
  EXPECT_TRUE(Cuid::isGeneratedId(d.active));
  EXPECT_TRUE(d.archives.isEmpty());
  EXPECT_EQ(d.nextIndex, 0);
  EXPECT_EQ(d.totalMsgs, 0);
  // Two blanks for the same channel get different box names, so the name does not derive from the
  // channel.
  EXPECT_NE(MsgBoxManagerData::blank(4).active, d.active);

  const QString first = d.active;
  // Taken before the rotation, to show later that the copy does not share changes with the
  // original.
  const MsgBoxManagerData before = d.copyWith();
  // The call can be chained because archiveCurrentBox() returns the record itself.
  d.archiveCurrentBox().incrementMessageIndex();
  d.incrementMessageIndex();
  d.decrementMessageCount();
  EXPECT_EQ(d.archives, QStringList({first}));
  EXPECT_TRUE(Cuid::isGeneratedId(d.active));
  EXPECT_NE(d.active, first);
  // Two messages added and one removed leave the serial at 2 and the count at 1: removing a
  // message does not free its serial for reuse.
  EXPECT_EQ(d.nextIndex, 2);
  EXPECT_EQ(d.totalMsgs, 1);
  // The copy taken before kept its own archive list.
  EXPECT_TRUE(before.archives.isEmpty());
  EXPECT_EQ(before.active, first);
}

}  // namespace
}  // namespace tzm
