/*
 * Checks how a RelayData record survives its two stored forms, the byte body in a box and the
 * QVariantMap, and that its access token shows up only where it may. Most cases build one from
 * sampleRelay(), write it through the registry and compare the bytes with hand-written hex, or
 * feed altered bytes back and look at the record, the error or the log. kBeforeToken and
 * kAfterToken frame the token field, so a case can put any token value between them. The sealing
 * context notes which records held a plain token and when a compaction is due. The last case
 * covers the stored byte and the names of RelayMode.
 */
#include "tessamir_core/data/relay_data.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/relay_test_support.h"

namespace tzm {
namespace {

using test::Bytes;
using test::hex;

// dbid 2, name "A", alias "B", host "h", port 443, token "tok", timeout 60, active, never
// connected, userCUID "u", notifications supported off and enabled on.
RelayData sampleRelay() {
  // This constructor leaves both notification flags off and draws a random alias, so the alias is
  // fixed below; otherwise two samples would neither be equal nor give the same bytes.
  RelayData r(2, QStringLiteral("A"), QStringLiteral("h"), 443, QStringLiteral("tok"), 60,
              QStringLiteral("u"));
  r.alias = QStringLiteral("B");
  r.notifyEnabled = true;
  return r;
}

// Type 36 (4 + 32), 12 fields; field 5 is the token's string value.
const Bytes kBeforeToken =
    hex("24"
        "0c"
        "0001"
        "0000000000000040"  // dbid 2
        "010401000000"
        "41"  // name "A"
        "020401000000"
        "42"  // alias "B"
        "030401000000"
        "68"  // host "h"
        "0401"
        "0000000000b07b40"  // port 443
        "05");
// A value is a tag byte and its payload: 04 is a string with a four-byte little-endian length, 01
// a little-endian double, 03 a bool in one byte, and 00 a null with no payload.
const Bytes kAfterToken =
    hex("0601"
        "0000000000004e40"  // timeout 60
        "070301"            // isActive true
        "0800"              // lastConnected absent
        "090401000000"
        "75"        // userCUID "u"
        "0a0300"    // notifySupported false
        "0b0301");  // notifyEnabled true

// The value must bring its own tag byte, because kBeforeToken already ends with the field index
// 05.
Bytes withToken(const Bytes& tokenValue) {
  return test::concat({kBeforeToken, tokenValue, kAfterToken});
}

// GoogleTest builds the fixture anew for each test, so plain owners and due compactions noted in
// one test do not reach the next.
struct RelayDataTest : ::testing::Test {
  test::SealedRegistry box;
};

TEST_F(RelayDataTest, BodyByteForByteWithTheTokenSealed) {
  const Bytes bytes = box.stored(sampleRelay());
  // The 5 is the token's tag byte plus four length bytes. A larger body means the token text is
  // not empty, which the slicing below relies on.
  ASSERT_GT(bytes.size(), kBeforeToken.size() + kAfterToken.size() + 5);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + kBeforeToken.size()), kBeforeToken);
  EXPECT_EQ(Bytes(bytes.end() - kAfterToken.size(), bytes.end()), kAfterToken);

  // The token field is a string: the sealed text, bound to relay 2's authToken.
  const Bytes token(bytes.begin() + kBeforeToken.size(), bytes.end() - kAfterToken.size());
  ASSERT_EQ(token[0], 4);
  // The text starts after the tag and the length. Latin-1 maps each byte to one character, so
  // nothing in the sealed text is altered here.
  const QString sealed = QString::fromLatin1(reinterpret_cast<const char*>(token.data()) + 5,
                                             static_cast<qsizetype>(token.size()) - 5);
  EXPECT_TRUE(sealed.startsWith(QStringLiteral("tzm-sealed:")));
  // Opening takes the same three parts the token was bound to: type 4, the field name and the dbid
  // as text. The moved token further down fails because its dbid differs.
  EXPECT_EQ(
      box.sealing->sealer().open(sealed, {4, QStringLiteral("authToken"), QStringLiteral("2")}),
      QByteArray("tok"));
  EXPECT_FALSE(test::containsBytes(bytes, "tok"));

  auto back = box.read<RelayData>(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(sampleRelay()));
  EXPECT_FALSE(back->unsealFailed());
  // Only a token found in plain form is noted, so reading a sealed one leaves the list empty.
  EXPECT_TRUE(box.sealing->plainOwners(RelayData::kTypeId).isEmpty());
}

TEST_F(RelayDataTest, ATokenStoredPlainIsReadAsItIsAndNotedForSealing) {
  auto back = box.read<RelayData>(withToken(test::stringValue("tok")));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(sampleRelay()));
  // The owner is noted by its dbid as text, here "2".
  EXPECT_EQ(box.sealing->plainOwners(RelayData::kTypeId), QStringList{"2"});

  // Written again: sealed, and the box is due a compaction once.
  const Bytes rewritten = box.stored(*back);
  EXPECT_FALSE(test::containsBytes(rewritten, "tok"));
  // Writing the record sealed takes its dbid off the plain list.
  EXPECT_TRUE(box.sealing->plainOwners(RelayData::kTypeId).isEmpty());
  EXPECT_TRUE(box.sealing->takeCompactionDue(RelayData::kTypeId));
  // Taking the mark also clears it, so a second call finds nothing due.
  EXPECT_FALSE(box.sealing->takeCompactionDue(RelayData::kTypeId));
}

TEST_F(RelayDataTest, ASealedTokenThatDoesNotOpenFailsThatRecordOnly) {
  test::CapturedZlog log;
  // A sealer made from 'o' stands for another data key: its tokens are well formed but do not open
  // in this box.
  test::SealedRegistry other(test::testSealer('o'));
  const Bytes foreign = other.stored(sampleRelay());
  RelayData third = sampleRelay();
  third.dbid = 3;
  const Bytes moved = [&] {  // relay 2's sealed token copied into relay 3's body
    Bytes b = box.stored(sampleRelay());
    // Byte 10 is inside the dbid: type, field count, index and tag take bytes 0 to 3, and the
    // little-endian double fills 4 to 11. Only the dbid changes, so the token stays bound to relay
    // 2.
    b[10] = 0x08;  // dbid 2.0 -> 3.0 (0x4008000000000000)
    return b;
  }();

  for (const Bytes& bytes : {foreign, moved}) {
    auto r = box.read<RelayData>(bytes);
    ASSERT_TRUE(r) << "the record still reads, without its token";
    EXPECT_TRUE(r->unsealFailed());
    EXPECT_TRUE(r->authToken.isEmpty());
    EXPECT_EQ(r->host, QStringLiteral("h"));
    EXPECT_THROW(box.stored(*r), SealError) << "never written back over the sealed token";
    // copyWith carries the failed state along, so a copy under a new dbid is refused as well and
    // cannot store an empty token as if it were the real one.
    EXPECT_THROW(box.stored(r->copyWith(9)), SealError);
  }
  const QStringList lines = log.lines();
  // One line for each of the two reads; the refused writes throw and log nothing.
  ASSERT_EQ(lines.size(), 2);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.startsWith(QStringLiteral("[ERROR] ")));
    EXPECT_TRUE(line.contains(QStringLiteral("[SEAL] ERR: RelayData ")));
    EXPECT_TRUE(line.contains(QStringLiteral("the sealed authToken does not open")));
  }
  EXPECT_TRUE(lines[0].contains(QStringLiteral("another data key")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("RelayData 3:")));

  // A relay built anew (the person enters the token again) is written normally.
  auto fresh = RelayData::fromMap(box.read<RelayData>(foreign)->toMap());
  // The failed state is not part of the map form, so a record rebuilt from a map starts without it
  // and can be written, here with an empty token.
  EXPECT_FALSE(fresh.unsealFailed());
  EXPECT_NO_THROW(box.stored(fresh));
}

TEST_F(RelayDataTest, StoredFormKeepsNoPriorityIdAndAReadOfANullAliasGeneratesOne) {
  RelayData r = sampleRelay();
  r.priorityId = 12;
  r.lastConnected = QDateTime::fromMSecsSinceEpoch(1700000000000);
  auto back = box.read<RelayData>(box.stored(r));
  // priorityId was 12 before writing; the stored body has no field for it.
  EXPECT_FALSE(back->priorityId);
  EXPECT_EQ(back->lastConnected, r.lastConnected);
  EXPECT_EQ(RelayData::fromMap(r.toMap()).priorityId, 12) << "the map form keeps it";

  // Field 2 null: every read draws a new alias.
  Bytes nullAlias = box.stored(sampleRelay());
  const Bytes aliasB =
      hex("020401000000"
          "42");
  auto at = std::search(nullAlias.begin(), nullAlias.end(), aliasB.begin(), aliasB.end());
  ASSERT_NE(at, nullAlias.end());
  *(at + 1) = 0;  // "02 00"
  // With the tag set to 00, the four length bytes and the letter must go too, or the reader would
  // take them for the next field. The field shrinks from 7 bytes to 2.
  nullAlias.erase(at + 2, at + static_cast<std::ptrdiff_t>(aliasB.size()));
  QSet<QString> aliases;
  for (int i = 0; i < 6; ++i) {
    auto read = box.read<RelayData>(nullAlias);
    ASSERT_TRUE(read->alias);
    // A generated alias is two words joined by one space.
    EXPECT_EQ(read->alias->split(QLatin1Char(' ')).size(), 2);
    aliases.insert(*read->alias);
  }
  // Random aliases may repeat, so six reads need to give just two different ones.
  EXPECT_GT(aliases.size(), 1);
}

TEST_F(RelayDataTest, DateTimeAndDefaultsOfAbsentFields) {
  // Fields 7, 8, 10 and 11 absent; field 8 as a local date-time when present.
  const Bytes minimal =
      hex("24"
          "08"
          "0001"
          "0000000000000040"
          "010401000000"
          "41"
          "0200"
          "030401000000"
          "68"
          "0401"
          "0000000000b07b40"
          "050403000000"
          "746f6b"
          "0601"
          "0000000000004e40"
          "090401000000"
          "75");
  auto r = box.read<RelayData>(minimal);
  ASSERT_TRUE(r);
  // The defaults differ: a missing isActive reads as true, the missing notification flags as
  // false.
  EXPECT_TRUE(r->isActive);
  EXPECT_FALSE(r->lastConnected);
  EXPECT_FALSE(r->notifySupported);
  EXPECT_FALSE(r->notifyEnabled);
  EXPECT_TRUE(r->alias);

  RelayData withDate = sampleRelay();
  withDate.lastConnected = QDateTime::fromMSecsSinceEpoch(1700000000000);
  const Bytes bytes = box.stored(withDate);
  // 1700000000000 as a double is 0x4278bcfe56800000, written lowest byte first after index 08 and
  // tag 12. fromMSecsSinceEpoch gives a local time, hence the closing 00.
  const Bytes dateField =
      hex("0812"
          "00008056febc7842"
          "00");
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), dateField.begin(), dateField.end()),
            bytes.end())
      << "engine date-time: milliseconds and the UTC flag 0";
}

TEST_F(RelayDataTest, BadBodiesFail) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each of these bodies is complete in length but has a required field missing, null or of an
  // unusable value, so the failure is a type error and not a shortage of bytes.
  const Case typeErrors[] = {
      {"token absent",
       [] {
         // Dropping the last byte of kBeforeToken removes the token's field index as well, so no
         // value is left without its field.
         Bytes b = test::concat({Bytes(kBeforeToken.begin(), kBeforeToken.end() - 1), kAfterToken});
         // The field count goes from 12 to 11 to match; otherwise the reader would look for a
         // twelfth field past the end.
         b[1] = 0x0b;
         return b;
       }()},
      {"token null", withToken(hex("00"))},
      {"token a number", withToken(hex("01"
                                       "0000000000000040"))},
      {"dbid NaN", test::concat({hex("24"
                                     "0c"
                                     "0002"
                                     "000000000000f87f"),
                                 Bytes(kBeforeToken.begin() + 12, kBeforeToken.end()),
                                 test::stringValue("tok"), kAfterToken})},
  };
  for (const auto& c : typeErrors) {
    EXPECT_THROW(test::readStored(box.registry, c.bytes), RecordTypeError) << c.name;
  }
  const Bytes full = box.stored(sampleRelay());
  // The cuts fall after the type byte, after the field count, just before the token's value and
  // one byte short of the end.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, kBeforeToken.size(), full.size() - 1}) {
    // The kind of error may depend on where the bytes run out, so any exception will do.
    EXPECT_ANY_THROW(test::readStored(box.registry, Bytes(full.begin(), full.begin() + cut)))
        << "cut at " << cut;
  }
  try {
    // The count promises three fields but only the dbid follows, so the reader runs out while
    // looking for the second.
    test::readStored(box.registry, hex("24"
                                       "03"
                                       "0001"
                                       "0000000000000040"));
    // Reached only when the read does not throw, which must count as a failure.
    FAIL();
  } catch (const stowbin::RangeError& e) {
    EXPECT_STREQ(e.what(), "Not enough bytes available.");
  }
}

TEST(RelayData, ConstructorsAndCopies) {
  const RelayData blank = RelayData::blank(QStringLiteral("n"), QStringLiteral("h"), 1, "t");
  EXPECT_EQ(blank.dbid, -1);
  EXPECT_EQ(blank.timeout, 60);
  EXPECT_TRUE(blank.notifySupported);
  EXPECT_TRUE(blank.notifyEnabled);
  EXPECT_TRUE(blank.isActive);
  EXPECT_TRUE(blank.alias);
  EXPECT_FALSE(blank.lastConnected);
  EXPECT_FALSE(blank.priorityId);
  // A CUID here is 24 characters: a lowercase letter, then 23 lowercase letters or digits.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[a-z][a-z0-9]{23}$")).match(blank.userCUID).hasMatch());
  // The same arguments still give a new userCUID on each call.
  EXPECT_NE(blank.userCUID, RelayData::blank("n", "h", 1, "t").userCUID);

  const RelayData plain(1, "n", "h", 1, "t", 5, "u");
  // Unlike blank(), this constructor leaves the notification flags off.
  EXPECT_FALSE(plain.notifySupported);
  EXPECT_FALSE(plain.notifyEnabled);
  EXPECT_TRUE(plain.alias);

  RelayData r = sampleRelay();
  r.priorityId = 4;
  r.lastConnected = QDateTime::currentDateTime();
  RelayData copy = r.copyWith(9);
  EXPECT_EQ(copy.dbid, 9);
  // With the dbid set back, any difference equals() finds would be a field that copyWith lost.
  copy.dbid = r.dbid;
  EXPECT_TRUE(copy.equals(r)) << "priorityId and lastConnected copied";
  r.alias.reset();
  EXPECT_TRUE(r.copyWith().alias) << "an absent alias is generated";
}

TEST(RelayData, MapFormRoundTripsAndKeepsTheLocalDateAsIsoText) {
  RelayData r = sampleRelay();
  r.lastConnected = QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0, 123), Qt::LocalTime);
  r.priorityId = 7;
  const QVariantMap m = r.toMap();
  EXPECT_EQ(m.keys(), (QStringList{"alias", "authToken", "dbid", "host", "isActive",
                                   "lastConnected", "name", "notifyEnabled", "notifySupported",
                                   "port", "priorityId", "timeout", "userCUID"}));
  // A local time is written without a zone suffix, and its milliseconds are kept.
  EXPECT_EQ(m.value("lastConnected").toString(), QStringLiteral("2024-01-15T10:30:00.123"));
  EXPECT_EQ(m.value("authToken").toString(), QStringLiteral("tok")) << "the map form is plain";
  EXPECT_TRUE(RelayData::fromMap(m).equals(r));

  RelayData never = sampleRelay();
  const QVariantMap n = never.toMap();
  EXPECT_TRUE(n.value("lastConnected").isNull());
  // An absent optional still has its key in the map, with a null value, so the set of keys does
  // not depend on the record.
  EXPECT_TRUE(n.contains("priorityId"));
  EXPECT_TRUE(n.value("priorityId").isNull());
  EXPECT_TRUE(RelayData::fromMap(n).equals(never));

  const QDateTime utc = RelayData::fromMap([&] {
                          QVariantMap z = m;
                          // The trailing Z marks the text as UTC. The check below compares
                          // instants, so it holds in whatever time zone the test runs.
                          z["lastConnected"] = "2024-01-15T10:30:00.123Z";
                          return z;
                        }())
                            .lastConnected.value();
  EXPECT_EQ(utc.toMSecsSinceEpoch(),
            QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0, 123), Qt::UTC).toMSecsSinceEpoch());
}

TEST(RelayData, FromMapRules) {
  const QVariantMap good = sampleRelay().toMap();
  auto without = [&](const char* key) {
    QVariantMap m = good;
    m.remove(key);
    return m;
  };
  auto with = [&](const char* key, const QVariant& v) {
    QVariantMap m = good;
    m[key] = v;
    return m;
  };
  // These fields have no fallback in the map form: a missing key and a null value are refused
  // alike. isActive is among them, although a stored body may leave it out.
  for (const char* key :
       {"dbid", "name", "host", "port", "authToken", "timeout", "userCUID", "isActive"}) {
    EXPECT_THROW(RelayData::fromMap(without(key)), RecordTypeError) << key;
    EXPECT_THROW(RelayData::fromMap(with(key, QVariant())), RecordTypeError) << key;
  }
  // Nothing is converted: 443.0 is refused for a port though it is a whole number, and so are "60"
  // for a timeout and "true" for a flag.
  const std::pair<const char*, QVariant> mistyped[] = {
      {"dbid", "2"},
      {"port", 443.0},
      {"timeout", "60"},
      {"name", 1},
      {"authToken", QVariantList{}},
      {"isActive", "true"},
      {"alias", 5},
      {"lastConnected", 1700000000000LL},
      {"lastConnected", "yesterday"},
      {"notifyEnabled", "true"},
      {"priorityId", "7"},
  };
  for (const auto& [key, value] : mistyped) {
    EXPECT_THROW(RelayData::fromMap(with(key, value)), RecordTypeError) << key;
  }
  const RelayData bare = RelayData::fromMap(without("alias"));
  // Here the map form parts from the box form, where a null alias is replaced by a generated one
  // on reading.
  EXPECT_FALSE(bare.alias) << "no alias is generated from a map";
  const RelayData noFlags = RelayData::fromMap(with("notifyEnabled", QVariant()));
  // A notification flag that is null or missing reads as off and is not an error.
  EXPECT_FALSE(noFlags.notifyEnabled);
  EXPECT_FALSE(RelayData::fromMap(without("notifySupported")).notifySupported);
}

TEST(RelayData, TextFormsHoldNoPartOfTheToken) {
  RelayData r = sampleRelay();
  r.authToken = QStringLiteral("S3cr3t-T0ken-Value");
  EXPECT_EQ(r.toString(), QStringLiteral("|A  2  h  443  60|"));
  EXPECT_EQ(r.toStringShort(), QStringLiteral("h:443"));
  EXPECT_EQ(r.toStringAll(), QStringLiteral("|A  B  2  h  443  60  u  false  true|"));
  r.alias.reset();
  EXPECT_EQ(r.toStringAll(), QStringLiteral("|A  null  2  h  443  60  u  false  true|"));
  // The fourth text comes from the stowbin value that wraps the record, which must not reveal the
  // token either.
  for (const QString& text :
       {r.toString(), r.toStringShort(), r.toStringAll(),
        QString::fromStdString(stowbin::Value(std::make_shared<RelayData>(r)).toString())}) {
    // Searching for fragments also catches a form that prints the token shortened or partly
    // masked.
    for (const char* part : {"S3c", "T0k", "Value", "cr3"}) {
      EXPECT_FALSE(text.contains(QLatin1String(part))) << text.toStdString();
    }
  }
}

TEST_F(RelayDataTest, RelayModeIsOneIndexByte) {
  // 26 is the type byte and 05 the index of random, the last of the six modes, counted from 0.
  // Reordering the enum would change what stored bytes mean.
  EXPECT_EQ(test::storedBytes(box.registry, FieldCodec<RelayMode>::toValue(RelayMode::random)),
            hex("2605"));
  EXPECT_EQ(test::storedBytes(box.registry, FieldCodec<RelayMode>::toValue(RelayMode::single)),
            hex("2600"));
  // An index beyond the last mode, 5, reads as single and does not fail, so the record around it
  // stays readable.
  for (const char* bytes : {"2606", "26ff", "2607"}) {
    EXPECT_EQ(FieldCodec<RelayMode>::fromValue(test::readStored(box.registry, hex(bytes)), "m"),
              RelayMode::single)
        << bytes;
  }
  EXPECT_EQ(FieldCodec<RelayMode>::fromValue(test::readStored(box.registry, hex("2603")), "m"),
            RelayMode::split);
  EXPECT_THROW(test::readStored(box.registry, hex("26")), stowbin::RangeError);
  EXPECT_EQ(toString(RelayMode::multi), QStringLiteral("RelayMode.multi"));
  EXPECT_EQ(relayModeName(RelayMode::backup), QStringLiteral("backup"));
  EXPECT_EQ(relayModeFromName(QStringLiteral("random")), RelayMode::random);
  // Names match by exact case: "Multi" is not "multi".
  EXPECT_FALSE(relayModeFromName(QStringLiteral("Multi")));
}

}  // namespace
}  // namespace tzm
