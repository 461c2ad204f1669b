// Ordered compact JSON out, strict JSON objects in.
#include "tessamir_core/utilz/json_text.h"

#include <gtest/gtest.h>

#include <QVariantHash>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

TEST(JsonText, WritesCompactJsonInInsertionOrder) {
  // The inner map lists z before a, so keeping insertion order and sorting by key give different
  // texts; the plain map under "mid" is built b before a and comes out a first.
  OrderedVariantMap inner{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QVariant()}};
  OrderedVariantMap m;
  m.insert(QStringLiteral("zeta"), QStringLiteral("x"));
  m.insert(QStringLiteral("alpha"), QVariantList{1, true, 2.5, QVariant::fromValue(inner)});
  m.insert(QStringLiteral("mid"), QVariantMap{{"b", 1}, {"a", 2}});
  m.insert(QStringLiteral("zeta"), QStringLiteral("y"));  // keeps its place
  // The smallest qint64 has no positive counterpart in qint64, so a writer that negates before
  // printing digits would overflow here.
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
  // Reading back undoes each escape. The decoder gives a plain QVariantMap, so the ordered map is
  // converted before the two are compared.
  EXPECT_EQ(jsontext::decodeObject(jsontext::encode(m)), toVariantMap(m));
}

// Values without a double are written directly; one double anywhere sends the whole value
// through the general writer. Both must give the same bytes for the same value.
TEST(JsonText, DirectAndGeneralWritersGiveTheSameBytes) {
  // A QString can hold half of a surrogate pair, which UTF-8 cannot express. The test fixes no
  // particular output for it, only that both writers choose the same one, in values and in map
  // keys.
  const QString loneSurrogate(QChar(0xd800));
  // No entry may hold a double: it would send the "direct" encoding below through the general
  // writer too, and the comparison would prove nothing.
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
    // The extra 0.5 is there only to force the general writer on the same value.
    const QByteArray general = jsontext::encode(QVariantList{value, 0.5});
    // For the value 7, direct is [7]; dropping the closing bracket and adding ,0.5] gives [7,0.5],
    // which the general writer must have produced.
    EXPECT_EQ(general, direct.chopped(1) + ",0.5]");
  }
}

TEST(JsonText, RefusesValuesJsonCannotHold) {
  // A NaN is of a kind JSON has but a value it cannot write, hence ArgumentError; a byte array is
  // a kind with no JSON form at all, hence RecordTypeError.
  EXPECT_THROW(jsontext::encode(OrderedVariantMap{{"n", std::nan("")}}), stowbin::ArgumentError);
  EXPECT_THROW(jsontext::encode(OrderedVariantMap{{"b", QByteArray("x")}}), RecordTypeError);
}

TEST(JsonText, ReadsIntegersAsIntegersAndTheLastOfARepeatedKey) {
  const QVariantMap m = jsontext::decodeObject(
      R"({"i":5,"f":5.0,"u":18446744073709551615,"k":1,"k":2,"n":null,"l":[1,"x"]})");
  EXPECT_EQ(m.value("i").metaType().id(), QMetaType::LongLong);
  // 5.0 stays a double although its value is whole: the spelling in the text decides the kind, not
  // the number.
  EXPECT_EQ(m.value("f").metaType().id(), QMetaType::Double);
  EXPECT_EQ(m.value("u").metaType().id(), QMetaType::Double) << "beyond 64-bit signed";
  EXPECT_EQ(m.value("k").toLongLong(), 2);
  // A lookup of an absent key also gives a null QVariant, so only contains shows that the member
  // with a null value was kept.
  EXPECT_TRUE(m.contains("n"));
  EXPECT_TRUE(m.value("n").isNull());
  EXPECT_EQ(m.value("l").toList().size(), 2);
}

TEST(JsonText, RefusesBadTextsWithoutQuotingThem) {
  struct Case {
    QByteArray text;
    // True where the text is valid JSON whose top level is not an object (RecordTypeError), false
    // where the text itself is refused (FormatError).
    bool typeError;
  };
  // Apart from the empty text and 42, each text carries the word secret, so a message that echoed
  // its input would be caught by the indexOf checks below.
  const Case cases[] = {
      {"", false},
      {"{\"secret\":", false},
      {"{\"secret\":1} x", false},
      {"{'secret':1}", false},
      {"{\"secret\":\"\xc0\xaf\"}", false},  // overlong
      {"{\"secret\":\"\\ud800\"}", false},   // lone surrogate escape
      {"{\"secret\":1e999}", false},         // no finite double
      {"{\"secret\":1}{}", false},
      {"[\"secret\"]", true},
      {"\"secret\"", true},
      {"42", true},
  };
  for (const auto& c : cases) {
    try {
      jsontext::decodeObject(c.text);
      // Reached only when the decode did not throw. An exception of another type passes both
      // handlers and fails the test as well.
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
    // The outer object is the top-level container and does not count, so depth is exactly the
    // number of arrays nested inside it: 512 are read and 513 refused.
    return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
  };
  EXPECT_NO_THROW(jsontext::decodeObject(nested(jsontext::kMaxDepth)));
  EXPECT_THROW(jsontext::decodeObject(nested(jsontext::kMaxDepth + 1)), stowbin::FormatError);
  // Far beyond the limit, a reader that recursed first and checked later could run out of stack
  // instead of throwing.
  EXPECT_THROW(jsontext::decodeObject(nested(200000)), stowbin::FormatError);
  // A value counts the containers around it as a container does.
  const auto holding = [](int depth) {
    // The 1 sits one level deeper than the innermost array. With 511 arrays it is at level 512 and
    // is read; with 512 it would be at 513 and is refused, although 512 empty arrays pass.
    return "{\"a\":" + QByteArray(depth, '[') + "1" + QByteArray(depth, ']') + "}";
  };
  EXPECT_NO_THROW(jsontext::decodeObject(holding(jsontext::kMaxDepth - 1)));
  EXPECT_THROW(jsontext::decodeObject(holding(jsontext::kMaxDepth)), stowbin::FormatError);
}

TEST(JsonText, SkippedMembersAreCheckedAndCountedButNotKept) {
  const auto skipDigits = [](std::string_view name) {
    // The empty name needs its own check: find_first_not_of gives npos for it, so it would
    // otherwise count as all digits and be skipped.
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
  };
  struct Case {
    QByteArray text;
    // Listed in ascending order, as QVariantMap::keys gives them.
    QStringList kept;
    // Distinct top-level names, skipped or kept: "1", "x" and "2" make 3, while "1", "1" and "x"
    // make 2.
    qsizetype members;
  };
  const Case cases[] = {
      {R"({})", {}, 0},
      {R"({"1":"a","x":"b","2":"c"})", {"x"}, 3},
      // A skipped name given twice is one member; nested names are never skipped.
      {R"({"1":"a","1":"b","x":{"2":[3,{"4":5}]}})", {"x"}, 2},
      {R"({"1":{"x":[1,2]},"2":[{"3":null}],"3":true,"y":{"5":1}})", {"y"}, 4},
      // Left to the general reader (an integer too long for the direct one).
      {R"({"1":"a","x":12345678901234567890,"1":2})", {"x"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Starts at a value no count can have, so a decode that never sets it fails even for the empty
    // object, where 0 is expected.
    qsizetype members = -1;
    const QVariantMap kept = jsontext::decodeObject(c.text, skipDigits, members);
    EXPECT_EQ(kept.keys(), c.kept);
    EXPECT_EQ(members, c.members);
    // What is kept reads as the unfiltered decode reads it.
    for (const QString& k : c.kept)
      EXPECT_EQ(kept.value(k), jsontext::decodeObject(c.text).value(k));
  }
  qsizetype members = 0;
  // A skipped value is still parsed and checked as a whole.
  EXPECT_THROW(jsontext::decodeObject(R"({"1":[1,})", skipDigits, members), stowbin::FormatError);
  // The check that the top level is an object holds with a filter too.
  EXPECT_THROW(jsontext::decodeObject(R"(["1"])", skipDigits, members), RecordTypeError);
}

// The same kinds, all the way down (QVariant's own == takes 5 and 5.0 as equal), and doubles
// to the bit (-0.0 is not 0.0).
bool sameValue(const QVariant& a, const QVariant& b) {
  if (a.metaType() != b.metaType()) return false;
  switch (a.typeId()) {
    case QMetaType::QVariantMap: {
      const QVariantMap x = a.toMap();
      const QVariantMap y = b.toMap();
      // Equal key lists must come first: the lookup in y below gives an invalid QVariant for a
      // missing key, which would pass as equal to an invalid value in x.
      if (x.keys() != y.keys()) return false;
      for (auto it = x.cbegin(); it != x.cend(); ++it) {
        if (!sameValue(it.value(), y.value(it.key()))) return false;
      }
      return true;
    }
    case QMetaType::QVariantList: {
      const QVariantList x = a.toList();
      const QVariantList y = b.toList();
      if (x.size() != y.size()) return false;
      for (qsizetype i = 0; i < x.size(); ++i) {
        if (!sameValue(x[i], y[i])) return false;
      }
      return true;
    }
    case QMetaType::Double: {
      const double x = a.toDouble();
      const double y = b.toDouble();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      // Strings, bools, integers and nulls end here; with the kinds already known to match, plain
      // equality is enough.
      return a == b;
  }
}

// A decode's value, or its error's type and text.
struct Outcome {
  // Left invalid when the decode threw; error is left empty when it did not.
  QVariant value;
  std::string error;

  template <class Decode>
  static Outcome of(Decode decode) {
    try {
      return {decode(), {}};
    } catch (const std::exception& e) {
      // typeid on a reference to a polymorphic class gives the type actually thrown, so two
      // different exceptions with the same text still count as different outcomes.
      return {{}, std::string(typeid(e).name()) + ": " + e.what()};
    }
  }
  // Two failures both hold an invalid value, which sameValue takes as equal, so they are compared
  // by error alone.
  bool operator==(const Outcome& o) const { return error == o.error && sameValue(value, o.value); }
};

// The general reader's outcome is the yardstick. decodeObject must match it in value or error, and
// if the direct reader takes the text, the general one must have accepted it with the same value.
// A text the direct reader leaves is no failure here.
void expectSameAsGeneral(const QByteArray& text) {
  const Outcome general = Outcome::of([&] { return jsontext::detail::decodeObjectGeneral(text); });
  const Outcome combined = Outcome::of([&] { return jsontext::decodeObject(text); });
  EXPECT_TRUE(combined == general)
      << "text: " << text.toStdString() << "\n general: " << general.error
      << "\n combined: " << combined.error;
  std::optional<QVariantMap> direct;
  try {
    direct = jsontext::detail::decodeObjectDirect(text);
  } catch (const stowbin::FormatError&) {  // not UTF-8: neither reader gets to see it
  }
  if (direct) {
    EXPECT_TRUE(general.error.empty())
        << "taken directly, refused generally: " << text.toStdString();
    EXPECT_TRUE(sameValue(*direct, general.value)) << text.toStdString();
  }
}

// The direct reader must read every text as nlohmann's reader does, or leave it to it: then
// values, kinds and errors (with their texts) are the same either way. `direct` marks texts the
// direct reader must take itself (what payloads hold).
TEST(JsonText, DirectAndGeneralReadersAgree) {
  const QByteArray deepest =
      QByteArray(jsontext::kMaxDepth, '[') + QByteArray(jsontext::kMaxDepth, ']');
  struct Case {
    QByteArray text;
    bool direct;
  };
  // Some valid texts are left to the general reader: integers of 18 digits are taken directly, but
  // the texts with 19 or more are not, and 64 nested arrays are taken but 65 are not. Numbers that
  // overflow or underflow a double are also left, as are top-level values other than objects, so
  // the general reader decides their result.
  const Case cases[] = {
      {R"({})", true},
      {" \t\r\n{ \"a\" : [ 1 , { } , [ ] ] , \"b\":{\"c\":null} }\n ", true},
      {R"({"t":true,"f":false,"n":null,"s":"","l":[],"m":{}})", true},
      {R"({"k":1,"k":"x","m":{"a":1,"a":[2]}})", true},
      {R"({"":0,"0":-0,"a":-1,"b":123456789012345678,"c":-123456789012345678})", true},
      {R"({"i":1234567890123456789,"j":-9223372036854775808,"u":9223372036854775808})", false},
      {R"({"u":18446744073709551615,"v":18446744073709551616,"w":-9223372036854775809})", false},
      {R"({"d":1.5,"e":-0.0,"f":1e5,"g":1E+2,"h":2.5e-3,"i":0.1,"j":-1.7976931348623157e308})",
       true},
      {R"({"d":123456789012345678901234567890.123456789e-10,"e":4.9e-324,"f":2.2250738585072011e-308})",
       true},
      {R"({"d":1e-400})", false},
      {R"({"d":1e400})", false},
      {R"({"d":-1e309})", false},
      {R"({"s":"\"\\\/\b\f\n\r\t"})", true},
      {R"({"s":"\u0000\u001f\u00e9\u20AC\uffff\ud83d\ude00\uD83D\uDE00x"})", true},
      {"{\"s\":\"\x7f \xc3\xa9\xf0\x9f\x98\x80\",\"\xc3\xa9\":1}", true},
      {R"({"\u00e9":1,"\u00e9":2,"é":3})", true},
      {R"({"s":"\ud800"})", false},
      {R"({"s":"\udc00"})", false},
      {R"({"s":"\ud800\u0041"})", false},
      {R"({"s":"\ud800x"})", false},
      {R"({"s":"\u12"})", false},
      {R"({"s":"\u12g4"})", false},
      {R"({"s":"\x"})", false},
      {R"({"s":"\)", false},
      {"{\"s\":\"\x01\"}", false},
      {"{\"s\":\"a\nb\"}", false},
      {"{\"s\":\"\\n\x1f\"}", false},
      {"\xef\xbb\xbf{\"a\":1}", false},
      {"{\"a\":1}\xef\xbb\xbf", false},
      {QByteArray("{\"a\":1}\0", 8), false},
      {"{\"a\":\xc3\xa9}", false},
      {"", false},
      {"   ", false},
      {R"({"a":1,})", false},
      {R"({"a":[1,]})", false},
      {R"({,"a":1})", false},
      {R"({"a" 1})", false},
      {R"({"a":1 "b":2})", false},
      {R"({a:1})", false},
      {R"({"a":01})", false},
      {R"({"a":-})", false},
      {R"({"a":+1})", false},
      {R"({"a":.5})", false},
      {R"({"a":1.})", false},
      {R"({"a":1.e5})", false},
      {R"({"a":1e})", false},
      {R"({"a":1e+})", false},
      {R"({"a":-01})", false},
      {R"({"a":tru})", false},
      {R"({"a":nul})", false},
      {R"({"a":True})", false},
      {R"({"a":NaN})", false},
      {R"({"a":1}})", false},
      {R"({"a":1}])", false},
      {R"({"a":[1}})", false},
      {R"({"a":{"b":1]})", false},
      {R"([])", false},
      {R"("s")", false},
      {R"(1)", false},
      {R"(null)", false},
      {"{\"a\":" + deepest + "}", false},
      {"{\"a\":" + QByteArray(64, '[') + QByteArray(64, ']') + "}", true},
      {"{\"a\":" + QByteArray(65, '[') + QByteArray(65, ']') + "}", false},
      {"{\"a\":" + QByteArray(jsontext::kMaxDepth + 1, '[') + "}", false},
      {"{\"a\":" + QByteArray(200000, '[') + "1", false},
      {"{\"a\":" + QByteArray(400, '9') + "}", false},
      {"{\"a\":0." + QByteArray(400, '1') + "e-300}", true},
  };
  for (const Case& c : cases) {
    // Shortened because some texts run to hundreds of thousands of bytes.
    SCOPED_TRACE(c.text.left(200).toStdString());
    // Texts in the table must be well-formed UTF-8: for others the direct reader throws instead of
    // giving nothing, and this call has no handler.
    EXPECT_EQ(jsontext::detail::decodeObjectDirect(c.text).has_value(), c.direct);
    expectSameAsGeneral(c.text);
  }
}

// A payload cut short anywhere, or with any byte replaced by one that matters to the grammar,
// reads the same (mostly: fails with the same error) whichever reader takes it.
TEST(JsonText, DamagedPayloadsFailAsTheGeneralReaderFails) {
  // Mixes strings with escapes and multi-byte characters, null, a large integer, bools, a negative
  // number, a double and nested containers, so that damage lands in many parts of the grammar.
  OrderedVariantMap payload;
  payload.insert("userUuid", "5f0c7a3e-1b2d-4c5e-8f90-a1b2c3d4e5f6");
  payload.insert("content", QString::fromUtf8("h\u00e9llo \"w\"\n\U0001F600"));
  payload.insert("content2", QVariant());
  payload.insert("timestamp", QVariant::fromValue(qint64{1765000000123}));
  payload.insert("reactions", QVariantList{true, false, -7, 0.25, QVariantMap{{"x", "y"}}});
  const QByteArray text = jsontext::encode(payload);
  // Were the whole payload left to the general reader, the loops below would say little about the
  // direct one, so the test stops here.
  ASSERT_TRUE(jsontext::detail::decodeObjectDirect(text).has_value());
  // Runs from the empty text to the whole one. Cuts inside é or the emoji leave malformed UTF-8,
  // the case expectSameAsGeneral catches.
  for (qsizetype n = 0; n <= text.size(); ++n) expectSameAsGeneral(text.left(n));
  for (qsizetype i = 0; i < text.size(); ++i) {
    for (const char b : {'"', '\\', '{', '}', '[', ',', ':', '0', '-', 'e', '.', ' ', '\x01'}) {
      // A fresh copy for each replacement; writing to it detaches it from text, so damage never
      // adds up.
      QByteArray damaged = text;
      damaged[i] = b;
      expectSameAsGeneral(damaged);
    }
  }
}

// Two peers that built the same maps in different orders, or as different map kinds, write the
// same bytes; only the byte arrays' form differs between the two uses.
TEST(JsonText, TheCanonicalFormWritesTheSameBytesWhateverOrderOrMapKindWasBuilt) {
  const OrderedVariantMap ordered{{"b", QVariantList{2, 1}}, {"a", QStringList{"x"}}};
  const QVariantHash hashed{{"a", QStringList{"x"}}, {"b", QVariantList{2, 1}}};
  const QVariantMap plain{{"b", QVariantList{2, 1}}, {"a", QStringList{"x"}}};
  for (const QVariant& inner : {QVariant::fromValue(ordered), QVariant(hashed), QVariant(plain)}) {
    // Built z before k, with one map as a direct value and one inside a list, so both the
    // reordering and the descent through lists show in the output.
    const OrderedVariantMap outer{{"z", inner}, {"k", QVariantList{QVariant::fromValue(ordered)}}};
    const QVariant canonical =
        jsontext::canonicalForm(QVariant::fromValue(outer), jsontext::CanonicalBytes::asIntegers);
    // Only map keys are sorted: the list [2,1] keeps its order.
    EXPECT_EQ(jsontext::encode(canonical),
              R"({"k":[{"a":["x"],"b":[2,1]}],"z":{"a":["x"],"b":[2,1]}})");
  }
  // The explicit length is needed because the first byte is NUL, where a plain literal would end.
  const QVariant bytes(QByteArray("\x00\xff", 2));
  // 0xff must come out as 255; read through a signed char it would be -1.
  EXPECT_EQ(jsontext::canonicalForm(bytes, jsontext::CanonicalBytes::asIntegers),
            QVariant(QVariantList{qint64{0}, qint64{255}}));
  EXPECT_EQ(jsontext::canonicalForm(bytes, jsontext::CanonicalBytes::kept), bytes);
  EXPECT_EQ(jsontext::canonicalForm(7, jsontext::CanonicalBytes::kept), QVariant(7));
}

}  // namespace
}  // namespace tzm
