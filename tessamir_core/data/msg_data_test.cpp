// The plaintext message: its map form (whose key order reaches the encrypted bytes), the IPC
// map and the refusal of maps that are not a message.
#include "tessamir_core/data/msg_data.h"

#include <gtest/gtest.h>

#include <functional>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

// A message with no optional field set; tests add what they need, so a null or missing entry in
// their results comes from here.
MsgData sample() {
  return MsgData(QStringLiteral("hi"), MsgType::text, QStringLiteral("u1"),
                 QDateTime::fromMSecsSinceEpoch(1700000000123));
}

// The four required entries and nothing else. The LL suffix matters: it makes the timestamp a
// 64-bit integer, where a double would be refused.
QVariantMap validMap() {
  return {{"userUuid", "u1"}, {"content", "hi"}, {"timestamp", 1700000000123LL}, {"type", "text"}};
}

TEST(MsgType, FixedOrderAndNames) {
  // A name's position is its kind's number, so a kind inserted in the middle, removed or moved
  // fails here.
  const char* const names[] = {"dummy",
                               "alias_response",
                               "avatar",
                               "typing",
                               "online",
                               "offline",
                               "system",
                               "testBurstMsg",
                               "decrypt_error",
                               "ratchet_sync_request",
                               "ratchet_sync_response",
                               "end_special_message_types",
                               "alias",
                               "deleted",
                               "clear_messages",
                               "reaction",
                               "text",
                               "leave",
                               "read",
                               "thread",
                               "avatar_image",
                               "emoji_large",
                               "stickers",
                               "attachment"};
  // An ASSERT, because the loop below indexes names up to kMsgTypeCount and would run past the
  // array if the enum had grown.
  ASSERT_EQ(std::size(names), static_cast<std::size_t>(kMsgTypeCount));
  for (int i = 0; i < kMsgTypeCount; ++i) {
    const auto t = static_cast<MsgType>(i);
    EXPECT_EQ(msgTypeName(t), QLatin1String(names[i]));
    EXPECT_EQ(msgTypeFromName(QLatin1String(names[i])), t);
  }
  // Pins two numbers directly, apart from the table: the marker that ends the special kinds and
  // the first of the everyday texts after it.
  EXPECT_EQ(msgTypeIndex(MsgType::end_special_message_types), 11);
  EXPECT_EQ(msgTypeIndex(MsgType::text), 16);
  // The lookup is exact in case and spaces. Trimming belongs to fromMap, which accepts "
  // emoji_large " for that reason.
  EXPECT_FALSE(msgTypeFromName(QStringLiteral("Text")));
  EXPECT_FALSE(msgTypeFromName(QStringLiteral(" text")));
  EXPECT_EQ(msgTypeText(MsgType::emoji_large), "MsgType.emoji_large");
  EXPECT_EQ(msgOptionsIndex(MsgOptions::noNotify), 1);
  EXPECT_EQ(msgOptionsText(MsgOptions::none), "MsgOptions.none");
}

TEST(MsgData, MapFormKeysInOrderAsTheCipherSeesThem) {
  MsgData m = sample();
  // Compares the encoded text, not the maps, because key order is part of what is tested. Unset
  // optionals show as null, but "sc" and "lc" are missing altogether.
  EXPECT_EQ(jsontext::encode(m.toMap()),
            QByteArray(R"({"userUuid":"u1","content":"hi","content2":null,)"
                       R"("timestamp":1700000000123,"type":"text","reactionKey":null,)"
                       R"("attachmentData":null,"piggybackUuid":null})"));
  m.type = MsgType::reaction;
  m.content2 = QStringLiteral("17");
  m.reactionKey = 1700000000000;
  // The length is given explicitly. The three bytes split into the six-bit groups 0, 16, 11 and
  // 63, which base64 writes as "AQL/".
  m.attachmentData = QByteArray("\x01\x02\xff", 3);
  m.piggybackUuid = QStringLiteral("p");
  // Set before senderCounter, yet "sc" precedes "lc" in the text below: the order comes from the
  // map writer, not from the assignments.
  m.logicalClock = 4;
  m.senderCounter = 9;
  m.ingestOrderLocal = 3;  // not in the map form
  EXPECT_EQ(jsontext::encode(m.toMap()),
            QByteArray(R"({"userUuid":"u1","content":"hi","content2":"17",)"
                       R"("timestamp":1700000000123,"type":"reaction","reactionKey":1700000000000,)"
                       R"("attachmentData":"AQL/","piggybackUuid":"p","sc":9,"lc":4})"));
}

TEST(MsgData, IpcMapCarriesTheOrderingDataAndReadsBack) {
  MsgData m = sample();
  // An unset ordering number or counter leaves no key, while an unset content2 keeps its key with
  // a null value.
  EXPECT_FALSE(m.toIpcMap().contains("ingestOrderLocal"));
  EXPECT_FALSE(m.toIpcMap().contains("sc"));
  EXPECT_TRUE(m.toIpcMap().contains("content2"));
  // Empty and zero values are chosen on purpose: an empty string, an empty byte array and a clock
  // of 0 are set, and must not come back as unset.
  m.content2 = QString();
  m.reactionKey = -5;
  m.attachmentData = QByteArray();
  m.logicalClock = 0;
  m.senderCounter = 1;
  m.ingestOrderLocal = 2;
  m.relaySequence = 3;
  m.relayDbid = 4;
  const QVariantMap ipc = m.toIpcMap();
  // Eight entries that are written in any case, then "sc" and "lc", then the three ordering
  // numbers.
  EXPECT_EQ(ipc.size(), 13);
  // The defaulted operator== compares all the fields, so one the map lost would show up here.
  EXPECT_EQ(MsgData::fromMap(ipc), m);
  // The payload map goes through JSON and comes back the same.
  const MsgData viaJson = MsgData::fromMap(jsontext::decodeObject(jsontext::encode(m.toMap())));
  // The expected result of the trip through JSON. That trip also needs the decoder to give whole
  // numbers back as integers, since fromMap refuses a double even when its value is whole.
  MsgData payloadOnly = m;
  payloadOnly.ingestOrderLocal.reset();
  payloadOnly.relaySequence.reset();
  payloadOnly.relayDbid.reset();
  EXPECT_EQ(viaJson, payloadOnly) << "the payload carries no local ordering data";
}

// What reading accepts beyond the plain case: the older user key, spaces around the type, empty
// content, and times before the epoch or exactly on a limit.
TEST(MsgData, ReadingRules) {
  QVariantMap legacy = validMap();
  legacy.remove("userUuid");
  legacy.insert("userId", " old ");
  EXPECT_EQ(MsgData::fromMap(legacy).userUuid, " old ") << "kept untrimmed";
  // A null userUuid counts as absent, so userId is still used.
  legacy.insert("userUuid", QVariant());
  EXPECT_EQ(MsgData::fromMap(legacy).userUuid, " old ");

  QVariantMap m = validMap();
  // The type is trimmed before the lookup, unlike the user above, whose spaces are kept.
  m.insert("type", " emoji_large ");
  m.insert("content", "");
  const MsgData d = MsgData::fromMap(m);
  EXPECT_EQ(d.type, MsgType::emoji_large);
  EXPECT_TRUE(d.content.isEmpty());
  // An absent entry leaves the optional unset instead of giving an empty string.
  EXPECT_FALSE(d.content2);

  m = validMap();
  m.insert("timestamp", -1LL);
  EXPECT_EQ(MsgData::fromMap(m).timestampMs, -1);
  // The limits belong to the accepted range; the refusals one millisecond beyond them are tested
  // further down.
  for (qint64 edge : {MsgData::kMaxTimestampMs, -MsgData::kMaxTimestampMs}) {
    m.insert("timestamp", edge);
    EXPECT_EQ(MsgData::fromMap(m).timestampMs, edge);
  }
}

TEST(MsgData, NewMessagesAreStampedNow) {
  // The exact time of construction can't be known, so it is enclosed between a reading before it
  // and one after.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const MsgData m(QStringLiteral("x"), MsgType::text, QStringLiteral("u"));
  EXPECT_GE(m.timestampMs, before);
  EXPECT_LE(m.timestampMs, QDateTime::currentMSecsSinceEpoch());
}

// The time is kept as milliseconds and shown as a local date-time: the same instant comes out
// of every form, and the local date-time reads as one made from the instant directly, also
// around a zone's clock changes (Berlin, 2026: 29 March 02:00 -> 03:00, 25 October 03:00 ->
// 02:00, whose second 02:30 is another instant than the first).
TEST(MsgData, TimesKeepTheirInstantAndShowInLocalTime) {
  // Fixes the zone, so the clock changes named below happen on whatever machine runs the test.
  const test::LocalZone zone("Europe/Berlin");
  // The second and third are one millisecond apart, but the local clock jumps an hour between
  // them. The fourth and fifth are 3,600,000 ms apart and show the same local time.
  const qint64 instants[] = {
      1700000000123,  // winter time
      1774745999999,  // 01:59:59.999 just before the spring change
      1774746000000,  // 03:00 just after it
      1792888200000,  // the first 02:30 on 25 October (summer time)
      1792891800000,  // the second 02:30 (winter time)
      -1,             // before the epoch
  };
  for (const qint64 ms : instants) {
    SCOPED_TRACE(ms);
    // The reference: a date-time made from the instant directly, without passing through a
    // message.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    QVariantMap map = validMap();
    map.insert("timestamp", ms);
    const MsgData read = MsgData::fromMap(map);
    EXPECT_EQ(read.timestampMs, ms);
    EXPECT_EQ(read.toMap().value("timestamp").toLongLong(), ms);
    EXPECT_EQ(read.toIpcMap().value("timestamp").toLongLong(), ms);
    const QDateTime shown = read.timestamp();
    EXPECT_EQ(shown.timeSpec(), Qt::LocalTime);
    // Needed beside the text comparison below: a local time in ISO form carries no offset, so both
    // 02:30 instants print alike and only the milliseconds tell them apart.
    EXPECT_EQ(shown.toMSecsSinceEpoch(), ms);
    EXPECT_EQ(shown.toString(Qt::ISODateWithMs), local.toString(Qt::ISODateWithMs));
    EXPECT_EQ(shown.date(), local.date());
    // A message made from a date-time of either kind keeps its instant.
    for (const QDateTime& given : {local, local.toUTC()}) {
      // toUTC changes how the instant is expressed but not the instant, so both must give the same
      // milliseconds.
      EXPECT_EQ(MsgData(QStringLiteral("x"), MsgType::text, QStringLiteral("u"), given).timestampMs,
                ms);
    }
  }
}

// Every refusal, in the order the checks run; the text ends in the map's keys and never
// shows a value (the content here is the word that must not leak).
TEST(MsgData, RefusesMapsThatAreNoMessage) {
  // Stands for the exception classes: FormatError, RecordTypeError, ArgumentError and RangeError.
  enum Kind { format, type, argument, range };
  struct Case {
    const char* name;
    std::function<void(QVariantMap&)> change;
    Kind kind;
    const char* text;
  };
  // Each case alters a valid map and gives the beginning of the expected text. Where the keys are
  // spelled out they stand in sorted order, not in the order of insertion.
  const Case cases[] = {
      {"no user", [](QVariantMap& m) { m.remove("userUuid"); }, format,
       "MsgData.fromMap: missing or invalid userUuid, map={content, timestamp, type}"},
      {"user not text", [](QVariantMap& m) { m.insert("userUuid", 5); }, format,
       "MsgData.fromMap: missing or invalid userUuid, map="},
      {"user not text, userId given",
       [](QVariantMap& m) {
         // userId is valid here but must not help: it replaces an absent userUuid, not one of the
         // wrong kind.
         m.insert("userUuid", 5);
         m.insert("userId", "u");
       },
       format, "MsgData.fromMap: missing or invalid userUuid, map="},
      {"no content", [](QVariantMap& m) { m.remove("content"); }, format,
       "MsgData.fromMap: missing or invalid content, map={timestamp, type, userUuid}"},
      {"content null", [](QVariantMap& m) { m.insert("content", QVariant()); }, format,
       "MsgData.fromMap: missing or invalid content, map="},
      {"timestamp text", [](QVariantMap& m) { m.insert("timestamp", "1700000000123"); }, format,
       "MsgData.fromMap: missing or invalid timestamp, map="},
      {"timestamp double", [](QVariantMap& m) { m.insert("timestamp", 1.5e12); }, format,
       "MsgData.fromMap: missing or invalid timestamp, map="},
      {"no type", [](QVariantMap& m) { m.remove("type"); }, format,
       "MsgData.fromMap: missing or invalid type, map="},
      // Found by relay_msg_fuzz: the keys are the sender's, and the text reaches the log.
      {"a key that would forge a log line",
       [](QVariantMap& m) { m.insert("type\n[ERROR] forged", m.take("type")); }, format,
       "MsgData.fromMap: missing or invalid type, map={content, timestamp, "
       "type\\u000a[ERROR] forged, userUuid}"},
      {"blank user", [](QVariantMap& m) { m.insert("userUuid", " \t"); }, format,
       "MsgData.fromMap: empty userUuid, map="},
      {"blank type", [](QVariantMap& m) { m.insert("type", "  "); }, format,
       "MsgData.fromMap: empty type, map="},
      {"dummy", [](QVariantMap& m) { m.insert("type", " dummy"); }, format,
       "MsgData.fromMap: placeholder type is not valid payload data, map="},
      {"unknown type", [](QVariantMap& m) { m.insert("type", "TEXT"); }, argument,
       "MsgData.fromMap: "},
      {"too late", [](QVariantMap& m) { m.insert("timestamp", MsgData::kMaxTimestampMs + 1); },
       range, "MsgData.fromMap: "},
      {"too early", [](QVariantMap& m) { m.insert("timestamp", -MsgData::kMaxTimestampMs - 1); },
       range, "MsgData.fromMap: "},
      {"content2 number", [](QVariantMap& m) { m.insert("content2", 3); }, type,
       "Map entry content2 must be a string, found int"},
      {"piggyback bool", [](QVariantMap& m) { m.insert("piggybackUuid", true); }, type,
       "Map entry piggybackUuid must be a string, found bool"},
      {"attachment bytes", [](QVariantMap& m) { m.insert("attachmentData", QByteArray("x")); },
       type, "Map entry attachmentData must be a string, found QByteArray"},
      {"reactionKey text", [](QVariantMap& m) { m.insert("reactionKey", "5"); }, type,
       "Map entry reactionKey must be an integer, found QString"},
      {"sc double", [](QVariantMap& m) { m.insert("sc", 1.0); }, type,
       "Map entry sc must be an integer, found double"},
      {"lc text", [](QVariantMap& m) { m.insert("lc", "1"); }, type,
       "Map entry lc must be an integer, found QString"},
      {"order text", [](QVariantMap& m) { m.insert("ingestOrderLocal", "1"); }, type,
       "Map entry ingestOrderLocal must be an integer, found QString"},
      {"relaySequence list", [](QVariantMap& m) { m.insert("relaySequence", QVariantList{}); },
       type, "Map entry relaySequence must be an integer, found QVariantList"},
      {"relayDbid double", [](QVariantMap& m) { m.insert("relayDbid", 2.0); }, type,
       "Map entry relayDbid must be an integer, found double"},
      {"two wrong: the texts before the integers",
       [](QVariantMap& m) {
         // Both entries are wrong. fromMap reads the optional strings before the optional
         // integers, so piggybackUuid is the one reported.
         m.insert("sc", "1");
         m.insert("piggybackUuid", 1);
       },
       type, "Map entry piggybackUuid must be a string"},
      {"a wrong kind before bad base64",
       [](QVariantMap& m) {
         // "AQ" is also bad base64, but decoding waits until the integers have been read, so
         // relayDbid is reported first.
         m.insert("attachmentData", "AQ");
         m.insert("relayDbid", "1");
       },
       type, "Map entry relayDbid must be an integer"},
      {"bad base64", [](QVariantMap& m) { m.insert("attachmentData", "AQL*"); }, format,
       "MsgData.fromMap: invalid base64 in attachmentData, map="},
      {"unpadded base64", [](QVariantMap& m) { m.insert("attachmentData", "AQ"); }, format,
       "MsgData.fromMap: invalid base64 in attachmentData, map="},
  };
  for (const auto& c : cases) {
    // A fresh map for each case, so one change can't carry over into the next.
    QVariantMap m = validMap();
    // Set before the change, so that cases which remove or replace the content still take effect.
    m.insert("content", "secret words");
    c.change(m);
    std::string what;
    Kind got{};
    try {
      MsgData::fromMap(m);
      // Records the failure and goes on, so one accepted map doesn't hide the results of the later
      // cases.
      ADD_FAILURE() << c.name << ": accepted";
      continue;
    } catch (const stowbin::FormatError& e) {
      got = format;
      what = e.what();
    } catch (const RecordTypeError& e) {
      got = type;
      what = e.what();
    } catch (const stowbin::ArgumentError& e) {
      got = argument;
      what = e.what();
    } catch (const stowbin::RangeError& e) {
      got = range;
      what = e.what();
    }
    EXPECT_EQ(got, c.kind) << c.name << ": " << what;
    // rfind with position 0 can match only at the start, so this is a starts-with test that
    // doesn't search the whole text.
    EXPECT_EQ(what.rfind(c.text, 0), 0u) << c.name << ": " << what;
    EXPECT_EQ(what.find("secret"), std::string::npos) << c.name << ": " << what;
  }
}

TEST(MsgData, StorageFormDropsOnlyTheNotificationBytes) {
  MsgData m = sample();
  m.type = MsgType::attachment;
  // Without bytes there is nothing to drop, so the stored form equals the message.
  EXPECT_EQ(m.toStorage(), m);
  m.attachmentData = QByteArray("env");
  m.content2 = QStringLiteral("transfer");
  MsgData stored = m.toStorage();
  EXPECT_FALSE(stored.attachmentData);
  // Putting the bytes back must restore equality, which shows that no other field, content2
  // included, was touched.
  stored.attachmentData = m.attachmentData;
  EXPECT_EQ(stored, m);

  // Another kind keeps its bytes: the rule depends on the type, not on whether attachmentData is
  // set.
  MsgData text = sample();
  text.attachmentData = QByteArray("x");
  EXPECT_EQ(text.toStorage(), text);
}

TEST(MsgData, OrderingMetadataReplacesOnlyWhatIsGiven) {
  MsgData m = sample();
  m.attachmentData = QByteArray("env");
  m.relayDbid = 7;
  // The third argument is left to its default of nullopt, so the 7 already in relayDbid has to
  // survive.
  const MsgData o = m.withOrderingMetadata(12, 99);
  EXPECT_EQ(o.ingestOrderLocal, 12);
  EXPECT_EQ(o.relaySequence, 99);
  EXPECT_EQ(o.relayDbid, 7);
  EXPECT_EQ(o.attachmentData, m.attachmentData);
  EXPECT_FALSE(m.ingestOrderLocal) << "the source is unchanged";
}

TEST(MsgData, TextFormShowsSizesNotContent) {
  MsgData m = sample();
  m.content = QStringLiteral("secret words");
  m.content2 = QStringLiteral("hint");
  m.attachmentData = QByteArray(5, 'x');
  m.reactionKey = 42;
  // Both texts were given words that would be recognised if they leaked; the user id, by contrast,
  // is shown in full.
  const QString t = m.toString();
  EXPECT_FALSE(t.contains("secret"));
  EXPECT_FALSE(t.contains("hint"));
  EXPECT_TRUE(t.startsWith("u1, ")) << t.toStdString();
  // "secret words" has 12 characters and "hint" 4; the null is the unset piggybackUuid. The date
  // between the user and the type is not checked, since it depends on the local zone.
  EXPECT_TRUE(t.endsWith(", MsgType.text, [12 chars], [4 chars], null, 42, [5 bytes]"))
      << t.toStdString();
}

}  // namespace
}  // namespace tzm
