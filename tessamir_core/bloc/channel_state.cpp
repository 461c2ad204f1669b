/*
 * Renders a channel as one line of text, reading the connection state from its weakly held pool.
 */
#include "tessamir_core/bloc/channel_state.h"

#include "tessamir_core/bloc/relay_pool_state.h"

namespace tzm {

QString ChannelState::toString() const {
  // Locked once, so the pool tested for null stays alive while isConnected is read.
  const auto pool = relayPoolState();
  const QString connected = !pool               ? QStringLiteral("null")
                            : pool->isConnected ? QStringLiteral("true")
                                                : QStringLiteral("false");
  return QStringLiteral("ChannelState{ name: ") + (channelData ? channelData->name : QString()) +
         QStringLiteral(", isConnected: ") + connected + QStringLiteral(" }");
}

}  // namespace tzm
