#include "tessamir/channelz/smart_channel_sorter.h"

#include <algorithm>

#include "tessamir/channelz/channel_sort_keys.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {
constexpr qint64 kDayMs = 86400000;
}  // namespace

bool SmartChannelSorter::_hasTag(const ChannelStateUI& channel, const QString& tag) {
  return sortkeys::tagList(channel).contains(tag);
}

bool SmartChannelSorter::isScored(const ChannelStateUI& channel) {
  return channel.lastSeenDate.has_value() || _hasTag(channel, kStarredTag);
}

int SmartChannelSorter::recency(const ChannelStateUI& channel, qint64 nowMs) {
  // Whole days, truncated toward zero: a last-seen time in the future counts 0 or fewer days.
  const qint64 days = channel.lastSeenDate
                          ? (nowMs - channel.lastSeenDate->toMSecsSinceEpoch()) / kDayMs
                          : kNeverSeenDays;
  return static_cast<int>(std::clamp<qint64>(kMaxRecency - days, 0, kMaxRecency));
}

int SmartChannelSorter::score(const ChannelStateUI& channel, qint64 nowMs) {
  return scoreOf(channel, nowMs, _hasTag(channel, kStarredTag));
}

int SmartChannelSorter::scoreOf(const ChannelStateUI& channel, qint64 nowMs, bool starred) {
  return recency(channel, nowMs) + (starred ? kStarredBonus : 0) +
         (sortkeys::isConnected(channel) ? kConnectedBonus : 0);
}

bool SmartChannelSorter::scoredBefore(const Scored& a, const Scored& b) {
  if (a.score != b.score) return a.score > b.score;
  const bool aOn = sortkeys::isConnected(*a.channel);
  const bool bOn = sortkeys::isConnected(*b.channel);
  if (aOn != bOn) return aOn;
  const auto& aSeen = a.channel->lastSeenDate;
  const auto& bSeen = b.channel->lastSeenDate;
  if (aSeen.has_value() != bSeen.has_value()) return !aSeen.has_value();
  if (aSeen && *aSeen != *bSeen) return *aSeen > *bSeen;
  return false;
}

void SmartChannelSorter::sortScored(QList<Scored>& scored) {
  std::stable_sort(scored.begin(), scored.end(), scoredBefore);
}

void SmartChannelSorter::sortConnectedFirst(QList<ChannelPtr>& channels) {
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
    const QStringList tags = sortkeys::tagList(*channel);
    if (tags.contains(kBetaSupportTag)) continue;
    const bool starred = tags.contains(kStarredTag);
    if (channel->lastSeenDate || starred) {
      scored.append({channel, scoreOf(*channel, nowMs, starred)});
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
