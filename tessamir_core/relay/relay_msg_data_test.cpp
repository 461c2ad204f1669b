// The outgoing message record: its guarded relay ids and a text form that never shows the
// payload.
#include "tessamir_core/relay/relay_msg_data.h"

#include <gmock/gmock.h>

namespace tzm {
namespace {

// Walks one record through its states in order: unset, set, then refused changes. The last two
// checks depend on the values set in the middle.
TEST(RelayMsgData, RelayIdsAreReadOnlyOnceSetAndNeverNegative) {
  RelayMsgData msg(3, QByteArray("secret payload"), 1, -1, 9, "member-1");
  // Caught by hand rather than with EXPECT_THROW so that the exact text can be compared, which
  // tells the two ids apart. FAIL() covers the case where nothing is thrown.
  try {
    (void)msg.relayUserId();
    FAIL() << "an unset relayUserId must not read";
  } catch (const RelayMsgDataError& e) {
    EXPECT_STREQ(e.what(), "RelayMsgData: relayUserId is not set");
  }
  try {
    (void)msg.relayChanId();
    FAIL() << "an unset relayChanId must not read";
  } catch (const RelayMsgDataError& e) {
    EXPECT_STREQ(e.what(), "RelayMsgData: relayChanId is not set");
  }

  msg.setRelayUserId(4);
  msg.setRelayChanId(0);  // 0 is a relay id like any other
  EXPECT_EQ(msg.relayUserId(), 4);
  EXPECT_EQ(msg.relayChanId(), 0);

  try {
    // Tried after a valid id is set, so that the check at the end can tell a kept id from one
    // overwritten or reset.
    msg.setRelayUserId(-1);
    FAIL();
  } catch (const RelayMsgDataError& e) {
    EXPECT_STREQ(e.what(), "RelayMsgData: relayUserId cannot be negative");
  }
  try {
    msg.setRelayChanId(-2);
    FAIL();
  } catch (const RelayMsgDataError& e) {
    EXPECT_STREQ(e.what(), "RelayMsgData: relayChanId cannot be negative");
  }
  EXPECT_EQ(msg.relayUserId(), 4) << "a refused value leaves the id as it was";
  EXPECT_EQ(msg.relayChanId(), 0);
}

TEST(RelayMsgData, TextFormShowsIdsAndLengthButNotThePayload) {
  RelayMsgData msg(3, QByteArray("secret payload"), 1, 7, 9, "member-1");
  // Both ids are still unset here, and making the text must not throw. The length 14 is the size
  // of "secret payload".
  EXPECT_EQ(msg.toString(),
            "[RMD]  channelDbid: 3, relayChanId: -1, relayUserId: -1, msgOptions: 1, "
            "toRelayUserId: 7, encData length: 14");
  msg.setRelayChanId(12);
  msg.setRelayUserId(5);
  EXPECT_EQ(msg.toString(),
            "[RMD]  channelDbid: 3, relayChanId: 12, relayUserId: 5, msgOptions: 1, "
            "toRelayUserId: 7, encData length: 14");
  // Checked on the completed record, whose text differs from the first only in the two ids.
  EXPECT_FALSE(msg.toString().contains("secret"));
}

TEST(RelayMsgData, CachedMessageGoesToTheWholeChannel) {
  MsgDataOutCache cached;
  // The serial has no counterpart in RelayMsgData, so nothing below checks it.
  cached.serial = 5;
  cached.channelDbid = 2;
  cached.msgOptions = 1;
  // The length is given explicitly, so the bytes are taken as binary data and not as a terminated
  // string.
  cached.data = QByteArray("\x01\x02\x03", 3);
  cached.senderCounter = 44;
  cached.senderUuid = "member-9";
  const RelayMsgData msg = RelayMsgData::fromMsgDataCache(cached);
  EXPECT_EQ(msg.channelDbid, 2);
  EXPECT_EQ(msg.encData, cached.data);
  EXPECT_EQ(msg.msgOptions, 1);
  EXPECT_EQ(msg.toRelayUserId, -1);
  EXPECT_EQ(msg.senderCounter, 44);
  EXPECT_EQ(msg.senderUuid, "member-9");
  // The cached record carries no relay ids, so a message made from it must refuse to give them
  // until they are set.
  EXPECT_THROW((void)msg.relayUserId(), RelayMsgDataError);
  EXPECT_THROW((void)msg.relayChanId(), RelayMsgDataError);
}

}  // namespace
}  // namespace tzm
