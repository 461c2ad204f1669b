/*
 * Packs a channel's map form and a command id into an add command.
 */
#include "tessamir_core/iso_records/iso_channel_records.h"

namespace tzm {

AddChannelCmd AddChannelCmd::fromObject(const ChannelData& channel, qint64 id) {
  AddChannelCmd cmd;
  cmd.id = id;
  cmd.channelMap = channel.toMap();
  return cmd;
}

}  // namespace tzm
