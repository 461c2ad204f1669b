// The ten orders of the chat-space lists, chosen app-wide; the index is what the user setting
// `defaultSortOrder` stores.
#pragma once

#include <QString>
#include <QtGlobal>

namespace tzm {

enum class SortOption {
  smart,
  tags,
  starred,
  online,
  unread,
  relayPool,
  alphabetical,
  alphabeticalRev,
  dateAdded,
  dateAddedRev,
};

inline constexpr int kSortOptionCount = 10;

// The option at `index` clamped to the valid range (12 gives dateAddedRev, -1 smart).
SortOption sortOptionFromClampedIndex(qint64 index);

// What every place that offers the option shows: "Smart", "A - Z", "Newest", ...
QString sortOptionLabel(SortOption option);

// "SortOption.unread"
QString toString(SortOption option);

}  // namespace tzm
