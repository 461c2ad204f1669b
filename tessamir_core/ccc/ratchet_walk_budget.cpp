/*
 * Counts long ratchet walks per channel over a sliding window, timed through a replaceable clock.
 * Callers either ask admit for a yes or no or let require throw, and both spend from the same
 * budget.
 */
#include "tessamir_core/ccc/ratchet_walk_budget.h"

#include <string>
#include <utility>

namespace tzm {

RatchetWalkBudgetError::RatchetWalkBudgetError(qint64 steps)
    : std::runtime_error("Ratchet walk of " + std::to_string(steps) +
                         " steps refused: the channel's long walks of this minute are spent") {}

RatchetWalkBudget::RatchetWalkBudget(Clock now) {
  // Started before setClock, whose default clock reads this timer.
  _timer.start();
  setClock(std::move(now));
}

void RatchetWalkBudget::setClock(Clock now) {
  _now = now ? std::move(now) : Clock([this] { return _timer.elapsed(); });
}

bool RatchetWalkBudget::admit(const QString& channelUuid, qint64 steps) {
  if (steps <= longWalkSteps) return true;
  const qint64 now = _now();
  std::deque<qint64>& walks = _longWalks[channelUuid];
  while (!walks.empty() && now - walks.front() >= window.count()) walks.pop_front();
  // Nothing is recorded on refusal, so retries don't prolong the wait.
  if (walks.size() >= static_cast<std::size_t>(longWalksPerWindow)) return false;
  walks.push_back(now);
  return true;
}

void RatchetWalkBudget::require(const QString& channelUuid, qint64 steps) {
  if (!admit(channelUuid, steps)) throw RatchetWalkBudgetError(steps);
}

}  // namespace tzm
