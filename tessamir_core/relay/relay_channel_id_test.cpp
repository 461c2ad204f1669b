// The relay channel id is on the wire and shared by every member's instance: a change here
// splits channels. The expected values were computed apart from this code with Python's
// hashlib.blake2b(data, digest_size=32, key=b"tzm-relay-channel-id-v1").
#include "tessamir_core/relay/relay_channel_id.h"

#include <gmock/gmock.h>
#include <sodium.h>

#include <QRegularExpression>

namespace tzm {
namespace {

struct Golden {
  const char* uuid;
  const char* digestHex;  // d, for checking the hash apart from the alphabet step
  const char* id;
};

const Golden kGolden[] = {
    {"c2f1e3a0-5b7d-4e8f-9a10-2b3c4d5e6f70",
     "a9698335dcd49edd2b83fbca67d6ed0d107c201420fd23aba1d02963447a55f8",
     "nxnh4we57nzmvyldggwkw1zr"},
    {"ckq8x2m4p0000abcdefghijk", "c388f46413c9c99f47e61c7971f09d45ad1785b0de6c23df971267b8c52450c3",
     "nsssjllfzesd5odxtnpw60z7"},
    {"", "3ed050596a4b3323e0a4ecb01af2d185c446a3f8158b8c6f5040ae0cac19e839",
     "ks8hy3fz8kkwqqtpgyjwlvw3"},
    {"\xCE\xA9mega-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-\xF0\x9F\x99\x82",
     "1f637dcee54bd15020412114a276d1fd63cf56d2cb2cfd094381232fa2421ab6",
     "frhqd3t8wtxkiat1rreun819"},
};

TEST(RelayChannelId, MatchesIndependentlyComputedValues) {
  ASSERT_GE(sodium_init(), 0);
  for (const Golden& g : kGolden) {
    const QString uuid = QString::fromUtf8(g.uuid);
    const QByteArray in = uuid.toUtf8();
    const QByteArray key("tzm-relay-channel-id-v1");
    QByteArray d(32, '\0');
    ASSERT_EQ(crypto_generichash(reinterpret_cast<unsigned char*>(d.data()), 32,
                                 reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                                 reinterpret_cast<const unsigned char*>(key.data()), key.size()),
              0);
    EXPECT_EQ(d.toHex(), QByteArray(g.digestHex)) << g.id;
    EXPECT_EQ(relayChannelId(uuid), QString::fromLatin1(g.id));
  }
}

TEST(RelayChannelId, IsAGeneratedIdShapeAndNeverTheUuid) {
  const QRegularExpression shape("^[a-z][0-9a-z]{23}$");
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString uuid = QStringLiteral("channel-%1").arg(i);
    const QString id = relayChannelId(uuid);
    EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, uuid);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
  EXPECT_EQ(relayChannelId("same"), relayChannelId(QStringLiteral("same")));
}

}  // namespace
}  // namespace tzm
