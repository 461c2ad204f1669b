// The port's frames: the byte layout (golden frames, and Qt's own stream of the same values),
// every record through a frame, a stream cut anywhere, and what is no frame.
#include "tessamir_core/proc/port/iso_frame.h"

#include <gmock/gmock.h>

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {
namespace {

// Spaces in the text only group the digits for the eye: "0000 0007" and "00000007" give the same
// four bytes. Adjacent literals join before the call, so a golden frame can be split into one
// field per line.
QByteArray hex(const char* text) {
  return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// These bytes are written out by hand and not taken from Qt, so a change of layout shows here even
// if encoder and decoder change together.
TEST(IsoFrame, GoldenFrames) {
  KnockKnockCmd knock;
  knock.id = 7;
  // The prefix 0x2a counts what follows it: 4 bytes of text length, 26 for the 13 UTF-16 units of
  // the name (0x1a), 8 of id and 4 of entry count make 42. The id travels outside the map, so the
  // map of this record is empty.
  EXPECT_EQ(encodeIsoFrame(IsoEnvelope::of(knock)).toHex(' '),
            hex("0000002a"  // body: 42 bytes
                "0000001a 004b 006e 006f 0063 006b 004b 006e 006f 0063 006b 0043 006d 0064"
                "0000000000000007"  // id 7
                "00000000")         // no fields
                .toHex(' '));

  MiscError error;
  error.id = -1;
  error.error = "x";
  // The prefix 0x3b is 59: 22 bytes of type name, 8 of id, 4 of entry count, 14 of key and 11 of
  // value. The value is its kind (0x0a, QString), a null flag of 00, a length in bytes and the
  // UTF-16 units.
  EXPECT_EQ(encodeIsoFrame(IsoEnvelope::of(error)).toHex(' '),
            hex("0000003b"
                "00000012 004d 0069 0073 0063 0045 0072 0072 006f 0072"  // "MiscError"
                "ffffffffffffffff"                                       // id -1
                "00000001"                                               // one field
                "0000000a 0065 0072 0072 006f 0072"                      // "error"
                "0000000a 00 00000002 0078")                             // QString "x"
                .toHex(' '));
}

// The body as Qt's own data stream writes the record.
QByteArray qtStreamBody(const IsoEnvelope& record) {
  QByteArray body;
  QDataStream s(&body, QIODevice::WriteOnly);
  // The version is fixed before the first write because the way Qt writes a QVariant depends on
  // it; both sides of the port use Qt_6_0, whatever Qt they run on.
  s.setVersion(QDataStream::Qt_6_0);
  s << record.type << record.id << record.payload;
  return body;
}

// Small records and large ones (written another way) alike.
TEST(IsoFrame, TheBodyIsQtsOwnStreamOfTypeIdAndMap) {
  // The byte array of 63,536 leaves 2,000 bytes for the other fields before the body reaches 64
  // KiB; the one of 65,536 puts the body past that size by itself.
  for (const qsizetype extra : {0, 64 * 1024 - 2000, 64 * 1024, 300 * 1000}) {
    SCOPED_TRACE(extra);
    IsoEnvelope record{"SomeRecord", 1234567890123, isotest::sampleMap(3)};
    record.payload.insert("list", QVariantList{QVariant(), qint64(-5), QStringList{"x", ""}});
    record.payload.insert("extra", QByteArray(extra, 'e'));
    const QByteArray expected = qtStreamBody(record);
    const QByteArray frame = encodeIsoFrame(record);
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), expected.size());
    EXPECT_EQ(frame.mid(4), expected);
    // Decodes Qt's bytes, not the encoder's, so the decoder is held to the format and not merely
    // to what the encoder wrote.
    EXPECT_EQ(decodeIsoFrameBody(expected.constData(), expected.size()), record);
  }
}

// Every kind a payload carries, at its edges, written as Qt's stream writes it: the null flags,
// null and empty texts and bytes, non-finite doubles, nesting.
TEST(IsoFrame, EveryKindIsWrittenAsQtsOwnStreamWritesIt) {
  // The typed nulls made from a QMetaType carry a kind and a null flag, unlike QVariant(), which
  // has no kind. NaN does not equal itself, so this list suits a comparison of bytes and not one
  // of decoded values.
  const QVariantList values = {QVariant(),
                               QVariant(QMetaType::fromType<int>()),
                               QVariant(QMetaType::fromType<QString>()),
                               true,
                               false,
                               std::numeric_limits<int>::min(),
                               0xffffffffu,
                               QVariant::fromValue(std::numeric_limits<qint64>::min()),
                               QVariant::fromValue(std::numeric_limits<quint64>::max()),
                               -0.0,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               QString(),
                               QString(""),
                               QString("é✓🙂"),
                               QByteArray(),
                               QByteArray(""),
                               QByteArray("\0\xff", 2),
                               QStringList(),
                               QStringList{QString(), "", "x"},
                               QVariantList(),
                               QVariantList{QVariant(), 1, QVariantList{QVariantMap{{"a", 1}}}},
                               QVariantMap(),
                               QVariantMap{{"", QVariant()}, {"b", QStringList{"q"}}}};
  for (qsizetype i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    // Each value is written twice, directly under "v" and again inside the list under "all", so
    // writing at the top and inside a container are both covered. Odd rounds have a null type
    // name: round 0 sends "T" with id 0, round 1 a null QString with id -1.
    const IsoEnvelope record{
        i % 2 ? QString() : QString("T"), -i, {{"v", values[i]}, {"all", values}}};
    const QByteArray expected = qtStreamBody(record);
    const QByteArray frame = encodeIsoFrame(record);
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), expected.size());
    // Compared as spaced hex so that a mismatch prints as readable bytes.
    EXPECT_EQ(frame.mid(4).toHex(' '), expected.toHex(' '));
  }
}

// A map written entry by entry as given (out of order and repeated keys included), each key and
// value as Qt's stream writes them.
QByteArray bodyWithEntries(const QList<std::pair<QString, QVariant>>& entries) {
  QByteArray body;
  QDataStream s(&body, QIODevice::WriteOnly);
  s.setVersion(QDataStream::Qt_6_0);
  // The count is that of the entries as given, repeats included: b, a, b is announced as 3
  // although the map read from it holds two keys. A QVariantMap could not produce such a body,
  // hence the list of pairs.
  s << QString("T") << qint64(1) << static_cast<quint32>(entries.size());
  for (const auto& [key, value] : entries) s << key << value;
  return body;
}

// The reference reading: type and id are read first only because the map lies behind them in the
// body.
QVariantMap qtStreamMap(const QByteArray& body) {
  QDataStream s(body);
  s.setVersion(QDataStream::Qt_6_0);
  QString type;
  qint64 id = 0;
  QVariantMap map;
  s >> type >> id >> map;
  return map;
}

// Keys are shared from what this thread read before: whatever their kind, order or number (more
// than are kept), each frame reads as Qt's own stream reads it, the first time and again.
TEST(IsoFrame, KeysReadAsQtsOwnStreamReadsThem) {
  // QString() and "" compare equal as keys, so the later value 5 replaces 4, as 3 replaces 1 under
  // "b"; the nine entries end as seven keys. "kk" occurs at two depths and "b" again at a third,
  // so a shared key is also met inside nested maps.
  QList<std::pair<QString, QVariant>> unusual = {
      {"b", 1}, {"a", 2}, {"b", 3},  // out of order, then repeated: the last one holds
      {QString(), 4}, {"", 5}, {"é✓🙂", 6}, {QString(32, 'k'), 7}, {QString(33, 'k'), 8},
      {"kk", QVariantMap{{"kk", QVariantMap{{"b", "inner"}}}}}};
  QList<QByteArray> bodies{bodyWithEntries(unusual)};
  for (int i = 0; i < 300; ++i) {  // beyond what a thread keeps
    // Each body brings one new key, f0 to f299, and repeats "a", which mixes keys seen once with
    // one seen constantly. "a" comes after "f…", so these entries are out of ascending order too.
    bodies.append(bodyWithEntries({{QStringLiteral("f%1").arg(i), i}, {"a", i}}));
  }
  // The second pass meets each body after all the others have been read, when its keys may be
  // still kept or already replaced; the result must be the same in both cases.
  for (int pass = 0; pass < 2; ++pass) {
    for (const QByteArray& body : bodies) {
      SCOPED_TRACE(body.toHex(' ').left(200).toStdString());
      const IsoEnvelope got = decodeIsoFrameBody(body.constData(), body.size());
      const QVariantMap expected = qtStreamMap(body);
      EXPECT_EQ(got.payload, expected);
      EXPECT_EQ(got.payload.keys(), expected.keys());
    }
  }
}

TEST(IsoFrame, ATextFrameIsTheFrameOfItsOneEntryMap) {
  // A null and an empty text are separate cases because Qt's stream writes them differently
  // (length 0xffffffff against 0). The last text takes 143,360 bytes, two per unit.
  const QString texts[] = {QString(), QString(""), QString("[TRACE] line"), QString("é✓🙂\n"),
                           QString(70 * 1024, QChar(u'ж'))};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.size());
    QByteArray frames("before");
    // Bytes already in the buffer must stay and must not be counted in the new frame's length
    // prefix; "before" would reveal either mistake.
    appendIsoTextFrame(frames, "BgLogMessage", -3, "line", text);
    EXPECT_EQ(frames, "before" + encodeIsoFrame({"BgLogMessage", -3, {{"line", text}}}));
  }
}

TEST(IsoFrame, ATextsFrameIsTheFrameOfItsOneEntryMap) {
  // Covers a list without elements, a list holding one null text, and three texts of 61,440 bytes
  // that pass 64 KiB only together.
  const QStringList lists[] = {{},
                               {QString()},
                               {"", "[TRACE] line", QString::fromUtf8("é✓🙂\n")},
                               QStringList(3, QString(30 * 1024, QChar(u'ж')))};
  for (const QStringList& texts : lists) {
    SCOPED_TRACE(texts.size());
    QByteArray frames("before");
    appendIsoTextsFrame(frames, "BgLogLines", 0, "lines", texts);
    EXPECT_EQ(frames, "before" + encodeIsoFrame({"BgLogLines", 0, {{"lines", texts}}}));
  }
}

// Texts added one at a time, the head written last: one text gives its own frame, more the
// frame of the list, and the same frame object serves again after each close.
TEST(IsoFrame, AnOpenTextsFrameClosesIntoTheFrameOfWhatCame) {
  // The first form names the frame of a lone text, the second that of several. Which one applies
  // is not known until close(), so the same object must be able to end in either.
  IsoOpenTextsFrame open({"BgLogMessage", "line"}, {"BgLogLines", "lines"}, 0);
  const QStringList lists[] = {{},
                               {"[TRACE] line"},
                               {QString()},
                               {QString::fromUtf8("é✓🙂\n")},
                               {"", "[TRACE] line", QString::fromUtf8("é✓🙂\n")},
                               QStringList(3, QString(30 * 1024, QChar(u'ж')))};
  // Both buffers grow through all rounds, so each frame is opened behind the earlier ones, and
  // state left over from a previous close() would show in the next comparison.
  QByteArray frames("before");
  QByteArray expected("before");
  for (const QStringList& texts : lists) {
    SCOPED_TRACE(texts.size());
    for (const QString& text : texts) open.add(frames, text);
    open.close(frames);
    // With no texts neither branch runs: close() must then leave the bytes as they were.
    if (texts.size() == 1) {
      appendIsoTextFrame(expected, "BgLogMessage", 0, "line", texts[0]);
    } else if (texts.size() > 1) {
      appendIsoTextsFrame(expected, "BgLogLines", 0, "lines", texts);
    }
    EXPECT_EQ(frames, expected);
  }
}

// A frame written field by field is the frame of the same map, behind what the buffer held.
TEST(IsoFrame, AFrameWrittenByFieldsIsTheFrameOfItsMap) {
  const QString texts[] = {QString(), QString(""), QString("é✓🙂"), QString(40 * 1024, u'ж')};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.size());
    // The keys stand in ascending order here and in the calls below. The writer puts down entries
    // as they come, while a QVariantMap sorts them, so another order of calls would give other
    // bytes.
    const QVariantMap inner{{"", QVariant()},
                            {"b", true},
                            {"i", QVariant::fromValue(std::numeric_limits<qint64>::min())},
                            {"l", QStringList{QString(), "", text}},
                            {"t", text}};
    const IsoEnvelope record{"Written", -9, {{"empty", QVariantMap()}, {"m", inner}, {"z", false}}};
    // The writer keeps its own start and count of bytes used, so it is tried on an empty buffer,
    // at an odd offset and behind 100 KiB.
    for (const qsizetype held : {0, 3, 100 * 1024}) {
      QByteArray frames(held, 'h');
      IsoFrameWriter w(frames, record.type, record.id, 3);
      w.key("empty");
      w.map(0);
      w.key("m");
      // Nothing closes a map: the count alone ends it. After the five entries announced here, the
      // next key, "z", belongs to the outer map again, as "m" did right after map(0).
      w.map(5);
      w.key("");
      w.null();
      w.key("b");
      w.boolean(true);
      w.key("i");
      // integer() writes the kind of a qint64, so the map compared against holds a qint64 as well;
      // an int of equal value would be written under another kind.
      w.integer(std::numeric_limits<qint64>::min());
      w.key("l");
      w.texts({QString(), "", text});
      w.key("t");
      w.text(text);
      w.key("z");
      w.boolean(false);
      w.finish();
      EXPECT_EQ(frames, QByteArray(held, 'h') + encodeIsoFrame(record));
    }
  }
}

// Sends a sample of record type R through encoder and reader. The id is checked by itself because
// it travels beside the map, not in it.
template <class R>
void expectFrameRoundTrip() {
  SCOPED_TRACE(R::kTypeName);
  R sample = isotest::sampleRecord<R>();
  sample.id = -42;
  IsoFrameReader reader;
  const QList<IsoEnvelope> records = reader.feed(encodeIsoFrame(IsoEnvelope::of(sample)));
  // An ASSERT here, since records[0] below needs an element; it leaves this helper only, and the
  // remaining record types are still tried.
  ASSERT_EQ(records.size(), 1);
  const R back = records[0].as<R>();
  EXPECT_EQ(back.id, -42);
  EXPECT_EQ(back.toMap(), sample.toMap());
}

// Walks the three type lists, so a record added to one of them is covered without a new test,
// provided isotest::sampleRecord can make it.
TEST(IsoFrame, EveryRecordCrossesAFrameWhole) {
  IsoCommandTypes::forEach([]<class R>() { expectFrameRoundTrip<R>(); });
  IsoReplyTypes::forEach([]<class R>() { expectFrameRoundTrip<R>(); });
  IsoPushTypes::forEach([]<class R>() { expectFrameRoundTrip<R>(); });
}

TEST(IsoFrame, AStreamCutAnywhereGivesTheSameRecordsInOrder) {
  QList<IsoEnvelope> sent;
  QByteArray stream;
  for (int i = 0; i < 20; ++i) {
    IsoEnvelope record{QStringLiteral("R%1").arg(i), i, isotest::sampleMap(i)};
    // More than 300,000 bytes in one frame, while a chunk has at most 69,999: this record arrives
    // over at least five chunks and must be held until complete.
    if (i == 7) record.payload.insert("big", QByteArray(300000, 'b'));
    sent.append(record);
    stream += encodeIsoFrame(record);
  }
  // Byte by byte over the first frames, then chunks of random sizes, every other one read into
  // room larger than what fills it (as a read of a pipe does).
  IsoFrameReader reader;
  QList<IsoEnvelope> got;
  qsizetype at = 0;
  for (; at < 200; ++at) got += reader.feed(stream.mid(at, 1));
  // A fixed seed gives the same cuts on each run, so a failure can be repeated.
  QRandomGenerator rng(7);
  while (at < stream.size()) {
    const qsizetype n = std::min<qsizetype>(rng.bounded(1, 70000), stream.size() - at);
    if (rng.bounded(2) == 0) {
      got += reader.feed(stream.mid(at, n));
    } else {
      const qsizetype before = reader.buffered();
      // Asks for 1,000 bytes more than are filled, like a short read; commit(n) must drop the
      // unused tail, or it would be taken for the start of the next frame.
      std::memcpy(reader.room(n + 1000), stream.constData() + at, static_cast<size_t>(n));
      EXPECT_EQ(reader.buffered(), before);  // room is not stream until committed
      got += reader.commit(n);
    }
    at += n;
  }
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.buffered(), 0);
  EXPECT_EQ(got, sent);
}

TEST(IsoFrame, OrderedMapsTravelAsMapsAndOtherKindsAreRefusedAtTheSender) {
  // Inserted as b, a, but received as a plain QVariantMap, so the insertion order does not survive
  // the port. The inner map shows that the conversion reaches nested values.
  OrderedVariantMap ordered;
  ordered.insert("b", 1);
  ordered.insert("a", QVariant::fromValue(OrderedVariantMap{{"x", true}}));
  IsoEnvelope record{"R", 1, {{"m", QVariant::fromValue(ordered)}}};
  IsoFrameReader reader;
  const auto back = reader.feed(encodeIsoFrame(record));
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0].payload.value("m"),
            QVariant(QVariantMap{{"a", QVariantMap{{"x", true}}}, {"b", 1}}));

  EXPECT_THROW(encodeIsoFrame({"R", 1, {{"when", QDateTime::currentDateTime()}}}), IsoFrameError);
  QVariantList deep{1};
  // The explicit QVariant makes the old list a single element of the new one. 33 rounds around the
  // first list give 34 levels, beyond the bound of 32.
  for (int i = 0; i < kMaxNesting + 1; ++i) deep = QVariantList{QVariant(deep)};
  EXPECT_THROW(encodeIsoFrame({"R", 1, {{"deep", deep}}}), IsoFrameError);
}

// A frame around a hand-made body.
QByteArray frameOf(const QByteArray& body) {
  // Gives the body a correct length, so that a failure comes from the body and not from its
  // prefix.
  QByteArray frame(4, '\0');
  qToBigEndian(static_cast<quint32>(body.size()), frame.data());
  return frame + body;
}

// The body of type "T", id 1 and the given bytes as its map.
QByteArray bodyWithMap(const QByteArray& mapBytes) {
  // The text length is in bytes, 2 for the one unit of "T". The caller's bytes begin with the
  // entry count: "00000000 00" is an empty map followed by one stray byte.
  return hex("00000002 0054 0000000000000001") + mapBytes;
}

TEST(IsoFrame, WhatIsNoFrameFailsTheReaderWithoutAllocatingItsDeclaredSize) {
  // The expected error text tells which check refused the bytes, so a case cannot pass by failing
  // for another reason.
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* error;
  };
  // The first two cases carry little or no body: the length alone must fail them, 0x10000001 being
  // one more than 256 MiB. In the later ones a value follows its key as kind, null flag and data;
  // the list case reads one entry, key "l", kind 9, not null, then its count. The overlong string
  // claims 0x7ffffffe bytes, an even number, so it fails for want of bytes and not as an odd
  // length.
  const QList<Case> cases = {
      {"a length beyond the bound", hex("fffffff0 00000000"), "exceeds the bound"},
      {"a bound plus one", hex("10000001"), "exceeds the bound"},
      {"an empty body", frameOf({}), "ends early"},
      {"a map claiming 2^31 entries", frameOf(bodyWithMap(hex("80000000"))), "more elements"},
      {"a list claiming 2^32-1 elements",
       frameOf(bodyWithMap(hex("00000001 00000002 006c 00000009 00 ffffffff"))), "more elements"},
      {"a string longer than the body",
       frameOf(bodyWithMap(hex("00000001 7ffffffe 0041 0000000000000000"))), "ends early"},
      {"bytes longer than the body",
       frameOf(bodyWithMap(hex("00000001 00000002 0062 0000000c 00 7fffffff 00"))), "ends early"},
      {"a string of odd length", frameOf(bodyWithMap(hex("00000001 00000003 004100 000000000000"))),
       "odd length"},
      {"a value kind that does not travel (a date-time)",
       frameOf(bodyWithMap(hex("00000001 00000002 0064 00000010 00 0000000000000000"))), "kind 16"},
      {"a user type by name",
       frameOf(bodyWithMap(hex("00000001 00000002 0075 00000400 00 00000004 51496d67"))),
       "kind 1024"},
      {"trailing bytes", frameOf(bodyWithMap(hex("00000000 00"))), "trailing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IsoFrameReader reader;
    KnockKnockCmd before;
    before.id = 1;
    // The good record and the bad bytes come in one call, so the failure must not discard what
    // that same call had already completed.
    const QList<IsoEnvelope> got = reader.feed(encodeIsoFrame(IsoEnvelope::of(before)) + c.bytes);
    EXPECT_EQ(got.size(), 1) << "the record before the bad frame is kept";
    ASSERT_TRUE(reader.failed());
    EXPECT_THAT(reader.error().toStdString(), ::testing::HasSubstr(c.error));
    EXPECT_EQ(reader.buffered(), 0);
    // Even a valid frame is ignored now: failure is final for this reader.
    EXPECT_TRUE(reader.feed(encodeIsoFrame(IsoEnvelope::of(before))).isEmpty())
        << "nothing after a bad frame";
  }

  // Nesting beyond the bound.
  QByteArray nested = hex("00000001 00000002 006e");
  // 33 lists of one element each, one more than the bound, around an int. The body is otherwise
  // complete, so depth is the one reason to refuse it.
  for (int i = 0; i <= kMaxNesting; ++i) nested += hex("00000009 00 00000001");
  nested += hex("00000002 00 00000001");
  IsoFrameReader reader;
  reader.feed(frameOf(bodyWithMap(nested)));
  EXPECT_THAT(reader.error().toStdString(), ::testing::HasSubstr("too deep"));
}

}  // namespace
}  // namespace tzm
