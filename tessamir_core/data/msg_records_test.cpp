// Ciphertext at rest: the bodies of the three message records, byte for byte.
#include "tessamir_core/data/msg_records.h"

#include <gtest/gtest.h>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

struct MsgRecordsTest : ::testing::Test {
  // Takes a whole stored body, type byte included, so a test can supply bytes that the current
  // writer would not produce.
  template <class R>
  std::shared_ptr<R> read(const char* hexBody) {
    return test::readStored(registry, test::hex(hexBody)).typed<R>();
  }
  const stowbin::TypeRegistryImpl& registry = test::recordRegistry();
};

// Each field is its number, a value tag and the value: 01 is a double with the low byte first, 04
// a string and 05 a byte list, both after a four-byte length. Serial 5 is 0x4014000000000000 as a
// double, hence 0000000000001440 here.
const char* const kEncBody =
    "28"                     // type 8 + 32
    "06"                     // six fields
    "00010000000000001440"   // serial 5
    "010503000000aabbcc"     // data
    "02010000000000001c40"   // relaySequence 7
    "03010000000000000040"   // relayDbid 2
    "0404020000007531"       // senderUuid "u1"
    "05010000000000000840";  // senderCounter 3

TEST_F(MsgRecordsTest, MsgDataEncBody) {
  auto r = std::make_shared<MsgDataEnc>();
  r->serial = 5;
  r->data = QByteArray::fromHex("aabbcc");
  r->relaySequence = 7;
  r->relayDbid = 2;
  r->senderUuid = QStringLiteral("u1");
  r->senderCounter = 3;
  // Compares bytes and not just a round trip: a writer and reader changed together would still
  // agree with each other while older stored bodies no longer opened.
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(r)), test::hex(kEncBody));
  auto back = read<MsgDataEnc>(kEncBody);
  // ASSERT ends the test on a null pointer, which the next line would dereference.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *r);
  EXPECT_EQ(r->toString(), "MsgDataEnc{serial: 5, dataSize: 3, sender: u1, counter: 3}");

  // Written by a reader that knows only the first two fields: the rest read as absent.
  auto bare = read<MsgDataEnc>(
      "28"
      "02"
      "00010000000000001440"
      "010500000000");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->data.isEmpty());
  // False only if all four optionals are empty; a stored 0 would count as present and fail this.
  EXPECT_FALSE(bare->relaySequence || bare->relayDbid || bare->senderUuid || bare->senderCounter);
  EXPECT_EQ(bare->toString(), "MsgDataEnc{serial: 5, dataSize: 0, sender: null, counter: null}");
}

TEST_F(MsgRecordsTest, MsgDataOutCacheBodyAndItsDefaults) {
  auto r = std::make_shared<MsgDataOutCache>();
  r->serial = 5;
  r->channelDbid = 2;
  r->msgOptions = 1;
  r->data = QByteArray::fromHex("aabb");
  // Too large for a 32-bit integer, yet exact as a double, which holds every whole number up to
  // 2^53.
  r->timestamp = 1700000000000;
  r->senderCounter = 9;
  r->senderUuid = QStringLiteral("me");
  const test::Bytes expected = test::hex(
      "2a"
      "07"
      "00010000000000001440"  // serial 5
      "01010000000000000040"  // channelDbid 2
      "0201000000000000f03f"  // msgOptions 1
      "030502000000aabb"      // data
      "040100008056febc7842"  // timestamp 1700000000000
      "05010000000000002240"  // senderCounter 9
      "060402000000"
      "6d65");  // senderUuid "me"
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(r)), expected);
  EXPECT_EQ(*test::readStored(registry, expected).typed<MsgDataOutCache>(), *r);
  EXPECT_EQ(r->toString(),
            "MsgDataOut{serial: 5, channelDbid: 2, timestamp: 1700000000000, dataSize: 2}");

  auto old = read<MsgDataOutCache>(
      "2a"
      "05"
      "00010000000000001440"
      "01010000000000000040"
      "02010000000000000000"
      "030500000000"
      "040100008056febc7842");
  // The count is 05 and the body stops after timestamp, so fields 5 and 6 come from the schema's
  // defaults.
  ASSERT_TRUE(old);
  EXPECT_EQ(old->senderCounter, 0);
  EXPECT_EQ(old->senderUuid, QStringLiteral(""));
}

TEST_F(MsgRecordsTest, PendingMsgDataBodyAndItsDefaults) {
  auto r = std::make_shared<PendingMsgData>();
  r->serial = 5;
  r->channelDbid = 2;
  r->relayChanId = 42;
  r->fromRelayUserId = 12;
  r->msgOptions = 0;
  r->data = QByteArray::fromHex("01");
  r->senderUuid = QStringLiteral("u1");
  r->senderCounter = 3;
  r->relayDbid = 2;
  r->relaySequence = 7;
  // Kept apart from the type and count so that the full body, 2c0a, and the older one, 2c06, share
  // the same six fields.
  const char* const firstSix =
      "00010000000000001440"  // serial 5
      "01010000000000000040"  // channelDbid 2
      "02010000000000004540"  // relayChanId 42
      "03010000000000002840"  // fromRelayUserId 12
      "04010000000000000000"  // msgOptions 0
      "05050100000001";       // data
  const QByteArray body = QByteArray("2c0a") + firstSix +
                          "0604020000007531"       // senderUuid "u1"
                          "07010000000000000840"   // senderCounter 3
                          "08010000000000000040"   // relayDbid 2
                          "09010000000000001c40";  // relaySequence 7
  const test::Bytes expected = test::hex(body.constData());
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(r)), expected);
  EXPECT_EQ(*test::readStored(registry, expected).typed<PendingMsgData>(), *r);
  EXPECT_EQ(r->toString(), "PendingMsgData{serial: 5, channelDbid: 2, dataSize: 1}");

  // Parked before the decryption fields existed.
  auto old = read<PendingMsgData>((QByteArray("2c06") + firstSix).constData());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->data, QByteArray::fromHex("01"));
  EXPECT_EQ(old->senderUuid, QStringLiteral(""));
  EXPECT_EQ(old->senderCounter, 0);
  EXPECT_FALSE(old->relayDbid || old->relaySequence);
}

TEST_F(MsgRecordsTest, RequiredFieldsAndShortBodiesFail) {
  // Adjacent literals join until a comma, so a comma left out would merge two bodies into one. The
  // counts match the fields given, which leaves the missing or mistyped field as the cause of the
  // error.
  const char* const typeErrors[] = {
      // MsgDataEnc without its data
      "28"
      "01"
      "00010000000000001440",
      // MsgDataEnc whose data is a string
      "28"
      "02"
      "00010000000000001440"
      "010401000000"
      "61",
      // MsgDataOutCache without its timestamp
      "2a"
      "04"
      "00010000000000001440"
      "01010000000000000040"
      "02010000000000000000"
      "030500000000",
      // PendingMsgData whose sender id is null
      "2c"
      "06"
      "00010000000000001440"
      "01010000000000000040"
      "02010000000000004540"
      "0300"
      "04010000000000000000"
      "05050100000001",
  };
  for (const char* body : typeErrors) {
    EXPECT_THROW(test::readStored(registry, test::hex(body)), RecordTypeError) << body;
  }
  const test::Bytes full = test::hex(kEncBody);
  // Tries each prefix from 1 to 58 bytes of the 59-byte body. Whether the cut falls in a length,
  // in a value or between fields, the count of six promises more, so reading must end in
  // RangeError and not in a shorter record.
  for (std::size_t cut = 1; cut < full.size(); ++cut) {
    const test::Bytes shorter(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    stowbin::BinaryReaderImpl reader(shorter, registry);
    EXPECT_THROW(reader.read(), stowbin::RangeError) << cut;
  }
}

}  // namespace
}  // namespace tzm
