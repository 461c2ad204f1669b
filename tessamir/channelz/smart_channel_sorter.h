// The smart order of chat spaces: a score from how recently a chat space was seen, whether it
// is starred and whether its pool is connected. The multi-column chat page fills its columns in
// this order; the chat-space lists cut the same order into sections (channel_sections.h).
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace tzm {

class ChannelStateUI;

class SmartChannelSorter {
 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  static constexpr int kStarredBonus = 10;
  static constexpr int kConnectedBonus = 3;
  static constexpr int kMaxRecency = 7;
  // What a chat space never opened counts as.
  static constexpr qint64 kNeverSeenDays = 999;
  static inline const QString kStarredTag = QStringLiteral("Starred");
  // Left out of the smart order altogether.
  static inline const QString kBetaSupportTag = QStringLiteral("Beta Support");

  // A new list in smart order without the chat spaces tagged "Beta Support": the scored ones
  // (see isScored) by compareScored, then the others connected first. The clock is read once.
  static QList<ChannelPtr> getSortedChannels(const QList<ChannelPtr>& channels);

  // The chat space's tag list holds `tag` exactly, letter case included.
  static bool _hasTag(const ChannelStateUI& channel, const QString& tag);

  // Seen at some time, or starred.
  static bool isScored(const ChannelStateUI& channel);
  // 0..20: recency (7 minus whole days since last seen, clamped to 0..7), +10 starred,
  // +3 connected.
  static int score(const ChannelStateUI& channel, qint64 nowMs);
  static int recency(const ChannelStateUI& channel, qint64 nowMs);
  // score() for a caller that has tested the tag already.
  static int scoreOf(const ChannelStateUI& channel, qint64 nowMs, bool starred);

  // The order of scored chat spaces: higher score, then connected, then never seen, then the
  // more recently seen. Sorted stably, so equals keep their incoming order. The keys are read
  // once per chat space: a date-time comparison converts time zones every time.
  struct Scored {
    ChannelPtr channel;
    int score = 0;
    bool connected = false;
    bool seen = false;
    qint64 seenMs = 0;
  };
  static Scored scoredOf(const ChannelPtr& channel, qint64 nowMs, bool starred);
  static Scored scoredOf(const ChannelStateUI& channel, std::optional<qint64> seenMs, qint64 nowMs,
                         bool starred, ChannelPtr held = {});
  static bool scoredBefore(const Scored& a, const Scored& b);
  static void sortScored(QList<Scored>& scored);
  // Connected first, stably.
  static void sortConnectedFirst(QList<ChannelPtr>& channels);
};

}  // namespace tzm
