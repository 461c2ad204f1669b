#pragma once
// How many long ratchet walks each channel may make per minute.
//
// A message's sender counter travels in clear, so a relay or a member can ask for a walk of up
// to RatchetEngine::maxWalkSteps hashes (a quarter of a second) with every message it sends.
// Walks up to longWalkSteps are always admitted; a longer one takes one of the channel's
// longWalksPerWindow of the last window, and a message that finds them spent fails to decrypt
// without walking. Used on the worker's thread only; channels are kept in memory only.

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

namespace tzm {

// A walk refused because its channel's long walks of the window are spent.
class RatchetWalkBudgetError : public std::runtime_error {
 public:
  explicit RatchetWalkBudgetError(qint64 steps);
};

class RatchetWalkBudget {
 public:
  // A new member following a busy sender, or a resync, walks further; a gap this long only
  // comes from a long absence.
  static constexpr qint64 longWalkSteps = qint64{1} << 14;
  static constexpr int longWalksPerWindow = 4;
  static constexpr std::chrono::milliseconds window{60'000};

  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;

  // The steady clock by default.
  explicit RatchetWalkBudget(Clock now = {});
  RatchetWalkBudget(const RatchetWalkBudget&) = delete;
  RatchetWalkBudget& operator=(const RatchetWalkBudget&) = delete;

  // Another clock from now on (tests and benchmarks); none: the steady clock.
  void setClock(Clock now);

  // True when a walk of `steps` may run for the channel now; a long walk that is admitted is
  // counted against the channel.
  [[nodiscard]] bool admit(const QString& channelUuid, qint64 steps);
  // Throws RatchetWalkBudgetError where admit says no.
  void require(const QString& channelUuid, qint64 steps);

 private:
  Clock _now;
  QElapsedTimer _timer;
  // Per channel: when its admitted long walks of the window began, oldest first.
  std::map<QString, std::deque<qint64>> _longWalks;
};

}  // namespace tzm
