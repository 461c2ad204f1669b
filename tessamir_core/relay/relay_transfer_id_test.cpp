// Transfer ids on the wire: the channel part is derived, the message time stays.
#include "tessamir_core/relay/relay_transfer_id.h"

#include <gtest/gtest.h>

#include "tessamir_core/relay/relay_channel_id.h"

namespace tzm {
namespace {

TEST(RelayTransferIdTest, ReplacesAllBeforeTheLastSeparatorWithTheRelayChannelId) {
  const QString uuid = QStringLiteral("6f1c2b0e-8a44-4c1e-9b7d-2f0a5e3c9d11");
  // The row "a_b_42" has its last separator at index 3, so "a_b" is mapped as one piece and "_42"
  // stays; a cut at the first separator would fail it.
  const struct {
    QString transferId;
    QString wire;
  } cases[] = {
      {uuid + QStringLiteral("_1700000000000"),
       relayChannelId(uuid) + QStringLiteral("_1700000000000")},
      {QStringLiteral("a_b_42"), relayChannelId(QStringLiteral("a_b")) + QStringLiteral("_42")},
      {uuid + QLatin1Char('_'), relayChannelId(uuid) + QLatin1Char('_')},
      {uuid, relayChannelId(uuid)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relayTransferId(c.transferId), c.wire) << c.transferId.toStdString();
    // The table is built with relayChannelId too, so equality alone would hold if that function
    // returned its input.
    EXPECT_FALSE(relayTransferId(c.transferId).contains(uuid));
  }
}

}  // namespace
}  // namespace tzm
