#include "tessamir_core/relay/relay_transfer_id.h"

#include "tessamir_core/relay/relay_channel_id.h"

namespace tzm {

QString relayTransferId(const QString& transferId) {
  const qsizetype split = transferId.lastIndexOf(QLatin1Char('_'));
  // Without a separator the whole id may be the uuid: it never goes out as it is.
  if (split < 0) return relayChannelId(transferId);
  return relayChannelId(transferId.left(split)) + transferId.mid(split);
}

}  // namespace tzm
