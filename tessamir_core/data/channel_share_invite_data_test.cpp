/*
 * Checks invites against hand-written bytes, through sealing that works and sealing that fails,
 * and in their map and text forms. The storage tests write a record through a registry, then
 * compare, cut up or alter the bytes and read them back. Expected bodies are put together from hex
 * with the code as a separate piece, so one layout serves both the plain and the sealed form. The
 * remaining tests need no registry and work on the record directly.
 */
#include "tessamir_core/data/channel_share_invite_data.h"

#include <gtest/gtest.h>

#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

// Channel id and creation time are fixed because the hex bodies and the expiry sums below rely on
// them; a caller picks only the minutes.
ChannelShareInviteData invite(qint64 minutes) {
  ChannelShareInviteData d;
  d.channelDbid = 4;
  d.uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  d.shareType = ShareType::groupOfPeople;
  d.expirationMinutes = minutes;
  d.createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
  return d;
}

// clang-format off
// Invite 4 of the golden channel, its code in a given stored form.
test::Bytes inviteBody(const std::string& codePiece) {
  return test::hex(("38" "05"  // type 24 + 32, five fields
                    "0001" "0000000000001040"  // channelDbid 4
                    "01" + codePiece +
                    "02" "3902"  // shareType: type 25 + 32, index 2
                    "0301" "0000000000805640"  // expirationMinutes 90
                    "04" "12" "0000000000408f40" "01")  // createdAt 1000 ms, UTC
                       .c_str());
}
// The code as a writer before sealing stored it.
const std::string kPlainCode =
    "04" "24000000"
    "30663866616435622d643963622d343639662d613136352d373038363737323839353065";
// clang-format on

std::string stringPiece(const QByteArray& text) {
  // Eight hex digits and the closing zero. The length goes lowest byte first, so 36 characters
  // give "24000000"; the upper two bytes are fixed at zero, which limits the text to 65535 bytes.
  char length[9];
  std::snprintf(length, sizeof length, "%02x%02x%02x%02x", unsigned(text.size() & 0xff),
                unsigned((text.size() >> 8) & 0xff), 0u, 0u);
  return "04" + std::string(length) + text.toHex().toStdString();
}

TEST(ChannelShareInvite, GoldenBodyWithTheCodeSealedAndThePlainFormOfBefore) {
  test::SealedRegistry box;
  auto d = std::make_shared<ChannelShareInviteData>(invite(90));

  // Written: every field byte for byte but the code, a sealed text bound to channel 4's invite.
  const test::Bytes written = test::storedBytes(box.registry, stowbin::Value(d));
  const QByteArray writtenBytes(reinterpret_cast<const char*>(written.data()),
                                static_cast<qsizetype>(written.size()));
  const qsizetype at = writtenBytes.indexOf("tzm-sealed:");
  // indexOf gives -1 when the marker is absent, and the cut below would then start from a wrong
  // place.
  ASSERT_GT(at, 0);
  // The sealed text ends where the number of the next field, 2, begins. This holds as long as the
  // text itself has no byte of that value.
  const QByteArray sealed = writtenBytes.mid(at, writtenBytes.indexOf('\x02', at) - at);
  // The expected body borrows the sealed text from the written bytes, so this checks everything
  // around the code; opening it on the next line checks the code itself.
  EXPECT_EQ(written, inviteBody(stringPiece(sealed)));
  EXPECT_EQ(box.sealing->sealer().open(QString::fromLatin1(sealed), {24, "uuid", "4"}),
            d->uuid.toUtf8());
  EXPECT_FALSE(writtenBytes.contains("0f8fad5b"));

  auto back = test::readStored(box.registry, written).typed<ChannelShareInviteData>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toMap(), d->toMap());
  EXPECT_FALSE(back->readPlain() || back->unsealFailed());

  // The plain form of before reads as it was, and is noted for sealing.
  auto plain =
      test::readStored(box.registry, inviteBody(kPlainCode)).typed<ChannelShareInviteData>();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->toMap(), d->toMap());
  EXPECT_TRUE(plain->readPlain());
  // Only the plain read is listed; the sealed read of the same channel before it added no second
  // entry.
  EXPECT_EQ(box.sealing->plainOwners(ChannelShareInviteData::kTypeId), QStringList{"4"});

  // Index 3 lies just past the last share type. A stored body falls back to the first value here,
  // where a map would throw.
  auto unknown = test::readStored(box.registry, test::hex("3903"));
  EXPECT_EQ(FieldCodec<ShareType>::fromValue(unknown, "shareType"), ShareType::dummy);
}

// A code that does not open (altered, sealed for another channel, another data key) fails that
// invite only, and is written back as it was stored.
TEST(ChannelShareInvite, ASealedCodeThatDoesNotOpenIsKeptAsStored) {
  test::SealedRegistry box;
  test::SealedRegistry other(test::testSealer('o'));
  const auto d = std::make_shared<ChannelShareInviteData>(invite(90));
  auto elsewhere = std::make_shared<ChannelShareInviteData>(invite(90));
  elsewhere->channelDbid = 5;
  test::Bytes moved = test::storedBytes(box.registry, stowbin::Value(elsewhere));
  // Offset 10 is reached past the type byte, the field count, the field number and the number's
  // type byte, which take offsets 0 to 3; the double fills 4 to 11, and its second highest byte
  // sits at 10. The invite now claims channel 4 with a code sealed for channel 5.
  moved[10] = 0x10;  // channelDbid 5.0 -> 4.0 (0x4014... -> 0x4010...)
  test::Bytes altered = test::storedBytes(box.registry, stowbin::Value(d));
  // The fields after the code take 3 + 10 + 11 = 24 bytes, so 30 from the end is the sixth last
  // character of the sealed text. Choosing between two letters makes sure that the character
  // really changes.
  auto& letter = altered[altered.size() - 30];  // in the sealed text's tag
  letter = letter == 'A' ? 'B' : 'A';
  const test::Bytes foreign = test::storedBytes(other.registry, stowbin::Value(d));

  test::CapturedZlog log;
  for (const test::Bytes& bytes : {moved, altered, foreign}) {
    auto r = test::readStored(box.registry, bytes).typed<ChannelShareInviteData>();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->unsealFailed());
    EXPECT_TRUE(r->uuid.isEmpty());
    EXPECT_EQ(r->channelDbid, 4);
    EXPECT_EQ(r->expirationMinutes, 90);
    // The same bytes must come out even for the invite sealed by the other registry, which shows
    // that write() does not seal again after a failed open.
    EXPECT_EQ(test::storedBytes(box.registry, stowbin::Value(r)), bytes)
        << "written back unchanged: nothing is lost";
  }
  // One line for each failed read; writing the records back logs nothing.
  ASSERT_EQ(log.lines().size(), 3);
  for (const QString& line : log.lines()) {
    EXPECT_TRUE(
        line.contains("[SEAL] ERR: ChannelShareInviteData of channel 4: the sealed invite "
                      "code does not open"))
        << line.toStdString();
  }
}

TEST(ChannelShareInvite, DurationAndExpiry) {
  // 21840 minutes is exactly 364 hours, so the minutes part is dropped and no days appear.
  const std::vector<std::pair<qint64, const char*>> cases = {
      {5, "5m"}, {0, "0m"}, {60, "1h"}, {65, "1h 5m"}, {1440, "24h"}, {21840, "364h"}};
  for (const auto& [minutes, text] : cases) EXPECT_EQ(invite(minutes).durationString(), text);

  const auto d = invite(1);
  const QDateTime end = d.expirationDateTime();
  // Created at 1000 ms plus one minute of 60000 ms.
  EXPECT_EQ(end.toMSecsSinceEpoch(), 61000);
  EXPECT_FALSE(d.isExpiredAt(end.addMSecs(-1)));
  EXPECT_FALSE(d.isExpiredAt(end));
  EXPECT_TRUE(d.isExpiredAt(end.addMSecs(1)));
}

TEST(ChannelShareInvite, MapFormIsStrict) {
  const auto d = invite(30);
  const auto back = ChannelShareInviteData::fromMap(d.toMap());
  EXPECT_EQ(back.uuid, d.uuid);
  EXPECT_EQ(back.createdAt.toMSecsSinceEpoch(), 1000);
  EXPECT_EQ(back.shareType, ShareType::groupOfPeople);

  QVariantMap m = d.toMap();
  // The first index past the end, 2 being the last that is accepted.
  m[QStringLiteral("shareType")] = 3;
  EXPECT_THROW(ChannelShareInviteData::fromMap(m), std::out_of_range);
  m = d.toMap();
  m.remove(QStringLiteral("uuid"));
  EXPECT_THROW(ChannelShareInviteData::fromMap(m), RecordTypeError);
  m = d.toMap();
  // Text that looks like a number is refused, not converted.
  m[QStringLiteral("createdAt")] = QStringLiteral("1000");
  EXPECT_THROW(ChannelShareInviteData::fromMap(m), RecordTypeError);
}

TEST(ChannelShareInvite, TextFormShowsTheKindButNeverTheCode) {
  auto d = invite(5);
  // The first share type has no display text of its own, so it shows the fallback word.
  d.shareType = ShareType::dummy;
  const QString text = d.toString();
  EXPECT_TRUE(text.contains(QStringLiteral("shareType: Unknown")));
  EXPECT_FALSE(text.contains(d.uuid));
}

}  // namespace
}  // namespace tzm
