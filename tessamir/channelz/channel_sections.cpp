/*
 * Turns a list of chat spaces into titled sections for the chosen sort option. build() copies the
 * list, sorts the copy up front where the traits or a flat option ask for it, and hands it to the
 * option's section builder. The sectioned builders split the list in the order given and pass the
 * parts to an Emitter, which drops or keeps empty sections and sorts inside a section only if the
 * list was not sorted before. The order inside a section thus rests on stable sorts and on
 * appending in input order. The smart builder ranks by score instead.
 */
#include "tessamir/channelz/channel_sections.h"

#include <QHash>
#include <QMap>
#include <algorithm>

#include "tessamir/channelz/channel_sort_keys.h"
#include "tessamir/channelz/smart_channel_sorter.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"

namespace tzm {

using ChannelPtr = ChannelSorting::ChannelPtr;

namespace {

// Ties keep their input order. The comparator must be strict, giving false for equal items, or the
// standard sort has undefined behaviour.
template <class Before>
void stableSort(QList<ChannelPtr>& channels, Before before) {
  std::stable_sort(channels.begin(), channels.end(), before);
}

// A stable sort by connectedBefore in one pass.
void connectedFirst(QList<ChannelPtr>& channels) {
  // Connection has only two ranks, so a partition is enough. Offline A, online B, offline C,
  // online D becomes B, D, A, C.
  std::stable_partition(channels.begin(), channels.end(),
                        [](const ChannelPtr& c) { return sortkeys::isConnected(*c); });
}

// Two connected or two unconnected chat spaces compare as equal, which leaves their earlier order
// in place under a stable sort.
bool connectedBefore(const ChannelPtr& a, const ChannelPtr& b) {
  return sortkeys::isConnected(*a) && !sortkeys::isConnected(*b);
}

// The count decides first and connection only breaks ties: 5 unread and offline comes before 3
// unread and online, which comes before 3 unread and offline.
bool unreadBefore(const ChannelPtr& a, const ChannelPtr& b) {
  if (a->newMsgCount != b->newMsgCount) return a->newMsgCount > b->newMsgCount;
  return connectedBefore(a, b);
}

// Sections whose order inside comes from the option's comparator (list, column) or from a sort of
// their own (dropdown).
class Emitter {
 public:
  explicit Emitter(const ChannelListTraits& traits) : _traits(traits) {}

  // A fixed header: shown over an empty section only where the view shows empty sections.
  void fixed(const QString& title, MaterialGlyph icon, QList<ChannelPtr> channels,
             bool (*ownSort)(const ChannelPtr&, const ChannelPtr&) = nullptr) {
    if (channels.isEmpty() && !_traits.showEmptySections) return;
    add(title, icon, std::move(channels), ownSort);
  }
  // Shown only when not empty, in every view.
  void ifAny(const QString& title, MaterialGlyph icon, QList<ChannelPtr> channels,
             bool (*ownSort)(const ChannelPtr&, const ChannelPtr&) = nullptr) {
    if (channels.isEmpty()) return;
    add(title, icon, std::move(channels), ownSort);
  }
  // Moves the sections out, so it is the last call on an Emitter.
  ChannelSorting::Sections take() { return std::move(_sections); }

 private:
  void add(const QString& title, MaterialGlyph icon, QList<ChannelPtr> channels,
           bool (*ownSort)(const ChannelPtr&, const ChannelPtr&)) {
    // With sortBeforeSections the list came in sorted by the option, and splitting it kept that
    // order, so the section's own sort is skipped. A null ownSort means the builder has already
    // put the channels in their final order.
    if (!_traits.sortBeforeSections && ownSort) stableSort(channels, ownSort);
    _sections.append({title, icon, std::move(channels), _traits.collapsibleHeaders});
  }

  // Held by reference: the traits must outlive the Emitter. The builders keep to this by making it
  // as a local variable beside their traits parameter.
  const ChannelListTraits& _traits;
  ChannelSorting::Sections _sections;
};

}  // namespace

ChannelListTraits ChannelListTraits::of(ChannelListView view) {
  // The list and the column both take the default member values, so changing a default in the
  // struct changes those two views together.
  if (view != ChannelListView::dropdown) return {};
  return {.sortBeforeSections = false,
          .showEmptySections = false,
          .starredByTag = true,
          .collapsibleHeaders = false,
          .tagIcon = MaterialGlyph::labelOutline,
          // The icon font has no outlined label-off.
          .untaggedIcon = MaterialGlyph::labelOff};
}

MaterialGlyph ChannelSorting::icon(SortOption option) {
  switch (option) {
    case SortOption::smart:
      return MaterialGlyph::lightbulbOutline;
    case SortOption::tags:
      return MaterialGlyph::labelOutline;
    case SortOption::starred:
      return MaterialGlyph::star;
    case SortOption::online:
      return MaterialGlyph::cloudDone;
    case SortOption::unread:
      return MaterialGlyph::mailOutline;
    case SortOption::relayPool:
      return MaterialGlyph::router;
    case SortOption::alphabetical:
    case SortOption::alphabeticalRev:
      return MaterialGlyph::sortByAlpha;
    case SortOption::dateAdded:
      return MaterialGlyph::accessTime;
    case SortOption::dateAddedRev:
      return MaterialGlyph::history;
  }
  // The switch has no default case, which lets the compiler warn when a new option is not handled.
  // This line serves only a value outside the enum.
  return MaterialGlyph::lightbulbOutline;
}

// build() sorts these options up front for every view, because _buildFlatList does no sorting. A
// new flat option left out here would reach the dropdown in input order.
bool ChannelSorting::isFlat(SortOption option) {
  return option == SortOption::alphabetical || option == SortOption::alphabeticalRev ||
         option == SortOption::dateAdded || option == SortOption::dateAddedRev;
}

QString ChannelSorting::unreadBadgeText(qint64 count) {
  if (count < 1) return {};
  if (count >= 999) return QStringLiteral("999+");
  return QString::number(count);
}

void ChannelSorting::_applySorting(QList<ChannelPtr>& channels, SortOption option) {
  switch (option) {
    case SortOption::smart:
      return;  // the smart sections order themselves
    case SortOption::tags:
    case SortOption::online:
      // Both options need only the connected ones in front; the grouping by tag or by state is
      // done later by the builders.
      connectedFirst(channels);
      return;
    case SortOption::starred: {
      // The substring test is made once per chat space, not once per comparison.
      QList<std::pair<int, ChannelPtr>> keyed;
      keyed.reserve(channels.size());
      for (const ChannelPtr& c : channels) {
        // The two tests make one rank: 0 starred and connected, 1 starred and offline, 2 other and
        // connected, 3 other and offline. Comparing one number then gives both levels of the
        // order.
        keyed.append(
            {(sortkeys::containsStarred(*c) ? 0 : 2) + (sortkeys::isConnected(*c) ? 0 : 1), c});
      }
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // The pairs hold their own shared pointers, so overwriting the list in place loses no chat
      // space.
      for (qsizetype i = 0; i < keyed.size(); ++i) channels[i] = keyed.at(i).second;
      return;
    }
    case SortOption::unread:
      stableSort(channels, unreadBefore);
      return;
    case SortOption::relayPool: {
      // Pool names are read once per chat space, not once per comparison.
      QList<std::pair<QString, ChannelPtr>> keyed;
      keyed.reserve(channels.size());
      for (const ChannelPtr& c : channels) keyed.append({sortkeys::poolName(*c), c});
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Names compare by code unit, the same order the QMap in _buildRelayPoolSections uses for
        // its sections.
        if (a.first != b.first) return a.first < b.first;
        return connectedBefore(a.second, b.second);
      });
      for (qsizetype i = 0; i < keyed.size(); ++i) channels[i] = keyed.at(i).second;
      return;
    }
    case SortOption::alphabetical:
    case SortOption::alphabeticalRev: {
      QList<std::pair<QString, ChannelPtr>> keyed;
      keyed.reserve(channels.size());
      for (const ChannelPtr& c : channels) keyed.append({c->name(), c});
      const bool reverse = option == SortOption::alphabeticalRev;
      std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
        // Reversing swaps the operands and does not negate the result, so the comparison stays
        // strict and equal names keep their input order in both directions. The comparison is
        // case-sensitive: "Zoo" comes before "apple".
        return reverse ? b.first < a.first : a.first < b.first;
      });
      for (qsizetype i = 0; i < keyed.size(); ++i) channels[i] = keyed.at(i).second;
      return;
    }
    case SortOption::dateAdded:
    case SortOption::dateAddedRev: {
      QList<std::pair<qint64, ChannelPtr>> keyed;
      keyed.reserve(channels.size());
      for (const ChannelPtr& c : channels) keyed.append({c->creationDate.toMSecsSinceEpoch(), c});
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (qsizetype i = 0; i < keyed.size(); ++i) channels[i] = keyed.at(i).second;
      // With A and B created at 5 and C at 7, oldest first gives A, B, C and the reversal C, B, A.
      // A stable descending sort would give C, A, B, leaving A and B in the same order both ways.
      if (option == SortOption::dateAdded) std::reverse(channels.begin(), channels.end());
      return;
    }
  }
}

ChannelSorting::Sections ChannelSorting::build(const QList<ChannelPtr>& channels, SortOption option,
                                               const ChannelListTraits& traits,
                                               QList<ChannelPtr>* sortedOut) {
  // QList copies on write, so sorting this copy leaves the caller's list in its own order.
  QList<ChannelPtr> sorted = channels;
  if (traits.sortBeforeSections || isFlat(option)) _applySorting(sorted, option);
  // For the dropdown with a sectioned option no sort has run yet, so the caller gets the input
  // order here.
  if (sortedOut) *sortedOut = sorted;
  switch (option) {
    case SortOption::smart:
      return _buildSmartSections(sorted, traits, UiRuntime::clock().nowMs());
    case SortOption::tags:
      return _buildTagsSections(sorted, traits);
    case SortOption::starred:
      return _buildStarredSections(sorted, traits);
    case SortOption::online:
      return _buildOnlineSections(sorted, traits);
    case SortOption::unread:
      return _buildUnreadSections(sorted, traits);
    case SortOption::relayPool:
      return _buildRelayPoolSections(sorted, traits);
    case SortOption::alphabetical:
    case SortOption::alphabeticalRev:
    case SortOption::dateAdded:
    case SortOption::dateAddedRev:
      return _buildFlatList(sorted);
  }
  return {};
}

ChannelSorting::Sections ChannelSorting::_buildSmartSections(const QList<ChannelPtr>& channels,
                                                             const ChannelListTraits& traits,
                                                             qint64 nowMs) {
  QList<ChannelPtr> betaSupport;
  QList<SmartChannelSorter::Scored> scored;
  QList<ChannelPtr> unscored;
  for (const ChannelPtr& channel : channels) {
    // Tested before scoring, so these chat spaces take no place in the ranked tiers and end up in
    // a section of their own at the end.
    if (sortkeys::hasTag(*channel, kTessamirBetaSupportTag)) {
      betaSupport.append(channel);
      continue;
    }
    const bool starred = sortkeys::hasTag(*channel, SmartChannelSorter::kStarredTag);
    // A star is enough to be ranked even without a last-seen date. With neither, the chat space
    // goes straight to the remaining ones.
    if (channel->lastSeenDate || starred) {
      scored.append(SmartChannelSorter::scoredOf(channel, nowMs, starred));
    } else {
      unscored.append(channel);
    }
  }
  SmartChannelSorter::sortScored(scored);
  QList<ChannelPtr> tiers[3];
  QList<ChannelPtr> remaining;
  for (qsizetype i = 0; i < scored.size(); ++i) {
    // Integer division picks the tier: places 0 to 9 give 0, 10 to 19 give 1, 20 to 29 give 2.
    // With 34 scored, the last four land in the remaining list.
    const qsizetype tier = i / kSmartSectionSize;
    (tier < 3 ? tiers[tier] : remaining).append(scored.at(i).channel);
  }
  // Scored ones past the 30th, then every unscored one, re-sorted together.
  remaining.append(unscored);
  SmartChannelSorter::sortConnectedFirst(remaining);

  Emitter out(traits);
  out.fixed(QStringLiteral("Smart"), MaterialGlyph::lightbulbOutline, tiers[0]);
  out.ifAny(QStringLiteral("Occasional"), MaterialGlyph::accessTime, tiers[1]);
  out.ifAny(QStringLiteral("Rare"), MaterialGlyph::starHalf, tiers[2]);
  out.ifAny(QStringLiteral("Remaining"), MaterialGlyph::moreHoriz, remaining);
  out.ifAny(kTessamirBetaSupportTag, MaterialGlyph::supportAgent, betaSupport);
  return out.take();
}

ChannelSorting::Sections ChannelSorting::_buildTagsSections(const QList<ChannelPtr>& channels,
                                                            const ChannelListTraits& traits) {
  // Connected ones first over the whole list: each tag's section then comes out in the order a
  // stable sort of that section alone would give, so no section is sorted again.
  QList<ChannelPtr> ordered = channels;
  // When the list was sorted up front, _applySorting has already put the connected ones first.
  if (!traits.sortBeforeSections) connectedFirst(ordered);
  // The keys are views that own no text, so the tags texts behind them must stay unchanged until
  // toString() copies the titles below.
  QHash<QStringView, QList<ChannelPtr>> byTag;
  QList<ChannelPtr> untagged;
  for (const ChannelPtr& channel : std::as_const(ordered)) {
    const auto tags = sortkeys::tagViews(*channel);
    // A tags text with nothing but blanks and commas is no tag at all: the chat space would
    // otherwise be listed nowhere.
    if (tags.isEmpty()) untagged.append(channel);
    // A chat space with several tags is listed once under each of them.
    for (const QStringView tag : tags) byTag[tag].append(channel);
  }
  QList<QStringView> titles = byTag.keys();
  // A QHash gives its keys in no fixed order, so without this sort the sections could change
  // places between rebuilds. Capitals come first: "Work" stands before "family".
  std::sort(titles.begin(), titles.end());  // code-unit order
  Emitter out(traits);
  for (const QStringView title : std::as_const(titles))
    out.ifAny(title.toString(), traits.tagIcon, byTag.value(title));
  out.ifAny(QStringLiteral("Untagged"), traits.untaggedIcon, untagged);
  return out.take();
}

ChannelSorting::Sections ChannelSorting::_buildStarredSections(const QList<ChannelPtr>& channels,
                                                               const ChannelListTraits& traits) {
  QList<ChannelPtr> starred;
  QList<ChannelPtr> others;
  for (const ChannelPtr& channel : channels) {
    // Where the list is sorted up front, this must be the same test _applySorting ranks by, so
    // that the split follows the sorted order. The two tests can differ: "Starred things" contains
    // the word without holding the tag.
    const bool isStarred =
        traits.starredByTag ? SmartChannelSorter::_hasTag(*channel, SmartChannelSorter::kStarredTag)
                            : sortkeys::containsStarred(*channel);
    (isStarred ? starred : others).append(channel);
  }
  Emitter out(traits);
  out.fixed(QStringLiteral("Starred"), MaterialGlyph::star, starred, connectedBefore);
  out.fixed(QStringLiteral("Others"), MaterialGlyph::moreVert, others, connectedBefore);
  return out.take();
}

ChannelSorting::Sections ChannelSorting::_buildOnlineSections(const QList<ChannelPtr>& channels,
                                                              const ChannelListTraits& traits) {
  QList<ChannelPtr> online;
  QList<ChannelPtr> offline;
  for (const ChannelPtr& channel : channels) {
    (sortkeys::isConnected(*channel) ? online : offline).append(channel);
  }
  Emitter out(traits);
  // No sort is passed: everyone in a section shares the same connection state, so connectedBefore
  // would change nothing.
  out.fixed(QStringLiteral("Online"), MaterialGlyph::cloudDone, online);
  out.fixed(QStringLiteral("Offline"), MaterialGlyph::cloudOff, offline);
  return out.take();
}

ChannelSorting::Sections ChannelSorting::_buildUnreadSections(const QList<ChannelPtr>& channels,
                                                              const ChannelListTraits& traits) {
  QList<ChannelPtr> unread;
  QList<ChannelPtr> read;
  for (const ChannelPtr& channel : channels) {
    (channel->newMsgCount > 0 ? unread : read).append(channel);
  }
  Emitter out(traits);
  out.fixed(QStringLiteral("Unread"), MaterialGlyph::mailOutline, unread, unreadBefore);
  // Unlike "Unread", this header does not show over an empty section in any view. The counts no
  // longer matter here, so only connection orders the section.
  out.ifAny(QStringLiteral("Read"), MaterialGlyph::doneAll, read, connectedBefore);
  return out.take();
}

ChannelSorting::Sections ChannelSorting::_buildRelayPoolSections(const QList<ChannelPtr>& channels,
                                                                 const ChannelListTraits& traits) {
  // The map keeps its keys sorted, so the sections come out by pool name. A key exists only once a
  // channel was appended, so no section is empty.
  QMap<QString, QList<ChannelPtr>> byPool;
  for (const ChannelPtr& channel : channels) byPool[sortkeys::poolName(*channel)].append(channel);
  Emitter out(traits);
  for (auto it = byPool.cbegin(); it != byPool.cend(); ++it) {
    out.ifAny(it.key(), MaterialGlyph::router, it.value(), connectedBefore);
  }
  return out.take();
}

ChannelSorting::Sections ChannelSorting::_buildFlatList(const QList<ChannelPtr>& channels) {
  // An empty list gives no section at all, not one section without rows.
  if (channels.isEmpty()) return {};
  return {ChannelSection{QString(), MaterialGlyph::label, channels, false}};
}

}  // namespace tzm
