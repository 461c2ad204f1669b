// Ordered compact JSON out, strict JSON objects in.
#include "tessamir_core/utilz/json_text.h"

#include <gtest/gtest.h>

#include <QVariantHash>
#include <cmath>
#include <limits>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

TEST(JsonText, WritesCompactJsonInInsertionOrder) {
  OrderedVariantMap inner{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QVariant()}};
  OrderedVariantMap m;
  m.insert(QStringLiteral("zeta"), QStringLiteral("x"));
  m.insert(QStringLiteral("alpha"), QVariantList{1, true, 2.5, QVariant::fromValue(inner)});
  m.insert(QStringLiteral("mid"), QVariantMap{{"b", 1}, {"a", 2}});
  m.insert(QStringLiteral("zeta"), QStringLiteral("y"));  // keeps its place
  m.insert(QStringLiteral("big"), QVariant::fromValue(std::numeric_limits<qint64>::min()));
  EXPECT_EQ(jsontext::encode(m),
            QByteArray(R"({"zeta":"y","alpha":[1,true,2.5,{"z":1,"a":null}],"mid":{"a":2,"b":1},)"
                       R"("big":-9223372036854775808})"));
}

TEST(JsonText, EscapesOnlyWhatJsonRequires) {
  const OrderedVariantMap m{
      {QStringLiteral("s"), QString::fromUtf8("q\"b\\/\b\f\n\r\t\x01\x1f\x7f é😀")}};
  EXPECT_EQ(
      jsontext::encode(m),
      QByteArray(
          "{\"s\":\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xc3\xa9\xf0\x9f\x98\x80\"}"));
  EXPECT_EQ(jsontext::decodeObject(jsontext::encode(m)), toVariantMap(m));
}

// Values without a double are written directly; one double anywhere sends the whole value
// through the general writer. Both must give the same bytes for the same value.
TEST(JsonText, DirectAndGeneralWritersGiveTheSameBytes) {
  const QString loneSurrogate(QChar(0xd800));
  const QList<QVariant> values{
      QVariant(),
      QVariant(QString()),
      QString(),
      QStringLiteral("plain"),
      QString::fromUtf8("q\"b\\/\b\f\n\r\t\x01\x1f\x7f é😀"),
      loneSurrogate + QStringLiteral("x"),
      true,
      false,
      QVariant::fromValue(std::numeric_limits<qint64>::min()),
      QVariant::fromValue(std::numeric_limits<quint64>::max()),
      QVariant::fromValue(static_cast<short>(-7)),
      QVariant::fromValue(static_cast<ushort>(7)),
      QVariant::fromValue(std::numeric_limits<uint>::max()),
      QVariant::fromValue(-42L),
      QStringList{QStringLiteral("a"), QStringLiteral("\"")},
      QStringList{},
      QVariantList{},
      QVariantMap{},
      QVariant::fromValue(OrderedVariantMap{}),
      QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QVariantList{QVariant(), 2}}},
      QVariantMap{{QString::fromUtf8("é"), 1}, {loneSurrogate, 2}, {QStringLiteral("\""), 3}},
      QVariant::fromValue(OrderedVariantMap{
          {QStringLiteral("z"), QVariant::fromValue(OrderedVariantMap{{QStringLiteral("y"), 1}})},
          {QStringLiteral("a"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}}}),
  };
  for (const QVariant& value : values) {
    SCOPED_TRACE(jsontext::encode(value).toStdString());
    const QByteArray direct = jsontext::encode(QVariantList{value});
    const QByteArray general = jsontext::encode(QVariantList{value, 0.5});
    EXPECT_EQ(general, direct.chopped(1) + ",0.5]");
  }
}

TEST(JsonText, RefusesValuesJsonCannotHold) {
  EXPECT_THROW(jsontext::encode(OrderedVariantMap{{"n", std::nan("")}}), stowbin::ArgumentError);
  EXPECT_THROW(jsontext::encode(OrderedVariantMap{{"b", QByteArray("x")}}), RecordTypeError);
}

TEST(JsonText, ReadsIntegersAsIntegersAndTheLastOfARepeatedKey) {
  const QVariantMap m = jsontext::decodeObject(
      R"({"i":5,"f":5.0,"u":18446744073709551615,"k":1,"k":2,"n":null,"l":[1,"x"]})");
  EXPECT_EQ(m.value("i").metaType().id(), QMetaType::LongLong);
  EXPECT_EQ(m.value("f").metaType().id(), QMetaType::Double);
  EXPECT_EQ(m.value("u").metaType().id(), QMetaType::Double) << "beyond 64-bit signed";
  EXPECT_EQ(m.value("k").toLongLong(), 2);
  EXPECT_TRUE(m.contains("n"));
  EXPECT_TRUE(m.value("n").isNull());
  EXPECT_EQ(m.value("l").toList().size(), 2);
}

TEST(JsonText, RefusesBadTextsWithoutQuotingThem) {
  struct Case {
    QByteArray text;
    bool typeError;
  };
  const Case cases[] = {
      {"", false},
      {"{\"secret\":", false},
      {"{\"secret\":1} x", false},
      {"{'secret':1}", false},
      {"{\"secret\":\"\xc0\xaf\"}", false},  // overlong
      {"{\"secret\":\"\\ud800\"}", false},   // lone surrogate escape
      {"{\"secret\":1e999}", false},           // no finite double
      {"{\"secret\":1}{}", false},
      {"[\"secret\"]", true},
      {"\"secret\"", true},
      {"42", true},
  };
  for (const auto& c : cases) {
    try {
      jsontext::decodeObject(c.text);
      ADD_FAILURE() << c.text.toStdString();
    } catch (const RecordTypeError& e) {
      EXPECT_TRUE(c.typeError) << c.text.toStdString();
      EXPECT_EQ(QByteArray(e.what()).indexOf("secret"), -1);
    } catch (const stowbin::FormatError& e) {
      EXPECT_FALSE(c.typeError) << c.text.toStdString();
      EXPECT_EQ(QByteArray(e.what()).indexOf("secret"), -1) << e.what();
    }
  }
}

TEST(JsonText, DeepNestingIsRefusedNotFollowed) {
  const auto nested = [](int depth) {
    return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
  };
  EXPECT_NO_THROW(jsontext::decodeObject(nested(jsontext::kMaxDepth)));
  EXPECT_THROW(jsontext::decodeObject(nested(jsontext::kMaxDepth + 1)), stowbin::FormatError);
  EXPECT_THROW(jsontext::decodeObject(nested(200000)), stowbin::FormatError);
  // A value counts the containers around it as a container does.
  const auto holding = [](int depth) {
    return "{\"a\":" + QByteArray(depth, '[') + "1" + QByteArray(depth, ']') + "}";
  };
  EXPECT_NO_THROW(jsontext::decodeObject(holding(jsontext::kMaxDepth - 1)));
  EXPECT_THROW(jsontext::decodeObject(holding(jsontext::kMaxDepth)), stowbin::FormatError);
}

TEST(JsonText, SkippedMembersAreCheckedAndCountedButNotKept) {
  const auto skipDigits = [](std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
  };
  struct Case {
    QByteArray text;
    QStringList kept;
    qsizetype members;
  };
  const Case cases[] = {
      {R"({})", {}, 0},
      {R"({"1":"a","x":"b","2":"c"})", {"x"}, 3},
      // A skipped name given twice is one member; nested names are never skipped.
      {R"({"1":"a","1":"b","x":{"2":[3,{"4":5}]}})", {"x"}, 2},
      {R"({"1":{"x":[1,2]},"2":[{"3":null}],"3":true,"y":{"5":1}})", {"y"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    qsizetype members = -1;
    const QVariantMap kept = jsontext::decodeObject(c.text, skipDigits, members);
    EXPECT_EQ(kept.keys(), c.kept);
    EXPECT_EQ(members, c.members);
    // What is kept reads as the unfiltered decode reads it.
    for (const QString& k : c.kept) EXPECT_EQ(kept.value(k), jsontext::decodeObject(c.text).value(k));
  }
  qsizetype members = 0;
  // A skipped value is still parsed and checked as a whole.
  EXPECT_THROW(jsontext::decodeObject(R"({"1":[1,})", skipDigits, members), stowbin::FormatError);
  EXPECT_THROW(jsontext::decodeObject(R"(["1"])", skipDigits, members), RecordTypeError);
}

// Two peers that built the same maps in different orders, or as different map kinds, write the
// same bytes; only the byte arrays' form differs between the two uses.
TEST(JsonText, TheCanonicalFormWritesTheSameBytesWhateverOrderOrMapKindWasBuilt) {
  const OrderedVariantMap ordered{{"b", QVariantList{2, 1}}, {"a", QStringList{"x"}}};
  const QVariantHash hashed{{"a", QStringList{"x"}}, {"b", QVariantList{2, 1}}};
  const QVariantMap plain{{"b", QVariantList{2, 1}}, {"a", QStringList{"x"}}};
  for (const QVariant& inner :
       {QVariant::fromValue(ordered), QVariant(hashed), QVariant(plain)}) {
    const OrderedVariantMap outer{{"z", inner}, {"k", QVariantList{QVariant::fromValue(ordered)}}};
    const QVariant canonical =
        jsontext::canonicalForm(QVariant::fromValue(outer), jsontext::CanonicalBytes::asIntegers);
    EXPECT_EQ(jsontext::encode(canonical),
              R"({"k":[{"a":["x"],"b":[2,1]}],"z":{"a":["x"],"b":[2,1]}})");
  }
  const QVariant bytes(QByteArray("\x00\xff", 2));
  EXPECT_EQ(jsontext::canonicalForm(bytes, jsontext::CanonicalBytes::asIntegers),
            QVariant(QVariantList{qint64{0}, qint64{255}}));
  EXPECT_EQ(jsontext::canonicalForm(bytes, jsontext::CanonicalBytes::kept), bytes);
  EXPECT_EQ(jsontext::canonicalForm(7, jsontext::CanonicalBytes::kept), QVariant(7));
}

}  // namespace
}  // namespace tzm
