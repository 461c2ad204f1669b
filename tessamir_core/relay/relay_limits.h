// What a relay can make this client hold or wait for, whatever it sends. A relay is any server a
// person adds: it may be broken or hostile. Every bound the client keeps against one is here;
// GrpcServiceTimings takes the durations (tests shorten them).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tzm::relaylimits {

using namespace std::chrono_literals;

inline constexpr std::int64_t kMiB = 1024 * 1024;

// Largest message either way: the first upload chunk holds 3.5 MiB of file bytes plus the
// thumbnails of up to ten files, well above gRPC's 4 MiB default.
inline constexpr int kMaxMessageBytes = 32 * 1024 * 1024;

// The message stream reads the next message only while the messages read and not yet stored
// stay under both: at most kReadAheadMessages, and at most kReadAheadBytes plus one message
// (the one whose reading crossed it). At least one always passes, so the worst case is one
// message of kMaxMessageBytes. This also bounds the pipeline's incoming queue per relay.
inline constexpr std::int64_t kReadAheadBytes = 4 * kMiB;
inline constexpr int kReadAheadMessages = 256;

// A sync (the relay's replay of stored messages, during which a channel's new outgoing messages
// are parked) ends at the first of: the message at "last-seq" or the announced number of stored
// messages has arrived and been stored; no headers came within kSyncHeadersLimit; the replay
// brought nothing for kReplayQuietLimit while nothing it brought was still with the owner; or
// kSyncLimit passed since the stream opened, whatever the headers said. So no header value
// parks a channel's outgoing messages longer than kSyncLimit.
inline constexpr std::chrono::milliseconds kSyncHeadersLimit = 10s;
inline constexpr std::chrono::milliseconds kReplayQuietLimit = 10s;
inline constexpr std::chrono::milliseconds kSyncLimit = 60s;

// A download takes at most the attachment's announced bytes plus this margin, counted over whole
// chunk messages (chunk data, thumbnails, metadata and every other field)...
inline constexpr std::int64_t kDownloadByteMargin = 1 * kMiB;
// ... and at most the announced number of chunks plus this margin...
inline constexpr std::int64_t kDownloadChunkMargin = 16;
// ... and fails when no chunk came for this long.
inline constexpr std::chrono::milliseconds kDownloadIdleLimit = 30s;

// A message stream that ends before its replay is in, at the same position this many times in a
// row, is the relay's fault: logged once, and the relay is retried at the reconnect scheduler's
// slowest pace (about every 35 to 50 min) until a replay gets further.
inline constexpr int kReplayFailureRepeats = 3;

// How long moving `bytes` of an attachment may take: `base` plus `perMiB` for each MiB or part
// of one, in whole seconds (1 byte 31 s, 1.5 MiB 45 s, 100 MiB 1030 s), counting at most the
// 32-bit wire total. The one rule of both ends of a send: the client's upload deadline is this
// of the encrypted bytes; a send command's limit is this of the picked files' bytes plus 5 s per
// picked file, and the send's upload ends no later than that limit, so the command is never
// answered with a time-out while its upload may still succeed.
inline constexpr std::chrono::milliseconds kTransferBase = 30s;
inline constexpr std::chrono::milliseconds kTransferPerMiB = 10s;
constexpr std::chrono::milliseconds transferAllowance(
    std::int64_t bytes, std::chrono::milliseconds base = kTransferBase,
    std::chrono::milliseconds perMiB = kTransferPerMiB) {
  const std::int64_t counted = std::clamp<std::int64_t>(bytes, 0, 0xffffffffLL);
  const std::int64_t scaled = perMiB.count() * counted;  // below 2^63 for any sane perMiB
  const std::int64_t perSecond = kMiB * 1000;
  return base + std::chrono::seconds((scaled + perSecond - 1) / perSecond);
}
static_assert(transferAllowance(1) == 31s);
static_assert(transferAllowance(kMiB + kMiB / 2) == 45s);
static_assert(transferAllowance(0) == 30s);

}  // namespace tzm::relaylimits
