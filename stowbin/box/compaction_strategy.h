#pragma once
// When a box is compacted: asked after every written batch with the number of live keys and
// the number of frames made obsolete since the last compaction.

#include <cstdint>
#include <functional>

namespace stowbin {

using CompactionStrategy = std::function<bool(std::int64_t entries, std::int64_t deletedEntries)>;

// More than 60 obsolete frames, and more than 15 % of the live ones (no live key at all
// counts as above).
bool defaultCompactionStrategy(std::int64_t entries, std::int64_t deletedEntries);

}  // namespace stowbin
