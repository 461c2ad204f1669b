/*
 * Pins down the invite's stored bytes, duration text, expiry edge, map form and text form. The
 * cases start from one fixed invite created at 1000 ms UTC, so expected bytes and times can be
 * written as constants, and the byte test goes through a real registry in both directions.
 */
#include "tessamir_core/data/records/channel_share_invite_data.h"

#include <gtest/gtest.h>

#include "tessamir_core/data/records/record_test_support.h"

namespace tzm {
namespace {

ChannelShareInviteData invite(qint64 minutes) {
  ChannelShareInviteData d;
  d.channelDbid = 4;
  d.uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  d.shareType = ShareType::groupOfPeople;
  d.expirationMinutes = minutes;
  d.createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
  return d;
}

TEST(ChannelShareInvite, GoldenBodyAndUnknownShareTypeByte) {
  const stowbin::TypeRegistryImpl& registry = test::recordRegistry();

  auto d = std::make_shared<ChannelShareInviteData>(invite(90));
  // Written by hand rather than taken from the writer, so a change of format that writer and
  // reader share still fails here. Numbers are little-endian doubles: 90 is 0x4056800000000000,
  // stored as 0000000000805640.
  const test::Bytes expected = test::hex(
      "38"
      "05"  // type 24 + 32, five fields
      "0001"
      "0000000000001040"  // channelDbid 4
      "0104"
      "24000000"
      "30663866616435622d643963622d343639662d613136352d3730383637373238393530"
      "65"  // the code
      "02"
      "3902"  // shareType: type 25 + 32, index 2
      "0301"
      "0000000000805640"  // expirationMinutes 90
      "04"
      "12"
      "000000000040"
      "8f40"
      "01");  // createdAt 1000 ms, UTC
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(d)), expected);
  auto back = test::readStored(registry, expected).typed<ChannelShareInviteData>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->uuid, d->uuid);
  EXPECT_EQ(back->shareType, ShareType::groupOfPeople);
  EXPECT_EQ(back->createdAt.toMSecsSinceEpoch(), 1000);

  // 0x39 is 57, type 25 + 32, and index 3 lies one past the last share type. The value must read
  // as dummy rather than fail.
  auto unknown = test::readStored(registry, test::hex("3903"));
  EXPECT_EQ(FieldCodec<ShareType>::fromValue(unknown, "shareType"), ShareType::dummy);
}

TEST(ChannelShareInvite, DurationAndExpiry) {
  // Covers both short forms, the mixed form, zero, and values above a day, which stay in hours:
  // 21840 / 60 = 364.
  const std::vector<std::pair<qint64, const char*>> cases = {
      {5, "5m"}, {0, "0m"}, {60, "1h"}, {65, "1h 5m"}, {1440, "24h"}, {21840, "364h"}};
  for (const auto& [minutes, text] : cases) EXPECT_EQ(invite(minutes).durationString(), text);

  // One minute after 1000 ms is 61000 ms. The end instant itself still counts as valid; the invite
  // is expired from 61001 ms on.
  const auto d = invite(1);
  const QDateTime end = d.expirationDateTime();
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
  // 3 is the first index outside 0..2.
  m[QStringLiteral("shareType")] = 3;
  EXPECT_THROW(ChannelShareInviteData::fromMap(m), std::out_of_range);
  m = d.toMap();
  m.remove(QStringLiteral("uuid"));
  EXPECT_THROW(ChannelShareInviteData::fromMap(m), RecordTypeError);
  m = d.toMap();
  // Text made of digits is not converted to a number; the entry must already be one.
  m[QStringLiteral("createdAt")] = QStringLiteral("1000");
  EXPECT_THROW(ChannelShareInviteData::fromMap(m), RecordTypeError);
}

TEST(ChannelShareInvite, TextFormShowsTheKindButNeverTheCode) {
  auto d = invite(5);
  // dummy also exercises the fallback text "Unknown".
  d.shareType = ShareType::dummy;
  const QString text = d.toString();
  EXPECT_TRUE(text.contains(QStringLiteral("shareType: Unknown")));
  EXPECT_FALSE(text.contains(d.uuid));
}

}  // namespace
}  // namespace tzm
