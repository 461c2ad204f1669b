// Channels and their members: bodies, map forms, sharing, partial updates, and the channel uuid
// kept out of every text form and log line.
#include "tessamir_core/data/channel_data.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QtEndian>
#include <functional>
#include <limits>
#include <map>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/aliasz.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// Pins down how channels and their members are stored, mapped, shared, updated and printed, by
// comparing them with values written out by hand. Most cases start from one golden channel and a
// matching set of hex pieces, one piece for each stored field. A case drops or swaps pieces, joins
// them into a body and reads it back. Bodies with plain secrets can go through a plain registry,
// while a sealed box adds the sealing of the uuid and invite codes and what its adapter keeps
// between writes. Changing a golden value means changing its hex piece, the sealed pieces and the
// literal expectations too.
QString text(const char* s) {
  return QString::fromUtf8(s);
}

// Sets just these three fields and takes the uuid as given instead of generating one, so that
// bodies and text forms can be written out exactly.
std::shared_ptr<SomebodyData> member(qint64 dbid, const char* uuid,
                                     std::optional<QString> alias = std::nullopt) {
  auto s = std::make_shared<SomebodyData>();
  s->dbid = dbid;
  s->uuid = text(uuid);
  s->alias = std::move(alias);
  return s;
}

// A channel with every optional field set, identifiers short enough to write out by hand.
ChannelData goldenChannel() {
  // The default constructor fills in a generated uuid, own member and box names and the current
  // time. Each of these is overwritten below: one left alone would make two calls differ, and
  // several cases compare the result of one call with that of another. `alias` and `lastSeenDate`
  // stay absent, which pieces 3 and 17 of the golden body store as null.
  ChannelData c;
  c.dbid = 7;
  c.uuid = text("u1");
  c.name = text("Ch");
  c.newMsgCount = 2;
  c.others = {member(-1, "m1", text("Al"))};
  c.othersDbIdList = {4};
  c.me = member(-1, "me");
  c.ccc = std::make_shared<CCCData>(CCCData::blank());
  c.relayPoolDbid = 3;
  c.notifyEnable = true;
  c.isAdmin = true;
  c.notifyEnabledUser = false;
  c.shareEnabled = true;
  c.notifyAlias = text("N");
  // The UTC kind is part of the stored value: piece 15 has one more byte for it after the
  // milliseconds. A local time of the same instant would not match.
  c.timestamp = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
  c.tags = text("a,b");
  c.isReadOnly = false;
  c.reactionsBoxCuid = text("r");
  c.attachmentsBoxCuid = text("a");
  c.media = std::make_shared<MediaSettingsData>(2, false, 3);
  c.msgLifecycleDays = 30;
  auto invite = std::make_shared<ChannelShareInviteData>();
  // Must equal the channel's `dbid`, because the sealed form of the invite code opens only for
  // channel 7.
  invite->channelDbid = 7;
  invite->uuid = text("c");
  invite->shareType = ShareType::singlePerson;
  invite->expirationMinutes = 60;
  invite->createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
  c.shareInvites = QList<std::shared_ptr<ChannelShareInviteData>>{invite};
  // The map form leaves this out, so comparing two `toMap()` results never covers it. Cases that
  // care check it separately.
  c.maxSeenClock = 9;
  return c;
}

// The golden channel's body, field by field, so cases can drop or replace single fields.
// clang-format off
std::map<int, std::string> goldenFields() {
  return {
      {0, "00" "01" "0000000000001c40"},                    // dbid 7
      {1, "01" "04" "02000000" "7531"},                     // uuid "u1"
      {2, "02" "04" "02000000" "4368"},                     // name "Ch"
      {3, "03" "00"},                                       // alias null
      {4, "04" "01" "0000000000000040"},                    // newMsgCount 2
      {5, "05" "0a" "01000000"                              // others: one member
          "22" "05" "0001" "000000000000f0bf" "0104" "02000000" "6d31"
          "0204" "02000000" "416c" "0300" "0400"},
      {6, "06" "06" "01000000" "0000000000001040"},         // othersDbIdList [4]
      {7, "07" "22" "05" "0001" "000000000000f0bf"          // me
          "0104" "02000000" "6d65" "0200" "0300" "0400"},
      {8, "08" "27" "0e"                                    // ccc: the blank configuration
          "0001" "0000000000001440" "0101" "000000000000f03f"
          "0204" "04000000" "6175746f" "0301" "000000000000f03f" "0401" "0000000000004940"
          "050301" "0601" "0000000000000000" "0701" "0000000000407f40"
          "0804" "06000000" "6d616e75616c" "0901" "0000000000004040"
          "0a01" "0000000000007040" "0b00" "0c01" "0000000000000000" "0d00"},
      {9, "09" "01" "0000000000000840"},                    // relayPoolDbid 3
      {10, "0a" "03" "01"},                                 // notifyEnable
      {11, "0b" "03" "01"},                                 // isAdmin
      {12, "0c" "03" "00"},                                 // notifyEnabledUser
      {13, "0d" "03" "01"},                                 // shareEnabled
      {14, "0e" "04" "01000000" "4e"},                      // notifyAlias "N"
      {15, "0f" "12" "0000000000408f40" "01"},              // timestamp 1000 ms, UTC
      {16, "10" "04" "03000000" "612c62"},                  // tags "a,b"
      {17, "11" "00"},                                      // lastSeenDate null
      {18, "12" "03" "00"},                                 // isReadOnly
      {19, "13" "04" "01000000" "72"},                      // reactionsBoxCuid "r"
      {20, "14" "04" "01000000" "61"},                      // attachmentsBoxCuid "a"
      {21, "15" "31" "03" "0001" "0000000000000040"         // media (2, false, 3)
           "010300" "0201" "0000000000000840"},
      {22, "16" "01" "0000000000003e40"},                   // msgLifecycleDays 30
      {23, "17" "0a" "01000000"                             // shareInvites: one invite
           "38" "05" "0001" "0000000000001c40" "0104" "01000000" "63"
           "02" "3901" "0301" "0000000000004e40" "04" "12" "0000000000408f40" "01"},
      {24, "18" "01" "0000000000002240"},                   // maxSeenClock 9
  };
}
// clang-format on

test::Bytes channelBody(const std::map<int, std::string>& fields) {
  // Room for two hex digits and the terminator. The count is taken from the map, so a body stays
  // well formed when a case erases or adds pieces: 25 pieces give "19", 27 give "1b".
  char count[3];
  std::snprintf(count, sizeof count, "%02x", static_cast<unsigned>(fields.size()));
  std::string hex = std::string("23") + count;
  // The map key only sets the place in the body; the field number that the reader sees is the
  // first byte of the piece itself. A piece under key 31 can therefore repeat field 2 after all
  // the others.
  for (const auto& [number, piece] : fields) hex += piece;
  return test::hex(hex.c_str());
}

// For bodies that hold the uuid and the invite code in plain form. A bad body throws out of the
// read itself, which the refusal cases rely on.
std::shared_ptr<ChannelData> readChannel(const test::Bytes& bytes) {
  return test::readStored(test::recordRegistry(), bytes).typed<ChannelData>();
}

// Unlike the golden channel it has generated box names, which `fromMap` insists on; the golden "r"
// and "a" would be refused. Each call makes another uuid, so two results are never equal.
ChannelData blankChannel(const QString& name = text("Town square")) {
  return ChannelData::blank({.isAdmin = true,
                             .name = name,
                             .notifyAlias = text("town"),
                             .notifyEnable = true,
                             .notifyEnabledUser = false,
                             .relayPoolDbid = 2,
                             .shareEnabled = true});
}

// ---------------------------------------------------------------------------------------------
// Members

// clang-format off
TEST(SomebodyData, ExampleBodyByteForByte) {
  // Two fields have a value and three are null, yet the count byte is 05: an absent optional is
  // written as a null entry, not left out.
  auto s = member(7, "x1");
  const test::Bytes expected = test::hex(
      "22"
      "05"
      "00" "01" "0000000000001c40"
      "01" "04" "02000000" "7831"
      "0200"
      "0300"
      "0400");
  // Writing and reading are both checked against the bytes written by hand. A plain round trip
  // would not notice a writer and a reader that had changed in the same way.
  EXPECT_EQ(test::storedBytes(test::recordRegistry(), stowbin::Value(s)), expected);
  auto back = test::readStored(test::recordRegistry(), expected).typed<SomebodyData>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toMap(), s->toMap());
}
// clang-format on

TEST(SomebodyData, MapFormAndReadingRules) {
  SomebodyData s = *member(3, "abc", text("Ann"));
  s.alias2 = text("Annie");
  // A `QVariantMap` hands out its keys sorted, so this list is alphabetical and says nothing about
  // the order of the stored fields.
  EXPECT_EQ(s.toMap().keys(), (QStringList{"alias", "alias2", "aliasPhoto", "dbid", "uuid"}));
  EXPECT_EQ(SomebodyData::fromMap(s.toMap()).toMap(), s.toMap());

  test::CapturedZlog log;
  // A member without a uuid does not fail the read and gets no generated id: it takes a fixed text
  // that is easy to spot, and one line is logged.
  const SomebodyData noUuid = SomebodyData::fromMap({});
  EXPECT_EQ(noUuid.dbid, -1);
  EXPECT_EQ(noUuid.uuid, "ERR: check user_data:20 UserData.fromMap()");
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].endsWith("[FTL] getValOrDef: using default, but Key not found: uuid"));
  EXPECT_EQ(SomebodyData::fromMap({{"uuid", 5}}).uuid, SomebodyData::kMissingUuid)
      << "a uuid of the wrong kind never fails the read";

  for (const char* key : {"dbid", "alias", "alias2", "aliasPhoto"}) {
    // Each key gets the kind that it does not take, a string for the number and a number for the
    // strings. The string "7" is not parsed into 7.
    const QVariant wrong = QString::fromLatin1(key) == "dbid" ? QVariant("7") : QVariant(7);
    EXPECT_THROW(SomebodyData::fromMap({{"uuid", "u"}, {key, wrong}}), RecordTypeError) << key;
  }
  // The kind decides, not the value: a double is refused as a member's dbid even when it is whole.
  EXPECT_THROW(SomebodyData::fromMap({{"uuid", "u"}, {"dbid", 1.0}}), RecordTypeError);
}

TEST(SomebodyData, FreshCopiesTextAndSuggestions) {
  const SomebodyData fresh = SomebodyData::blank();
  EXPECT_EQ(fresh.dbid, -1);
  EXPECT_TRUE(Cuid::isGeneratedId(fresh.uuid));
  // Tests presence, not content: an optional that held an empty string would count as set and fail
  // here.
  EXPECT_FALSE(fresh.alias || fresh.alias2 || fresh.aliasPhoto);

  SomebodyData s = *member(3, "abc", text("Ann"));
  s.alias2 = text("A");
  const SomebodyData kept = s.copyWith();
  EXPECT_EQ(kept.toMap(), s.toMap());
  // The second argument replaces `alias2`, not `alias`, as the two checks on the aliases show.
  const SomebodyData changed = s.copyWith(9, text("B"));
  EXPECT_EQ(changed.dbid, 9);
  EXPECT_EQ(changed.alias2, text("B"));
  EXPECT_EQ(changed.alias, text("Ann"));

  // A member's uuid is printed as it is, unlike a channel's, which appears only as its
  // fingerprint.
  EXPECT_EQ(s.toString(), "|Ann  abc  3|");
  EXPECT_EQ(member(-1, "x1")->toString(), "|null  x1  -1|");

  // The alias is drawn at random, so one draw inside the list would prove little; twenty make a
  // stray value more likely to show.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(Aliasz::names1168List().contains(SomebodyData::getRandoAlias()));
  }
}

// ---------------------------------------------------------------------------------------------
// Channel bodies

// clang-format off
// The golden channel's uuid "u1" and invite code "c", sealed under the test data key (32 bytes of
// 'k') with fixed nonces (0..23 and 24..47), built outside this code base with libsodium from the
// sealed form alone: bound to channel 7's "uuid" and to the "uuid" of channel 7's invite.
const std::string kSealedUuidPiece =
    "01" "04" "4f000000"
    "747a6d2d7365616c65643a41544d69674478726152495741414543417751464267634943516f4c44"
    "41304f4478415245684d55465259586f73496f45444e4d486f78316a4e7345785362494b6d3754";
const std::string kSealedCodePiece =
    "0104" "4f000000"
    "747a6d2d7365616c65643a41544d69674478726152495747426b6147787764486838674953496a4a"
    "43556d4a7967704b6973734c53347656444d5a3665434a524a4a61394a68562f664e504b74553d";
const std::string kPlainCodePiece = "0104" "01000000" "63";
// clang-format on

// The golden fields with the uuid and the invite code in the given stored forms.
std::map<int, std::string> fieldsWith(const std::string& uuidPiece, const std::string& codePiece) {
  auto fields = goldenFields();
  fields[1] = uuidPiece;
  // The code lies in the middle of piece 23, between the invite's other fields, so it is replaced
  // in place. The search has to hit: `replace` throws `std::out_of_range` for a position of
  // `npos`.
  fields[23].replace(fields[23].find(kPlainCodePiece), kPlainCodePiece.size(), codePiece);
  return fields;
}

// Gives the string tag, a four-byte little-endian length and the text, all in hex; the caller puts
// the field number in front. Only the two low length bytes are worked out, so the text must stay
// under 65536 bytes. A text of 79 bytes gets the length "4f000000".
std::string stringPiece(const QByteArray& text) {
  char length[9];
  std::snprintf(length, sizeof length, "%02x%02x0000", unsigned(text.size() & 0xff),
                unsigned((text.size() >> 8) & 0xff));
  return "04" + std::string(length) + text.toHex().toStdString();
}

// The sealed texts of a written body, in order.
QList<QByteArray> sealedTexts(const test::Bytes& body) {
  const QByteArray bytes(reinterpret_cast<const char*>(body.data()),
                         static_cast<qsizetype>(body.size()));
  QList<QByteArray> out;
  for (qsizetype at = bytes.indexOf("tzm-sealed:"); at >= 0;
       at = bytes.indexOf("tzm-sealed:", at + 1)) {
    // The length of a stored string is in the four bytes just before its text. Reading them is in
    // bounds, since the body's head, a field number, a string tag and the length put at least
    // eight bytes before any text.
    const quint32 n = qFromLittleEndian<quint32>(bytes.constData() + at - 4);
    out.append(bytes.mid(at, n));
  }
  return out;
}

TEST(ChannelData, GoldenBodyByteForByte) {
  test::SealedRegistry box;
  auto c = std::make_shared<ChannelData>(goldenChannel());

  // A stored body with the sealed golden values reads as the golden channel.
  const test::Bytes golden = channelBody(fieldsWith(kSealedUuidPiece, kSealedCodePiece));
  // Read through the box with the test data key: the hand-made sealed values have to open here,
  // which checks the sealed form independently of this code's own sealer.
  auto back = box.read<ChannelData>(golden);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toMap(), c->toMap());
  EXPECT_FALSE(back->unsealFailed());
  // Checked by itself because the map comparison above does not include the clock.
  EXPECT_EQ(back->maxSeenClock, 9);
  EXPECT_EQ(back->timestamp.timeSpec(), Qt::UTC);
  EXPECT_FALSE(back->lastSeenDate);
  ASSERT_EQ(back->others.size(), 1);
  EXPECT_EQ(back->others[0]->alias, text("Al"));
  ASSERT_TRUE(back->shareInvites);
  EXPECT_EQ((*back->shareInvites)[0]->shareType, ShareType::singlePerson);
  // Both secrets arrived sealed, so the channel must not be noted for a rewrite.
  EXPECT_TRUE(box.sealing->plainOwners(ChannelData::kTypeId).isEmpty());

  // Written: byte for byte but for the two sealed texts, which open where they belong; the invite
  // code is sealed with a fresh nonce at each write (the uuid keeps its sealed form, see below).
  const test::Bytes written = box.stored(*c);
  // Sealing uses a random nonce, so the two texts cannot be known beforehand. They are taken out
  // of the written body and put into the expected one, which leaves every other byte to be
  // compared exactly. The uuid comes first, as field 1 precedes field 23.
  const QList<QByteArray> sealed = sealedTexts(written);
  ASSERT_EQ(sealed.size(), 2);
  EXPECT_EQ(written,
            channelBody(fieldsWith("01" + stringPiece(sealed[0]), "01" + stringPiece(sealed[1]))));
  const SecretSealer& sealer = box.sealing->sealer();
  // A sealed text opens only with the record type, field name and owner it was sealed for. The
  // invite's code is bound to the channel's local id as well, hence "7" in both lines.
  EXPECT_EQ(sealer.open(QString::fromLatin1(sealed[0]), {3, "uuid", "7"}), QByteArray("u1"));
  EXPECT_EQ(sealer.open(QString::fromLatin1(sealed[1]), {24, "uuid", "7"}), QByteArray("c"));
  // The lists differ through their second entry alone, the invite code; the first is the kept form
  // of the uuid.
  EXPECT_NE(sealed, sealedTexts(box.stored(*c)));
  EXPECT_EQ(box.read<ChannelData>(written)->toMap(), c->toMap());
}

// A channel is written at every message: an unchanged uuid keeps the sealed form its last write
// made; another uuid, or the same uuid of another channel, is sealed for itself.
TEST(ChannelData, AWriteSealsTheUuidAgainOnlyWhenItChanged) {
  // One box serves all the writes, since the kept sealed form belongs to its adapter. A box made
  // for each write would have nothing to reuse.
  test::SealedRegistry box;
  const SecretSealer& sealer = box.sealing->sealer();
  ChannelData c = goldenChannel();
  const QByteArray first = sealedTexts(box.stored(c)).value(0);
  // Stands for the arrival of a message: the record has to be written again although its uuid is
  // the same.
  c.maxSeenClock += 1;
  EXPECT_EQ(sealedTexts(box.stored(c)).value(0), first);

  c.uuid = QStringLiteral("u2");
  // `value(0)` gives an empty array when the body has no sealed text. Were nothing sealed at all,
  // this and `first` would both be empty and the next check would fail.
  const QByteArray changed = sealedTexts(box.stored(c)).value(0);
  EXPECT_NE(changed, first);
  EXPECT_EQ(sealer.open(QString::fromLatin1(changed), {3, "uuid", "7"}), QByteArray("u2"));
  EXPECT_EQ(box.read<ChannelData>(box.stored(c))->uuid, QStringLiteral("u2"));

  ChannelData other = goldenChannel();
  // Same uuid, other channel. If the kept form were looked up by uuid alone, channel 8 would be
  // stored with a text bound to "7", which would not open at its next read.
  other.dbid = 8;
  const QByteArray otherSealed = sealedTexts(box.stored(other)).value(0);
  EXPECT_EQ(sealer.open(QString::fromLatin1(otherSealed), {3, "uuid", "8"}), QByteArray("u1"));
}

// What a writer before sealing stored: read as it was, the channel noted for its rewrite, which
// seals both; a plain invite code alone notes the channel too.
TEST(ChannelData, APlainUuidOrInviteCodeIsReadAndSealedAtTheNextWrite) {
  struct Case {
    const char* what;
    std::string uuidPiece;
    std::string codePiece;
  };
  const Case cases[] = {
      {"both plain", goldenFields()[1], kPlainCodePiece},
      {"the code plain", kSealedUuidPiece, kPlainCodePiece},
      {"the uuid plain", goldenFields()[1], kSealedCodePiece},
  };
  for (const Case& k : cases) {
    // A new box for each case, because the notes about plain records gather in its sealing context
    // and would carry over to the next case.
    test::SealedRegistry box;
    auto back = box.read<ChannelData>(channelBody(fieldsWith(k.uuidPiece, k.codePiece)));
    ASSERT_TRUE(back) << k.what;
    EXPECT_EQ(back->toMap(), goldenChannel().toMap()) << k.what;
    // The note names the channel, not the secret: with both values plain there is still a single
    // entry "7", and a plain invite code is noted under its channel.
    EXPECT_EQ(box.sealing->plainOwners(ChannelData::kTypeId), QStringList{"7"}) << k.what;
    const test::Bytes rewritten = box.stored(*back);
    EXPECT_EQ(sealedTexts(rewritten).size(), 2) << k.what;
    // The write clears the note, and the read further down must not bring it back.
    EXPECT_TRUE(box.sealing->plainOwners(ChannelData::kTypeId).isEmpty());
    EXPECT_TRUE(box.sealing->takeCompactionDue(ChannelData::kTypeId));
    EXPECT_FALSE(box.read<ChannelData>(rewritten)->unsealFailed());
    EXPECT_TRUE(box.sealing->plainOwners(ChannelData::kTypeId).isEmpty());
  }
}

// A uuid that does not open (another data key, altered, moved to another channel) fails that
// channel only, visibly: no uuid (never a fresh one), and it is never written back.
TEST(ChannelData, ASealedUuidThatDoesNotOpenFailsThatChannelOnly) {
  test::SealedRegistry box;
  // Seals with another data key, so its bodies are sound but do not open in `box`.
  test::SealedRegistry other(test::testSealer('o'));
  const test::Bytes golden = channelBody(fieldsWith(kSealedUuidPiece, kSealedCodePiece));
  test::Bytes altered = golden;
  // The uuid's text starts at byte 18: two bytes of head, ten for field 0, then field number,
  // string tag and four length bytes. Byte 70 is thus well inside its 79 characters. Swapping
  // between 'A' and 'B' makes sure the byte really changes while the text stays printable.
  altered[70] = altered[70] == 'A' ? 'B' : 'A';  // in the uuid's sealed text
  test::Bytes moved = golden;
  // Guards the offset used next: after two bytes of head, field number and number tag, the dbid's
  // double takes bytes 4 to 11, so byte 10 is its second highest. If the layout shifted, the case
  // would alter something else without notice.
  ASSERT_EQ(moved[10], 0x1c);
  // Only the owner changes; the sealed text is intact. It must fail all the same, or a uuid could
  // be carried over to another channel's record.
  moved[10] = 0x20;  // dbid 7.0 -> 8.0
  const test::Bytes foreign = other.stored(goldenChannel());

  test::CapturedZlog log;
  for (const test::Bytes& bytes : {altered, moved, foreign}) {
    auto c = box.read<ChannelData>(bytes);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->unsealFailed());
    EXPECT_TRUE(c->uuid.isEmpty());
    // The rest of the record is still read, so the channel can be shown by its name although its
    // keys are out of reach.
    EXPECT_EQ(c->name, text("Ch"));
    // Writing it would replace the sealed uuid with an empty one, and with the right data key the
    // old one could still be opened.
    EXPECT_THROW(box.stored(*c), SealError);
    // The failed mark travels with a copy. Without it, a copy under a new local id would be stored
    // as a channel with an empty uuid.
    EXPECT_THROW(box.stored(c->copyWith(9)), SealError);
  }
  // The space after the type name keeps the count to lines about the channel itself and leaves out
  // those about records whose type name is longer.
  const QStringList lines = log.lines().filter("[SEAL] ERR: ChannelData ");
  ASSERT_EQ(lines.size(), 3);
  for (const QString& line : lines) EXPECT_TRUE(line.contains("the sealed uuid does not open"));

  // Cut anywhere, a sealed body fails the read with an error, never a channel.
  for (std::size_t cut = 1; cut < golden.size(); cut += 7) {
    EXPECT_ANY_THROW(box.read<ChannelData>(test::Bytes(golden.begin(), golden.begin() + cut)))
        << cut;
  }
}

TEST(ChannelData, OptionalBodyFieldsTakeTheirDefaultsOrFreshValues) {
  auto fields = goldenFields();
  // Erases 16 of the 25 fields. The nine that stay are the ones whose absence fails the read in
  // `BadBodiesFailTheRead`, so the two lists have to change together.
  for (int n : {1, 3, 7, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}) fields.erase(n);
  // Taken before the read: a body without a timestamp gets the current time, which cannot be
  // earlier than this.
  const QDateTime before = QDateTime::currentDateTime();
  auto c = readChannel(channelBody(fields));
  ASSERT_TRUE(c);
  EXPECT_TRUE(Cuid::isGeneratedId(c->uuid));
  EXPECT_TRUE(c->me && Cuid::isGeneratedId(c->me->uuid));
  EXPECT_EQ(c->me->dbid, -1);
  EXPECT_FALSE(c->isAdmin);
  EXPECT_TRUE(c->shareEnabled);
  EXPECT_FALSE(c->isReadOnly);
  EXPECT_EQ(c->maxSeenClock, 0);
  EXPECT_GE(c->timestamp, before);
  ASSERT_TRUE(c->reactionsBoxCuid && c->attachmentsBoxCuid);
  EXPECT_TRUE(Cuid::isGeneratedId(*c->reactionsBoxCuid));
  EXPECT_TRUE(Cuid::isGeneratedId(*c->attachmentsBoxCuid));
  // The two names must be drawn separately, because box names become file names and equal ones
  // would make both boxes use the same file.
  EXPECT_NE(*c->reactionsBoxCuid, *c->attachmentsBoxCuid);
  EXPECT_FALSE(c->alias || c->notifyAlias || c->tags || c->lastSeenDate || c->media ||
               c->msgLifecycleDays || c->shareInvites);

  // A null entry is read like an absent one.
  auto nulls = goldenFields();
  // A field number followed by the null tag. The entry still counts, so the body keeps its 25
  // fields.
  nulls[1] = "0100";
  nulls[13] = "0d00";
  nulls[19] = "1300";
  auto n = readChannel(channelBody(nulls));
  EXPECT_TRUE(Cuid::isGeneratedId(n->uuid));
  EXPECT_TRUE(n->shareEnabled);
  EXPECT_TRUE(Cuid::isGeneratedId(*n->reactionsBoxCuid));
}

// clang-format off
TEST(ChannelData, BadBodiesFailTheRead) {
  // The fields without a default. A channel read without one of them would look whole but have an
  // invented id, name or cipher configuration, so the read fails instead.
  for (int n : {0, 2, 4, 5, 6, 8, 9, 10, 12}) {
    auto fields = goldenFields();
    fields.erase(n);
    EXPECT_THROW(readChannel(channelBody(fields)), RecordTypeError) << "without field " << n;
  }
  struct Case {
    int field;
    std::string piece;
    const char* what;
  };
  // Each piece decodes as a value by itself; what is wrong is its kind or its range. The failure
  // must therefore come from the channel's own reading rules, as a `RecordTypeError`, and not from
  // the decoder. A NaN or an enormous double has the right tag but no integer to stand for it.
  const std::vector<Case> cases = {
      {2, "0200", "name null"},
      {0, "00" "02" "000000000000f87f", "dbid NaN"},
      {4, "04" "02" "9c7500883ce4377e", "newMsgCount far beyond 64 bits"},
      {10, "0a" "04" "01000000" "31", "notifyEnable as a string"},
      {5, "05" "0a" "01000000" "01" "0000000000000000", "a member that is a number"},
      {8, "08" "22" "05" "0001" "000000000000f0bf" "0104" "01000000" "78" "0200" "0300" "0400",
       "ccc that is a member"},
  };
  for (const auto& c : cases) {
    auto fields = goldenFields();
    fields[c.field] = c.piece;
    EXPECT_THROW(readChannel(channelBody(fields)), RecordTypeError) << c.what;
  }

  const test::Bytes full = channelBody(goldenFields());
  // The cuts fall after the type byte, after the count, in the middle and one byte before the end.
  // Which error is thrown depends on where the bytes run out, so any will do.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, full.size() / 2, full.size() - 1}) {
    const test::Bytes truncated(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_ANY_THROW(readChannel(truncated)) << "cut at " << cut;
  }
  try {
    // The head alone announces 0x19, that is 25, fields, and none follows.
    readChannel(test::hex("2319"));
    FAIL();
  } catch (const stowbin::RangeError& e) {
    EXPECT_STREQ(e.what(), "Not enough bytes available.");
  }

  // An unknown field number is read and ignored; a repeated one keeps the later value.
  auto extra = goldenFields();
  extra[30] = "1e" "04" "01000000" "7a";
  // The key 31 places this piece after the first name, so the reader meets "Ch" and then "Z".
  // Under key 2 it would replace the first one and no repeat would be tested.
  extra[31] = "02" "04" "01000000" "5a";  // field 2 again, as "Z"
  auto c = readChannel(channelBody(extra));
  EXPECT_EQ(c->name, "Z");
}
// clang-format on

// ---------------------------------------------------------------------------------------------
// Map form

TEST(ChannelData, MapRoundTripKeepsEveryFieldButTheClock) {
  // Starts from `blankChannel` because `fromMap` takes only generated box names, which the golden
  // channel does not have.
  ChannelData c = blankChannel();
  c.dbid = 5;
  c.alias = text("sq");
  c.newMsgCount = 3;
  c.others = {member(-1, "m1", text("Al")), member(4, "m2")};
  c.othersDbIdList = {8, 9};
  c.tags = text("work,fun");
  c.lastSeenDate = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::LocalTime);
  c.isReadOnly = true;
  c.media = std::make_shared<MediaSettingsData>(1, false, 2);
  c.msgLifecycleDays = 7;
  c.shareInvites = goldenChannel().shareInvites;
  c.maxSeenClock = 77;

  const QVariantMap m = c.toMap();
  // The 25 stored fields less the clock.
  EXPECT_EQ(m.size(), 24);
  EXPECT_FALSE(m.contains("maxSeenClock"));
  // `mapKeyOrder()` is the order of a share package's text, while `keys()` comes out sorted.
  // Sorting the first leaves just the set of names to compare.
  QStringList order = ChannelData::mapKeyOrder();
  order.sort();
  EXPECT_EQ(m.keys(), order);
  EXPECT_EQ(m.value("timestamp").toLongLong(), c.timestamp.toMSecsSinceEpoch());
  // The share type goes into the map as a number, here 1 for `singlePerson`.
  EXPECT_EQ(m.value("shareInvites").toList()[0].toMap().value("shareType").toLongLong(), 1);

  const ChannelData back = ChannelData::fromMap(m);
  EXPECT_EQ(back.toMap(), m);
  EXPECT_EQ(back.maxSeenClock, 0);
  // Compares pointers, not contents. Reading a map makes new inner records, so a change made
  // through one channel does not reach the other, unlike with `copyWith`.
  EXPECT_NE(back.ccc, c.ccc);
  EXPECT_NE(back.me, c.me);
  EXPECT_NE(back.media, c.media);
  EXPECT_EQ(back.lastSeenDate->toMSecsSinceEpoch(), 1'700'000'000'123);
}

TEST(ChannelData, FromMapDefaults) {
  const ChannelData c = ChannelData::fromMap({{"name", "Only a name"}});
  // A map without a timestamp gets this fixed date, whereas a stored body without one gets the
  // current time.
  EXPECT_EQ(c.timestamp, QDateTime(QDate(2025, 12, 5), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(c.me->dbid, -1);
  EXPECT_TRUE(Cuid::isGeneratedId(c.me->uuid));
  EXPECT_EQ(c.ccc->combo, 0) << "an absent ccc is read from an empty map, not blank";
  EXPECT_EQ(c.ccc->iterrations, 0);
  EXPECT_TRUE(Cuid::isGeneratedId(c.uuid));
  EXPECT_TRUE(Cuid::isGeneratedId(*c.reactionsBoxCuid));
  EXPECT_EQ(c.dbid, -1);
  EXPECT_EQ(c.relayPoolDbid, -1);
  EXPECT_TRUE(c.shareEnabled);
  EXPECT_TRUE(c.others.isEmpty() && c.othersDbIdList.isEmpty());
  EXPECT_FALSE(c.media || c.shareInvites || c.lastSeenDate || c.msgLifecycleDays);

  // Media settings that are not a map are read as none instead of failing, which sets this key
  // apart from the others. A wrong value inside a media map does throw, as the update cases show.
  EXPECT_FALSE(ChannelData::fromMap({{"name", "x"}, {"media", "fast"}}).media);
  // Null counts as absent: the own member is made anew and the list of others does not fail,
  // although a string in its place would.
  EXPECT_FALSE(ChannelData::fromMap({{"name", "x"}, {"me", QVariant()}, {"others", QVariant()}})
                   .me->uuid.isEmpty());

  // Invites inside a channel map are read leniently.
  const ChannelData i =
      ChannelData::fromMap({{"name", "x"}, {"shareInvites", QVariantList{QVariantMap{}}}});
  ASSERT_TRUE(i.shareInvites && i.shareInvites->size() == 1);
  const auto& invite = *(*i.shareInvites)[0];
  EXPECT_EQ(invite.channelDbid, -1);
  EXPECT_EQ(invite.uuid, "");
  EXPECT_EQ(invite.shareType, ShareType::dummy);
  EXPECT_EQ(invite.expirationMinutes, 0);
  // An invite without a creation time gets 0, not the present moment, so a missing time cannot
  // pass for a new invite.
  EXPECT_EQ(invite.createdAt.toMSecsSinceEpoch(), 0);
}

TEST(ChannelData, FromMapRefusesBadValuesWithALoggedError) {
  // The bad names below are derived from this valid id, in upper case or with one letter more, to
  // show that the whole form is checked and not just its start.
  const QString good = Cuid::generate();
  struct Case {
    const char* key;
    QVariant value;
  };
  const std::vector<Case> cases = {
      {"name", QVariant()},
      {"name", 5},
      {"uuid", 5},
      {"newMsgCount", "3"},
      {"newMsgCount", std::numeric_limits<double>::quiet_NaN()},
      {"dbid", 1e300},
      {"others", "x"},
      {"others", QVariantList{5}},
      {"othersDbIdList", QVariantList{1, "2"}},
      {"othersDbIdList", 3},
      {"ccc", "x"},
      {"ccc", QVariantMap{{"combo", "5"}}},
      {"me", 5},
      {"isAdmin", "true"},
      {"timestamp", "yesterday"},
      {"lastSeenDate", 1.5},
      {"msgLifecycleDays", "7"},
      {"shareInvites", "x"},
      {"shareInvites", QVariantList{QVariantMap{{"shareType", 3}}}},
      {"shareInvites", QVariantList{QVariantMap{{"shareType", -1}}}},
      {"shareInvites", QVariantList{QVariantMap{{"uuid", 5}}}},
      // Date-times a box could not read back.
      {"timestamp", QVariant::fromValue(qint64{8'640'000'000'000'001})},
      {"lastSeenDate", QVariant::fromValue(qint64{-9'000'000'000'000'000})},
      {"shareInvites", QVariantList{QVariantMap{
                           {"createdAt", QVariant::fromValue(qint64{9'000'000'000'000'000})}}}},
      // Box names become file names: only generated ids are taken.
      {"reactionsBoxCuid", "../../tzm_32"},
      {"reactionsBoxCuid", "tzm_32"},
      {"reactionsBoxCuid", good.toUpper()},
      {"attachmentsBoxCuid", good + "x"},
      {"attachmentsBoxCuid", "c/../../../../etc/passwd"},
      {"attachmentsBoxCuid", 5},
  };
  for (const auto& c : cases) {
    // Captures afresh for each case, so the count of one proves that this failure was logged
    // exactly once.
    test::CapturedZlog log;
    // The uuid is a recognizable text so that the last check of the loop can show that the error
    // line does not quote it.
    QVariantMap m{{"name", "ok"}, {"uuid", "secret-channel-uuid"}};
    // `insert` replaces an existing key, so the cases about `name` and `uuid` overwrite the good
    // value.
    m.insert(text(c.key), c.value);
    EXPECT_ANY_THROW(ChannelData::fromMap(m)) << c.key << " " << c.value.toString().toStdString();
    ASSERT_EQ(log.lines().size(), 1) << c.key;
    EXPECT_TRUE(log.lines()[0].startsWith("[ERROR] "));
    EXPECT_TRUE(log.lines()[0].contains(": ChannelData.fromMap() failed to parse: ")) << c.key;
    EXPECT_FALSE(log.lines()[0].contains("secret-channel-uuid"));
  }
  // The counterpart to the refusals: a generated id is kept as given. Only `fromSharedMap`
  // replaces valid names as well.
  EXPECT_EQ(*ChannelData::fromMap({{"name", "ok"}, {"reactionsBoxCuid", good}}).reactionsBoxCuid,
            good);
}

// A channel is written at every message and its date-times are converted only when they change:
// each write stores the instant and kind the fields hold then. In Berlin the two 02:30 of
// 25 October 2026 have the same wall time but not the same instant.
// The cipher settings and the own member are shared objects that later writes take as kept
// bytes: a change made in place, or a new object, must still reach the box.
TEST(ChannelData, CipherSettingsAndOwnMemberChangedInPlaceAreWritten) {
  // All steps share one box, because the bytes kept from the previous write are what could go
  // stale. A box for each step would pass whatever the adapter did.
  test::SealedRegistry box;
  ChannelData c = goldenChannel();
  // The steps build on each other: each changes the channel as the one before left it. They change
  // records in place as well as swapping them, since a check of the pointer alone would miss the
  // former, and they go from an absent list to an empty one, which are different values to store.
  const struct {
    const char* label;
    std::function<void()> change;
  } steps[] = {
      {"first write", [] {}},
      {"only the clock", [] {}},
      {"combo in place", [&] { c.ccc->combo = 7; }},
      {"execution mode in place", [&] { c.ccc->executionMode = QStringLiteral("pool"); }},
      {"group id from absent to empty", [&] { c.ccc->groupId = QList<qint64>(); }},
      {"group id filled", [&] { c.ccc->groupId = QList<qint64>{1, 2}; }},
      {"creation time in place", [&] { c.ccc->createdAt = 1234; }},
      {"creator device, the last field", [&] { c.ccc->creatorDeviceId = QList<qint64>{9}; }},
      {"new cipher settings", [&] { c.ccc = std::make_shared<CCCData>(CCCData::blank()); }},
      {"own alias in place", [&] { c.me->alias = QStringLiteral("me too"); }},
      {"own uuid in place", [&] { c.me->uuid = QStringLiteral("me2"); }},
      {"own dbid in place", [&] { c.me->dbid = 12; }},
      {"new own member", [&] { c.me = member(-1, "me3"); }},
      {"no own member", [&] { c.me = nullptr; }},
      {"own member back", [&] { c.me = member(-1, "me4", text("x")); }},
  };
  for (const auto& step : steps) {
    step.change();
    c.maxSeenClock += 1;
    // Reading back what was just written is what exposes a stale part: the body would still
    // decode, only with the settings of an earlier step.
    const auto back = box.read<ChannelData>(box.stored(c));
    ASSERT_TRUE(back) << step.label;
    EXPECT_EQ(back->ccc->toMap(), c.ccc->toMap()) << step.label;
    // A body without its own member reads a fresh one.
    if (c.me) EXPECT_EQ(back->me->toMap(), c.me->toMap()) << step.label;
    EXPECT_EQ(back->maxSeenClock, c.maxSeenClock) << step.label;
  }
}

TEST(ChannelData, AWriteStoresTheDateTimesTheChannelHoldsThen) {
  // The date-times made below are in local time, so the repeated hour exists only while this zone
  // is set.
  const test::LocalZone zone("Europe/Berlin");
  const QDateTime summer = QDateTime::fromMSecsSinceEpoch(1792888200000);
  const QDateTime winter = QDateTime::fromMSecsSinceEpoch(1792891800000);
  // The case depends on this: the instants are one hour, 3,600,000 ms, apart but show the same
  // clock time. In a zone without that change the times would differ and the rows would prove
  // less.
  ASSERT_EQ(summer.time(), winter.time());
  const QDateTime later = summer.addDays(40);
  // The order of the rows matters. They move from summer to winter time at one wall time, from
  // local to UTC at one instant, and from absent to present and back. A memo that compared only
  // the wall time, or only the instant, would store the value of the row before.
  const struct {
    QDateTime timestamp;
    std::optional<QDateTime> lastSeen;
  } writes[] = {
      {summer, std::nullopt},      {summer, summer},
      {winter, summer},            {winter, winter},
      {winter.toUTC(), winter},    {winter, std::nullopt},
      {later, later},              {later, later.toUTC()},
  };
  test::SealedRegistry box;
  ChannelData c = goldenChannel();
  for (const auto& w : writes) {
    SCOPED_TRACE(w.timestamp.toString(Qt::ISODateWithMs).toStdString());
    c.timestamp = w.timestamp;
    c.lastSeenDate = w.lastSeen;
    c.maxSeenClock += 1;
    const auto back = box.read<ChannelData>(box.stored(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timestamp.toMSecsSinceEpoch(), w.timestamp.toMSecsSinceEpoch());
    // The instant alone would not show a lost UTC mark, so the kind is compared as well.
    EXPECT_EQ(back->timestamp.timeSpec(), w.timestamp.timeSpec());
    EXPECT_EQ(back->timestamp.toString(Qt::ISODate), w.timestamp.toString(Qt::ISODate));
    // Stops the case here if they disagree, because the values are dereferenced below.
    ASSERT_EQ(back->lastSeenDate.has_value(), w.lastSeen.has_value());
    if (w.lastSeen) {
      EXPECT_EQ(back->lastSeenDate->toMSecsSinceEpoch(), w.lastSeen->toMSecsSinceEpoch());
      EXPECT_EQ(back->lastSeenDate->timeSpec(), w.lastSeen->timeSpec());
    }
  }
}

TEST(ChannelData, DateTimesStayWithinWhatABoxCanHold) {
  // This is 100,000,000 days of 86,400,000 ms on either side of 1970. The limit itself is allowed;
  // the refused maps above include a timestamp one millisecond beyond it.
  const qint64 widest = 8'640'000'000'000'000;
  auto c = std::make_shared<ChannelData>(
      ChannelData::fromMap({{"name", "x"},
                            {"timestamp", QVariant::fromValue(widest)},
                            {"lastSeenDate", QVariant::fromValue(-widest)}}));
  auto back = test::readStored(test::recordRegistry(),
                               test::storedBytes(test::recordRegistry(), stowbin::Value(c)))
                  .typed<ChannelData>();
  EXPECT_EQ(back->timestamp.toMSecsSinceEpoch(), widest);
  EXPECT_EQ(back->lastSeenDate->toMSecsSinceEpoch(), -widest);

  // Never written where the read would fail (or the engine's microseconds overflow).
  c->lastSeenDate = QDateTime::fromMSecsSinceEpoch(widest + 1);
  // The field was set directly, past the check in `fromMap`, so the write has to check the range
  // itself. Otherwise the box would hold a record that can no longer be read.
  EXPECT_THROW(test::storedBytes(test::recordRegistry(), stowbin::Value(c)), RecordTypeError);
  // About 9.2e16 ms. A thousand times that, in microseconds, no longer fits into 64 bits, so the
  // range has to be checked before the conversion.
  c->lastSeenDate = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max() / 100);
  EXPECT_THROW(test::storedBytes(test::recordRegistry(), stowbin::Value(c)), RecordTypeError);

  ChannelData u = goldenChannel();
  EXPECT_THROW(u.updateFromMap({{"lastSeenDate", QVariant::fromValue(widest + 1)}}),
               RecordTypeError);
  // The range is checked before the assignment, so the field keeps its earlier state, here none.
  EXPECT_FALSE(u.lastSeenDate);
}

// A share package's channel arrives as JSON written by another device.
TEST(ChannelData, SharedMapsGetBoxNamesOfThisInstallation) {
  const ChannelData sent = ChannelData::sanitize(blankChannel());
  // Goes through JSON text because that is how a package travels: what arrives is rebuilt from the
  // text and shares no object with the sender.
  const QByteArray json = QJsonDocument::fromVariant(sent.toMap()).toJson(QJsonDocument::Compact);
  const QVariantMap arrived = QJsonDocument::fromJson(json).toVariant().toMap();

  const ChannelData joined = ChannelData::fromSharedMap(arrived);
  EXPECT_EQ(joined.uuid, sent.uuid);
  EXPECT_EQ(joined.name, sent.name);
  // The own member that the sender made for the copy becomes the own member of the channel that
  // joins. Only the box names are made anew on arrival.
  EXPECT_EQ(joined.me->uuid, sent.me->uuid);
  // Compared by content, since the settings were rebuilt from the text and are another object.
  EXPECT_TRUE(joined.ccc->equals(*sent.ccc));
  EXPECT_FALSE(joined.lastSeenDate || joined.tags || joined.shareInvites);
  ASSERT_TRUE(joined.reactionsBoxCuid && joined.attachmentsBoxCuid);
  EXPECT_TRUE(Cuid::isGeneratedId(*joined.reactionsBoxCuid));
  EXPECT_TRUE(Cuid::isGeneratedId(*joined.attachmentsBoxCuid));
  EXPECT_NE(joined.reactionsBoxCuid, sent.reactionsBoxCuid);
  EXPECT_NE(joined.attachmentsBoxCuid, sent.attachmentsBoxCuid);

  // The name would be replaced anyway, but the map first has to pass the rules of `fromMap`, so a
  // malformed one fails the whole package.
  QVariantMap hostile = arrived;
  hostile.insert("attachmentsBoxCuid", "../../../home/user/.bashrc");
  test::CapturedZlog log;
  EXPECT_THROW(ChannelData::fromSharedMap(hostile), RecordTypeError);
  EXPECT_EQ(log.lines().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Making, sharing and copying

TEST(ChannelData, BlankCutsTheNotificationAliasOnly) {
  const QString forty(40, QLatin1Char('n'));
  const ChannelData c = ChannelData::blank({.isAdmin = false,
                                            .name = forty,
                                            .notifyAlias = forty,
                                            .notifyEnable = false,
                                            .notifyEnabledUser = true,
                                            .relayPoolDbid = 4,
                                            .shareEnabled = false,
                                            .tags = text("t")});
  // The same 40 letters go in as name and as alias, so the two checks show that only the alias is
  // cut.
  EXPECT_EQ(c.notifyAlias, forty.left(32));
  EXPECT_EQ(c.name, forty);
  EXPECT_EQ(c.dbid, -1);
  EXPECT_EQ(c.relayPoolDbid, 4);
  EXPECT_FALSE(c.shareEnabled);
  EXPECT_TRUE(c.notifyEnabledUser);
  EXPECT_EQ(c.tags, text("t"));
  EXPECT_EQ(c.ccc->combo, 5);
  EXPECT_EQ(c.ccc->iterrations, 1);
  EXPECT_TRUE(Cuid::isGeneratedId(c.uuid));
  EXPECT_FALSE(c.alias || c.lastSeenDate || c.media || c.msgLifecycleDays || c.shareInvites);
  EXPECT_EQ(c.maxSeenClock, 0);

  const ChannelData none = ChannelData::blank({.name = text("x"), .notifyAlias = std::nullopt});
  EXPECT_FALSE(none.notifyAlias);
  // A given uuid is taken as it is, without a check that it has the form of a generated id. Box
  // names are held to a stricter rule.
  EXPECT_EQ(ChannelData::blank({.name = text("x"), .uuid = text("given")}).uuid, "given");
  EXPECT_NE(blankChannel().uuid, blankChannel().uuid);

  // 31 letters and an emoji (two code units): the cut keeps the emoji out rather than halve it.
  const QString emoji = QString(31, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80");
  EXPECT_EQ(ChannelData::blank({.name = text("x"), .notifyAlias = emoji}).notifyAlias,
            QString(31, QLatin1Char('a')));
}

TEST(ChannelData, SanitizeKeepsOnlyWhatAnInviteeNeeds) {
  // The fields below are set away from their defaults on purpose: a value that was already the
  // default could not show whether it had been dropped or carried over.
  ChannelData src = goldenChannel();
  src.uuid = Cuid::generate();
  // One letter over the limit. The copy's alias is cut from this name, 33 letters to 32, and not
  // taken from the source's own alias "N".
  src.name = QString(33, QLatin1Char('s'));
  src.dbid = 8;
  src.relayPoolDbid = 5;
  src.isReadOnly = true;
  src.alias = text("mine");
  src.lastSeenDate = QDateTime::currentDateTime();
  src.notifyEnable = true;
  src.notifyEnabledUser = false;
  src.shareEnabled = false;
  const QDateTime before = QDateTime::currentDateTime();

  const ChannelData s = ChannelData::sanitize(src);
  EXPECT_EQ(s.uuid, src.uuid);
  EXPECT_EQ(s.name, src.name);
  // Compares pointers: the copy holds the very same cipher and media objects, so changing them in
  // place through one channel changes the other.
  EXPECT_EQ(s.ccc, src.ccc);
  EXPECT_EQ(s.media, src.media);
  EXPECT_EQ(s.notifyAlias, QString(32, QLatin1Char('s')));
  EXPECT_TRUE(s.notifyEnable);
  // The source has `notifyEnable` on and `notifyEnabledUser` off, so a plain copy of the second
  // flag would give false here.
  EXPECT_TRUE(s.notifyEnabledUser) << "follows the source's notifyEnable";
  EXPECT_FALSE(s.shareEnabled);
  EXPECT_EQ(s.dbid, -1);
  EXPECT_EQ(s.relayPoolDbid, -1);
  // Both flags are set in the source. They describe this device's standing in the channel, and the
  // invitee must not inherit it.
  EXPECT_FALSE(s.isAdmin || s.isReadOnly);
  EXPECT_EQ(s.newMsgCount, 0);
  EXPECT_TRUE(s.others.isEmpty() && s.othersDbIdList.isEmpty());
  EXPECT_NE(s.me->uuid, src.me->uuid);
  EXPECT_TRUE(Cuid::isGeneratedId(s.me->uuid));
  EXPECT_GE(s.timestamp, before);
  EXPECT_FALSE(s.tags || s.alias || s.lastSeenDate || s.msgLifecycleDays || s.shareInvites);
  EXPECT_TRUE(Cuid::isGeneratedId(*s.reactionsBoxCuid));
  EXPECT_NE(s.reactionsBoxCuid, src.reactionsBoxCuid);
  EXPECT_NE(s.attachmentsBoxCuid, src.attachmentsBoxCuid);
  EXPECT_EQ(s.maxSeenClock, 0);
}

TEST(ChannelData, CopiesLookupsAndNotificationAlias) {
  const ChannelData c = goldenChannel();
  const ChannelData same = c.copyWith();
  EXPECT_EQ(same.toMap(), c.toMap());
  EXPECT_EQ(same.maxSeenClock, 9);
  EXPECT_EQ(same.ccc, c.ccc) << "shallow";

  // Only the given id changes; the clock, which the map comparison leaves out, is checked apart.
  const ChannelData moved = c.copyWith(5);
  QVariantMap expected = c.toMap();
  expected.insert("dbid", qint64{5});
  EXPECT_EQ(moved.toMap(), expected);
  EXPECT_EQ(moved.maxSeenClock, 9);
  EXPECT_EQ(c.copyWith(std::nullopt, 11).relayPoolDbid, 11);

  EXPECT_EQ(c.getSomebodyByUuid("m1"), c.others[0]);
  // The uuid does exist in the channel, but as the own member: the lookup goes through the inline
  // `others` alone.
  EXPECT_EQ(c.getSomebodyByUuid(c.me->uuid), nullptr);
  EXPECT_EQ(c.getSomebodyByUuid("nobody"), nullptr);

  ChannelData n = goldenChannel();
  n.name = QString(40, QLatin1Char('q'));
  n.notifyEnable = false;
  EXPECT_FALSE(n.adminNotifyAlias());
  n.notifyEnable = true;
  // Derived from the 40-letter name and not from the stored `notifyAlias`, which is "N" in this
  // channel.
  EXPECT_EQ(n.adminNotifyAlias(), QString(32, QLatin1Char('q')));
}

// ---------------------------------------------------------------------------------------------
// Partial updates

TEST(ChannelData, UpdateFromMapAppliesWhatTheUiMayChange) {
  // `expect` makes the same change by hand on a second golden channel. Comparing the complete maps
  // then shows both that the key was applied and that no other field moved.
  struct Case {
    QVariantMap update;
    std::function<void(ChannelData&)> expect;  // applied to the original to get the result
  };
  const std::vector<Case> cases = {
      {{{"name", "New"}}, [](ChannelData& c) { c.name = "New"; }},
      {{{"alias", QVariant()}}, [](ChannelData& c) { c.alias.reset(); }},
      {{{"alias", "al"}}, [](ChannelData& c) { c.alias = "al"; }},
      {{{"newMsgCount", 0}}, [](ChannelData& c) { c.newMsgCount = 0; }},
      {{{"othersDbIdList", QVariantList{1, 2}}},
       [](ChannelData& c) {
         c.othersDbIdList = {1, 2};
       }},
      {{{"notifyEnable", false}, {"notifyEnabledUser", true}},
       [](ChannelData& c) {
         c.notifyEnable = false;
         c.notifyEnabledUser = true;
       }},
      {{{"notifyAlias", QVariant()}}, [](ChannelData& c) { c.notifyAlias.reset(); }},
      {{{"isAdmin", false}, {"isReadOnly", true}, {"shareEnabled", false}},
       [](ChannelData& c) {
         c.isAdmin = false;
         c.isReadOnly = true;
         c.shareEnabled = false;
       }},
      {{{"tags", "x,y"}}, [](ChannelData& c) { c.tags = "x,y"; }},
      {{{"media", QVariant()}}, [](ChannelData& c) { c.media = nullptr; }},
      {{{"media", "fast"}}, [](ChannelData& c) { c.media = nullptr; }},
      {{{"media", QVariantMap{{"imageResizeOption", 4}}}},
       [](ChannelData& c) { c.media = std::make_shared<MediaSettingsData>(0, true, 4); }},
      {{{"lastSeenDate", 5000}},
       [](ChannelData& c) { c.lastSeenDate = QDateTime::fromMSecsSinceEpoch(5000); }},
      {{{"msgLifecycleDays", QVariant()}}, [](ChannelData& c) { c.msgLifecycleDays.reset(); }},
      {{{"me", QVariantMap{{"uuid", "new-me"}, {"alias", "Me"}}}},
       [](ChannelData& c) { c.me = std::make_shared<SomebodyData>(*member(-1, "new-me", "Me")); }},
      // Not taken from the UI, silently.
      {{{"dbid", 9},
        {"uuid", "other"},
        {"others", QVariantList{}},
        {"relayPoolDbid", 1},
        {"timestamp", 1},
        {"reactionsBoxCuid", "../x"},
        {"attachmentsBoxCuid", Cuid::generate()},
        {"shareInvites", QVariantList{}},
        {"maxSeenClock", 100},
        {"somethingElse", 1}},
       [](ChannelData&) {}},
  };
  for (const auto& c : cases) {
    // Made for each case, so the check for no lines also covers the ignored keys: they must leave
    // no trace in the log.
    test::CapturedZlog log;
    ChannelData actual = goldenChannel();
    actual.updateFromMap(c.update);
    ChannelData expected = goldenChannel();
    c.expect(expected);
    EXPECT_EQ(actual.toMap(), expected.toMap())
        << QJsonDocument::fromVariant(c.update).toJson().toStdString();
    // One update tries to set the clock to 100. The map comparison could not notice that, because
    // the clock is not in the map form.
    EXPECT_EQ(actual.maxSeenClock, 9);
    EXPECT_TRUE(log.lines().isEmpty());
  }

  ChannelData c = goldenChannel();
  // Null does not clear the own member or keep the old one: a new one with a generated uuid takes
  // its place, so `me` stays usable.
  c.updateFromMap({{"me", QVariant()}});
  EXPECT_TRUE(Cuid::isGeneratedId(c.me->uuid));
  EXPECT_NE(c.me->uuid, "me");
}

TEST(ChannelData, UpdateFromMapIgnoresCccWithAWarningThatHidesTheUuid) {
  test::CapturedZlog log;
  ChannelData c = goldenChannel();
  // A generated uuid replaces "u1", which is short enough to turn up in a log line by chance and
  // spoil the last check.
  c.uuid = Cuid::generate();
  const QVariantMap before = c.toMap();
  // Keeps the pointer, so that replacing the settings by an equal copy would be noticed too.
  const auto cccBefore = c.ccc;
  // Both values differ from the blank configuration, 5 and 1, so an update that was applied would
  // show in the map.
  c.updateFromMap({{"ccc", QVariantMap{{"combo", 0}, {"iterrations", 0}}}});
  EXPECT_EQ(c.toMap(), before);
  EXPECT_EQ(c.ccc, cccBefore);
  ASSERT_EQ(log.lines().size(), 1);
  const QString line = log.lines()[0];
  EXPECT_TRUE(line.startsWith("[WARNING] "));
  EXPECT_TRUE(
      line.endsWith("[ChannelData] Ignoring ccc update for channel=" + Zlog::fingerprint(c.uuid) +
                    ". CCCData is immutable after channel creation."));
  EXPECT_FALSE(line.contains(c.uuid));
}

TEST(ChannelData, UpdateFromMapStopsAtTheFirstValueOfTheWrongKind) {
  // Applied in a fixed order: name, alias, newMsgCount, ..., tags.
  ChannelData c = goldenChannel();
  EXPECT_THROW(c.updateFromMap({{"name", "Applied"}, {"newMsgCount", "5"}, {"tags", "skipped"}}),
               RecordTypeError);
  // What came before the bad value stays applied and what comes after is not reached. A caller
  // that catches the error holds a partly updated channel and must not treat it as unchanged.
  EXPECT_EQ(c.name, "Applied");
  EXPECT_EQ(c.newMsgCount, 2);
  EXPECT_EQ(c.tags, text("a,b"));

  for (const auto& [key, value] : std::vector<std::pair<const char*, QVariant>>{
           {"name", QVariant()},
           {"alias", 3},
           {"newMsgCount", QVariant()},
           {"othersDbIdList", QVariantList{"1"}},
           {"othersDbIdList", QVariant()},
           {"me", "x"},
           {"notifyEnable", "true"},
           {"shareEnabled", QVariant()},
           {"tags", QVariantList{}},
           {"lastSeenDate", "now"},
           {"msgLifecycleDays", 1.5},
           {"media", QVariantMap{{"stripMetadata", "no"}}}}) {
    // A new channel for each value. The bad key is the sole one in its map, so nothing can have
    // been applied before it and the channel must be as it was.
    ChannelData d = goldenChannel();
    const QVariantMap before = d.toMap();
    EXPECT_THROW(d.updateFromMap({{key, value}}), RecordTypeError) << key;
    EXPECT_EQ(d.toMap(), before) << key;
  }
}

// ---------------------------------------------------------------------------------------------
// Text forms

TEST(ChannelData, TextFormsShowTheUuidOnlyAsItsFingerprint) {
  ChannelData c = goldenChannel();
  c.uuid = Cuid::generate();
  const QString fp = Zlog::fingerprint(c.uuid);
  // After the fingerprint come dbid 7, two new messages, one inline member, one further id and
  // pool 3.
  EXPECT_EQ(c.toString(), "|Ch  null  " + fp + "  7  2  1  1  3|");

  const QString all = c.toStringAll();
  // Only the start and the final bar are fixed by this case; what lies between them can change
  // without failing it.
  EXPECT_TRUE(all.startsWith("||Ch  null  " + fp +
                             "  7  2  1  1  3|  1970-01-01T00:00:01.000Z  null  "
                             "[true  false  true  false  N  true]  [a,b]  |null  me  -1|  "
                             "|Al  m1  -1|    "))
      << all.toStdString();
  EXPECT_TRUE(all.endsWith("|"));
  // Lists the inline members only: neither the own member nor the ids in `othersDbIdList` appear.
  EXPECT_EQ(c.usersToStr(), "|Al  m1  -1|  ");

  // The debug string is searched along with the two text forms, since any of them may end up in a
  // log.
  for (const QString& t : {c.toString(), all, QString::fromStdString(c.debugString())}) {
    EXPECT_FALSE(t.contains(c.uuid)) << t.toStdString();
  }
}

}  // namespace
}  // namespace tzm
