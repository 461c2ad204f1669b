// What a relay knows a channel by. A channel's uuid is the one secret its keys are derived from,
// so no relay ever sees it: every request names the channel by an id derived one way from it.
//
//   d  = BLAKE2b-256(UTF-8 of the uuid, key = UTF-8 of "tzm-relay-channel-id-v1")
//   id = 'a' + d[0] mod 26, then for i = 1..23: "0123456789abcdefghijklmnopqrstuvwxyz"[d[i] mod 36]
//
// 24 characters in the alphabet of our generated ids. Every instance derives the same id from
// the same uuid, so the members of a channel still meet on one relay channel.
#pragma once

#include <QString>

namespace tzm {

inline constexpr qsizetype kRelayChannelIdLength = 24;

QString relayChannelId(const QString& channelUuid);

}  // namespace tzm
