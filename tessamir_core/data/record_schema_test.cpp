// The field loop shared by every record: bytes, reading rules, and the logged map fallback.
#include "tessamir_core/data/record_schema.h"

#include <gtest/gtest.h>

#include "stowbin/binary/raw_object_writer.h"
#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/map_utilz.h"

namespace tzm {

// A member-like record: id, uuid and three optional texts, type id 2.
struct Person final : stowbin::TypedValue {
  qint64 dbid = -1;
  QString uuid;
  std::optional<QString> alias;
  std::optional<QString> alias2;
  std::optional<QString> picture;

  // Built once, on the first call, and shared by every Person. The numbers must be added in
  // ascending order, because the schema writes fields in the order they were added.
  static const RecordSchema<Person>& schema() {
    static const RecordSchema<Person> s = [] {
      RecordSchema<Person> r;
      r.required(0, "dbid", &Person::dbid)
          .required(1, "uuid", &Person::uuid)
          .keep(2, "alias", &Person::alias)
          .keep(3, "alias2", &Person::alias2)
          .keep(4, "picture", &Person::picture);
      return r;
    }();
    return s;
  }
  // Fields read with keep() stay as this fresh record has them when the body lacks them, so the
  // optionals remain absent.
  static std::shared_ptr<Person> forRead() { return std::make_shared<Person>(); }
};

// The order of the values is their stored form: fallback is written as index 2.
enum class Mode { single, multi, fallback };
template <>
struct EnumTraits<Mode> {
  static constexpr const char* name = "Mode";
  static constexpr const char* names[] = {"single", "multi", "fallback"};
};

namespace {

// Each test gets its own fixture and so its own registry, which lets the constructor register the
// same two adapters every time without a duplicate.
struct RecordSchemaTest : ::testing::Test {
  RecordSchemaTest() {
    // The stored type code is the id plus 32, so id 2 opens a Person with 0x22 and id 6 opens a
    // Mode with 0x26 in the byte strings below.
    registry.registerAdapter<Person>(std::make_shared<RecordAdapter<Person>>(2));
    registry.registerAdapter<EnumValue<Mode>>(std::make_shared<EnumAdapter<Mode>>(6));
  }
  std::shared_ptr<Person> read(const test::Bytes& bytes) {
    return test::readStored(registry, bytes).typed<Person>();
  }
  stowbin::TypeRegistryImpl registry;
};

// After the type code and the count 5, each field is its number, a value code and the value. dbid
// 7 is code 01 with the little-endian double 7.0 (0x401C000000000000); uuid is code 04, a
// four-byte length of 2 and "x1". The three absent optionals still take two bytes each, their
// number and the null code 00.
TEST_F(RecordSchemaTest, BodyIsCountThenNumberedFieldsWithNulls) {
  auto p = std::make_shared<Person>();
  p->dbid = 7;
  p->uuid = QStringLiteral("x1");
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(p)), test::hex("22"
                                                                      "05"
                                                                      "00010000000000001c40"
                                                                      "010402000000"
                                                                      "7831"
                                                                      "0200"
                                                                      "0300"
                                                                      "0400"));
}

// The count 4 covers pairs, not distinct fields. Field 30 (0x1e) has to be decoded although nobody
// wants it, since that is the only way to find where the next pair starts. The second uuid
// replaces "x1" in the reader's table before any field takes its entry.
TEST_F(RecordSchemaTest, UnknownNumbersAreSkippedAndRepeatsKeepTheLater) {
  // dbid 7, uuid "x1", an extra field 30 with a string, then uuid again as "y".
  auto p =
      read(test::hex("22"
                     "04"
                     "00010000000000001c40"
                     "010402000000"
                     "7831"
                     "1e0401000000"
                     "7a"
                     "010401000000"
                     "79"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dbid, 7);
  EXPECT_EQ(p->uuid, QStringLiteral("y"));
  EXPECT_FALSE(p->alias);
}

// Separates a body that ends too early from one that is complete but breaks a field's rule. The
// first fails while pairs are still being read, the others only afterwards, when the fields take
// their entries.
TEST_F(RecordSchemaTest, ShortBodiesAndMissingRequiredFieldsFail) {
  try {
    // The count promises 3 pairs but only one follows, so reading the second field number runs out
    // of bytes. uuid is missing too, yet the range error comes first because the whole body is
    // consumed before required fields are checked.
    read(
        test::hex("22"
                  "03"
                  "00010000000000001c40"));
    // Without this, a read that returned normally would let the block pass.
    FAIL();
  } catch (const stowbin::RangeError& e) {
    EXPECT_STREQ(e.what(), "Not enough bytes available.");
  }
  // The count matches the single pair here, so the body reads to its end and the missing uuid is
  // what fails.
  EXPECT_THROW(read(test::hex("22"
                              "01"
                              "00010000000000001c40")),
               RecordTypeError);
  EXPECT_THROW(read(test::hex("22"
                              "02"
                              "00010000000000001c40"
                              "0100")),
               RecordTypeError)
      << "a required field written as null";
  EXPECT_THROW(read(test::hex("22"
                              "02"
                              "000301"
                              "010402000000"
                              "7831")),
               RecordTypeError)
      << "a required integer stored as a bool";
}

TEST_F(RecordSchemaTest, IntegersAcceptAnyNumberCutTowardZero) {
  auto p =
      read(test::hex("22"
                     "02"
                     "0002"
                     "0000000000000cc0"
                     "010400000000"));  // -3.5
  // Cutting toward zero gives -3 where rounding down would give -4. The empty uuid is in the body
  // only because the field is required.
  EXPECT_EQ(p->dbid, -3);
}

TEST_F(RecordSchemaTest, EnumerationsAreOneByteAndUnknownBytesReadAsTheFirstValue) {
  EXPECT_EQ(test::storedBytes(registry, FieldCodec<Mode>::toValue(Mode::fallback)),
            test::hex("2602"));
  // The last valid index is 2, so 7 and 255 both name no value. They fall back to single without
  // an error, unlike the lone type code below, which has no index byte to read.
  for (const char* bytes : {"2607", "26ff"}) {
    auto v = test::readStored(registry, test::hex(bytes));
    EXPECT_EQ(FieldCodec<Mode>::fromValue(v, "mode"), Mode::single) << bytes;
  }
  EXPECT_THROW(test::readStored(registry, test::hex("26")), stowbin::RangeError);
}

// A field written straight from the record must give the bytes of the value its codec builds;
// text takes the stack path only while it is short ASCII.
TEST_F(RecordSchemaTest, FieldsWrittenStraightGiveTheBytesOfTheirValues) {
  // Writes the field once directly and once through the value its codec builds, then compares the
  // bytes. T is taken from the argument, so each call below picks the codec of its own type.
  const auto same = [this](const auto& field, const std::string& label) {
    using T = std::decay_t<decltype(field)>;
    stowbin::BinaryWriterImpl straight(registry);
    writeFieldValue(straight, field);
    const auto bytes = straight.toBytes();
    EXPECT_EQ(test::Bytes(bytes.begin(), bytes.end()),
              test::storedBytes(registry, FieldCodec<T>::toValue(field)))
        << label;
  };
  // Integers are stored as doubles, which are exact only up to 2^53. 2^53 + 1 = 9007199254740993
  // becomes 9007199254740992, and both paths must round it alike; 2^62 is a power of two and stays
  // exact.
  for (qint64 i : {qint64{0}, qint64{-3}, (qint64{1} << 53) + 1, qint64{1} << 62}) {
    same(i, std::to_string(i));
  }
  same(true, "true");
  same(false, "false");
  same(-0.25, "double");
  // The lengths 256 and 257 sit on either side of a size limit. The last text is also 256
  // characters long, but its final one is not ASCII and takes two bytes in UTF-8, so its byte
  // length is 257.
  const QString ascii256(256, QLatin1Char('a'));
  // Half of a surrogate pair has no valid UTF-8 form, so both paths must replace it in the same
  // way.
  const QChar lone(char16_t(0xD800));
  for (const QString& text :
       {QString(), QStringLiteral(""), QStringLiteral("x1"), QStringLiteral("gr\u00fc\u00dfe"),
        QStringLiteral("\U0001F600"), QString(lone), ascii256, ascii256 + QLatin1Char('b'),
        QString(255, QLatin1Char('a')) + QChar(0xE9)}) {
    same(text, "text of " + std::to_string(text.size()));
  }
  // A negative count, about 20 minutes before 1970, checks the sign; the next line checks a
  // date-time that is not marked as UTC.
  same(QDateTime::fromMSecsSinceEpoch(-1'234'567, Qt::UTC), "utc date-time");
  same(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123), "local date-time");
  same(Mode::multi, "enumeration");
  same(ByteValues(), "no key bytes");
  // 7f and 80 are the edges of a signed byte, and a leading 00 would cut the bytes short if they
  // were handled as a C string.
  same(ByteValues(QByteArray::fromHex("00017f80ff")), "key bytes");
  same(std::optional<QString>(), "absent optional");
  same(std::optional<QString>(QStringLiteral("a")), "present optional");
  same(std::shared_ptr<Person>(), "no inner record");
  auto inner = std::make_shared<Person>();
  inner->alias = QStringLiteral("al");
  same(inner, "inner record");
  same(QList<std::shared_ptr<Person>>{inner, inner}, "record list");

  // The direct path must refuse a date-time one millisecond past the limit by itself, since it
  // builds no value that could be checked for it.
  stowbin::BinaryWriterImpl writer(registry);
  EXPECT_THROW(writeFieldValue(writer, QDateTime::fromMSecsSinceEpoch(kMaxDateTimeMillis + 1)),
               RecordTypeError);
}

// Values that compare equal yet are stored differently must never count as the same.
TEST(StoredEqual, OnlyValuesStoredAsTheSameBytesAreTheSame) {
  using stored_equal::same;
  // toUTC() keeps the moment, so Qt's == finds the two equal; only the check of the time spec
  // tells them apart. -0.0 and 0.0 are a similar pair: equal by ==, but with different sign bits.
  const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
  // `got` is worked out while the table is built, so the loop only compares, and the label names
  // the case that failed.
  const struct {
    const char* label;
    bool expected;
    bool got;
  } cases[] = {
      {"equal integers", true, same(qint64{5}, qint64{5})},
      {"other integers", false, same(qint64{5}, qint64{6})},
      {"-0.0 and 0.0", false, same(-0.0, 0.0)},
      {"the same double", true, same(0.25, 0.25)},
      {"equal texts", true, same(QStringLiteral("a"), QStringLiteral("a"))},
      {"null and empty text (both stored empty)", true, same(QString(), QStringLiteral(""))},
      {"absent and empty optional text", false,
       same(std::optional<QString>(), std::optional<QString>(QString()))},
      {"absent optionals", true, same(std::optional<QString>(), std::optional<QString>())},
      {"an instant in UTC and in local time", false, same(instant, instant.toUTC())},
      {"the same local instant", true, same(instant, QDateTime(instant))},
      {"absent and empty list", false,
       same(std::optional<QList<qint64>>(), std::optional<QList<qint64>>(QList<qint64>()))},
      {"equal lists", true, same(QList<qint64>{1, 2}, QList<qint64>{1, 2})},
      {"enumerations", false, same(Mode::single, Mode::multi)},
      {"the same inner record (it may change in place)", false,
       same(std::make_shared<Person>(), std::make_shared<Person>())},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
}

// A kept inner record is written again as its bytes; every change made in place on the shared
// record, a new record or none must give the bytes of a fresh write.
TEST_F(RecordSchemaTest, InnerRecordsWrittenAgainGiveTheBytesOfAFreshWrite) {
  auto person = std::make_shared<Person>();
  person->uuid = QStringLiteral("p1");
  // A second pointer lets the steps empty or replace the field while `person` stays alive to be
  // put back at the end.
  std::shared_ptr<Person> field = person;
  const struct {
    const char* label;
    std::function<void()> change;
  } steps[] = {
      {"first write", [] {}},
      {"unchanged", [] {}},
      {"dbid in place", [&] { person->dbid = 4; }},
      {"uuid in place", [&] { person->uuid = QStringLiteral("p2"); }},
      {"alias set", [&] { person->alias = QStringLiteral("al"); }},
      {"alias emptied", [&] { person->alias = QString(); }},
      {"alias absent", [&] { person->alias.reset(); }},
      {"last field in place", [&] { person->picture = QStringLiteral("é"); }},
      {"no record", [&] { field = nullptr; }},
      {"an equal new record", [&] { field = std::make_shared<Person>(*person); }},
      {"the first record again", [&] { field = person; }},
  };
  // One memo serves all steps, and each step builds on the one before. "unchanged" is written from
  // the kept bytes, while each change in place must be noticed and encoded anew. Writing no record
  // leaves the kept copy alone, so the equal new record after it matches that copy and is again
  // written from the kept bytes.
  InnerRecordWriteMemo<Person> memo;
  for (const auto& step : steps) {
    step.change();
    stowbin::BinaryWriterImpl kept(registry);
    // The memo must keep only what the record itself added. If this byte were kept too, the
    // "unchanged" step would write 5a twice.
    kept.writeByte(0x5a);  // a field is written behind others
    memo.write(kept, field);
    stowbin::BinaryWriterImpl fresh(registry);
    fresh.writeByte(0x5a);
    writeFieldValue(fresh, field);
    EXPECT_EQ(test::Bytes(kept.toBytes().begin(), kept.toBytes().end()),
              test::Bytes(fresh.toBytes().begin(), fresh.toBytes().end()))
        << step.label;
    // The inspection form is never taken from, nor given to, the kept bytes.
    stowbin::RawObjectWriter inspected(registry);
    // This runs between two file writes on the same memo, so an inspection form kept by mistake
    // would show up in the next step's file bytes.
    memo.write(inspected, field);
    stowbin::RawObjectWriter inspectedFresh(registry);
    writeFieldValue(inspectedFresh, field);
    EXPECT_EQ(test::Bytes(inspected.toBytes().begin(), inspected.toBytes().end()),
              test::Bytes(inspectedFresh.toBytes().begin(), inspectedFresh.toBytes().end()))
        << step.label;
  }
}

TEST_F(RecordSchemaTest, MapFormUsesTheFieldNames) {
  Person p;
  p.dbid = 3;
  p.uuid = QStringLiteral("u");
  const QVariantMap m = Person::schema().toMap(p);
  EXPECT_EQ(m.value(QStringLiteral("dbid")).toLongLong(), 3);
  // Both checks are needed: value() gives a null QVariant for a missing key as well, so isNull()
  // alone would not show that an absent optional still has its entry.
  EXPECT_TRUE(m.contains(QStringLiteral("alias")));
  EXPECT_TRUE(m.value(QStringLiteral("alias")).isNull());
  // Field order has to be checked here, because a QVariantMap sorts its keys and would put alias
  // before dbid.
  EXPECT_EQ(Person::schema().mapKeys(),
            (QStringList{"dbid", "uuid", "alias", "alias2", "picture"}));
}

TEST(MapUtilz, FallsBackToTheDefaultWithAFatalLine) {
  // Must exist before the lookups, whose log lines it collects.
  test::CapturedZlog log;
  const QVariantMap m{{QStringLiteral("n"), 5},
                      {QStringLiteral("nothing"), QVariant()},
                      {QStringLiteral("text"), QStringLiteral("5")}};
  EXPECT_EQ(MapUtilz::getValOrDef<qint64>(m, QStringLiteral("n"), 1), 5);
  // A lookup that succeeds logs nothing, so the three lines counted below come from the three
  // fallbacks alone.
  EXPECT_TRUE(log.lines().isEmpty());

  // Each call passes a different default, so a result shows which one was used. An absent key and
  // a null entry are both logged as not found. The text "5" is not converted to a number: it gives
  // the default 3 and a line that carries the exception.
  EXPECT_EQ(MapUtilz::getValOrDef<qint64>(m, QStringLiteral("absent"), 1), 1);
  EXPECT_EQ(MapUtilz::getValOrDef<qint64>(m, QStringLiteral("nothing"), 2), 2);
  EXPECT_EQ(MapUtilz::getValOrDef<qint64>(m, QStringLiteral("text"), 3), 3);
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[FATAL] ")));
  EXPECT_TRUE(lines[0].endsWith(
      QStringLiteral("[FTL] getValOrDef: using default, but Key not found: absent")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("but Key not found: nothing")));
  EXPECT_TRUE(lines[2].contains(
      QStringLiteral("[FTL] getValOrDef: using default  key: text  Exception: ")));
}

}  // namespace
}  // namespace tzm
