/*
 * Orders chat spaces in two groups: those seen or starred go by a numeric score with tie-breakers,
 * and the others follow with connected ones in front. getSortedChannels copies the sort keys of
 * each scored chat space into a Scored record, sorts the records and then takes the pointers back
 * out. The comparison of scored entries reads those records alone, so its keys stay fixed while
 * the sort runs.
 */
#include "tessamir/channelz/smart_channel_sorter.h"

#include <algorithm>
#include <optional>

#include "tessamir/channelz/channel_sort_keys.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {
constexpr qint64 kDayMs = 86400000;
}  // namespace

bool SmartChannelSorter::_hasTag(const ChannelStateUI& channel, const QString& tag) {
  return sortkeys::hasTag(channel, tag);
}

bool SmartChannelSorter::isScored(const ChannelStateUI& channel) {
  return channel.lastSeenDate.has_value() || _hasTag(channel, kStarredTag);
}

namespace {

int recencyOf(std::optional<qint64> seenMs, qint64 nowMs) {
  // Whole days, truncated toward zero: a last-seen time in the future counts 0 or fewer days.
  const qint64 days = seenMs ? (nowMs - *seenMs) / kDayMs : SmartChannelSorter::kNeverSeenDays;
  // Seen two and a half days ago gives 2 whole days and a recency of 5. Never seen gives 7 - 999,
  // raised to 0, and a time three days ahead gives 10, lowered to 7.
  return static_cast<int>(std::clamp<qint64>(SmartChannelSorter::kMaxRecency - days, 0,
                                             SmartChannelSorter::kMaxRecency));
}

std::optional<qint64> seenMsOf(const ChannelStateUI& channel) {
  if (!channel.lastSeenDate) return std::nullopt;
  return channel.lastSeenDate->toMSecsSinceEpoch();
}

}  // namespace

int SmartChannelSorter::recency(const ChannelStateUI& channel, qint64 nowMs) {
  return recencyOf(seenMsOf(channel), nowMs);
}

int SmartChannelSorter::score(const ChannelStateUI& channel, qint64 nowMs) {
  return scoreOf(channel, nowMs, _hasTag(channel, kStarredTag));
}

// Builds a whole record without a channel pointer just to read its score, so the formula stands in
// one place for both scoring and sorting.
int SmartChannelSorter::scoreOf(const ChannelStateUI& channel, qint64 nowMs, bool starred) {
  return scoredOf(channel, seenMsOf(channel), nowMs, starred).score;
}

SmartChannelSorter::Scored SmartChannelSorter::scoredOf(const ChannelPtr& channel, qint64 nowMs,
                                                        bool starred) {
  return scoredOf(*channel, seenMsOf(*channel), nowMs, starred, channel);
}

SmartChannelSorter::Scored SmartChannelSorter::scoredOf(const ChannelStateUI& channel,
                                                        std::optional<qint64> seenMs, qint64 nowMs,
                                                        bool starred, ChannelPtr held) {
  // The date-time is converted once: with the local time zone each conversion is costly.
  const bool connected = sortkeys::isConnected(channel);
  return {
      std::move(held),
      recencyOf(seenMs, nowMs) + (starred ? kStarredBonus : 0) + (connected ? kConnectedBonus : 0),
      connected, seenMs.has_value(), seenMs.value_or(0)};
}

// A starred chat space never seen and not connected scores 10, as does an unstarred connected one
// seen today (7 + 3); the connection puts the second first. Two equal records give false both
// ways, which the sort requires.
bool SmartChannelSorter::scoredBefore(const Scored& a, const Scored& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.connected != b.connected) return a.connected;
  if (a.seen != b.seen) return !a.seen;
  return a.seenMs > b.seenMs;
}

void SmartChannelSorter::sortScored(QList<Scored>& scored) {
  std::stable_sort(scored.begin(), scored.end(), scoredBefore);
}

void SmartChannelSorter::sortConnectedFirst(QList<ChannelPtr>& channels) {
  // True only when exactly the first is connected, so two chat spaces of the same state count as
  // equal and keep their order.
  std::stable_sort(channels.begin(), channels.end(), [](const ChannelPtr& a, const ChannelPtr& b) {
    return sortkeys::isConnected(*a) && !sortkeys::isConnected(*b);
  });
}

QList<SmartChannelSorter::ChannelPtr> SmartChannelSorter::getSortedChannels(
    const QList<ChannelPtr>& channels) {
  const qint64 nowMs = UiRuntime::clock().nowMs();
  QList<Scored> scored;
  QList<ChannelPtr> unscored;
  for (const ChannelPtr& channel : channels) {
    // Tested before anything else, so this tag drops a chat space even when it is starred or was
    // seen today.
    if (sortkeys::hasTag(*channel, kBetaSupportTag)) continue;
    const bool starred = sortkeys::hasTag(*channel, kStarredTag);
    // The same condition as isScored, written out to reuse the tag test above. The two must stay
    // alike, or the order here would disagree with callers that ask isScored.
    if (channel->lastSeenDate || starred) {
      scored.append(scoredOf(channel, nowMs, starred));
    } else {
      unscored.append(channel);
    }
  }
  sortScored(scored);
  sortConnectedFirst(unscored);
  QList<ChannelPtr> sorted;
  sorted.reserve(scored.size() + unscored.size());
  for (const Scored& s : scored) sorted.append(s.channel);
  sorted.append(unscored);
  Zlog::log()->trace(QStringLiteral("[SmartChannelSorter] Sorted ") +
                     QString::number(sorted.size()) + QStringLiteral(" channels"));
  return sorted;
}

}  // namespace tzm
