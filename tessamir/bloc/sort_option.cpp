/*
 * Maps sort options to their labels and text names, and stored indexes back to options. Both
 * tables are indexed by the enum value, so a new or moved option must change the enum, the tables
 * and the count together.
 */
#include "tessamir/bloc/sort_option.h"

#include <algorithm>

namespace tzm {

namespace {
constexpr const char* kNames[kSortOptionCount] = {
    "smart",     "tags",         "starred",         "online",    "unread",
    "relayPool", "alphabetical", "alphabeticalRev", "dateAdded", "dateAddedRev"};
constexpr const char* kLabels[kSortOptionCount] = {"Smart",  "Tags",       "Starred", "Online",
                                                   "Unread", "Relay Pool", "A - Z",   "Z - A",
                                                   "Newest", "Oldest"};
}  // namespace

SortOption sortOptionFromClampedIndex(qint64 index) {
  // Clamped as 64 bits before the cast, so an oversized stored value ends at 9 instead of
  // wrapping.
  return static_cast<SortOption>(std::clamp<qint64>(index, 0, kSortOptionCount - 1));
}

QString sortOptionLabel(SortOption option) {
  return QString::fromLatin1(kLabels[static_cast<int>(option)]);
}

QString toString(SortOption option) {
  return QStringLiteral("SortOption.") + QString::fromLatin1(kNames[static_cast<int>(option)]);
}

}  // namespace tzm
