// The per-channel budget of long ratchet walks: short walks always pass, a channel's long walks
// are counted over a sliding minute, channels do not share a budget.
#include "tessamir_core/ccc/ratchet_walk_budget.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

TEST(RatchetWalkBudget, LongWalksPerChannelPerMinute) {
  qint64 now = 1'000;
  RatchetWalkBudget budget([&now] { return now; });
  const QString a = QStringLiteral("channel-a");
  const QString b = QStringLiteral("channel-b");
  const qint64 longWalk = RatchetWalkBudget::longWalkSteps + 1;

  for (int i = 0; i < 100; ++i) EXPECT_TRUE(budget.admit(a, RatchetWalkBudget::longWalkSteps));
  for (int i = 0; i < RatchetWalkBudget::longWalksPerWindow; ++i) {
    EXPECT_TRUE(budget.admit(a, longWalk)) << i;
    now += 1'000;
  }
  EXPECT_FALSE(budget.admit(a, longWalk));
  EXPECT_THROW(budget.require(a, longWalk), RatchetWalkBudgetError);
  // A refused walk takes nothing, short walks still pass, another channel has its own budget.
  EXPECT_TRUE(budget.admit(a, 1));
  EXPECT_TRUE(budget.admit(b, longWalk));

  // The first long walk of `a` leaves the window a minute after it began.
  now = 1'000 + RatchetWalkBudget::window.count() - 1;
  EXPECT_FALSE(budget.admit(a, longWalk));
  now += 1;
  EXPECT_TRUE(budget.admit(a, longWalk));
  EXPECT_FALSE(budget.admit(a, longWalk));

  try {
    budget.require(a, longWalk);
    FAIL();
  } catch (const RatchetWalkBudgetError& e) {
    EXPECT_STREQ(e.what(),
                 "Ratchet walk of 16385 steps refused: the channel's long walks of this minute "
                 "are spent");
  }
}

}  // namespace
}  // namespace tzm
