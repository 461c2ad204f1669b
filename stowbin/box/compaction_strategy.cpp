#include "stowbin/box/compaction_strategy.h"

namespace stowbin {

bool defaultCompactionStrategy(std::int64_t entries, std::int64_t deletedEntries) {
  if (deletedEntries <= 60) return false;
  // With no entries the quotient is infinite, which is above any ratio.
  if (entries == 0) return true;
  return static_cast<double>(deletedEntries) / static_cast<double>(entries) > 0.15;
}

}  // namespace stowbin
