// How the chat-space lists order and section their chat spaces for the app-wide sort option. One
// module serves the three list views (the home page's list, the chat-space column and the
// selector dropdown); where they differ is a ChannelListTraits value, not a copy of the rules.
// The result is data (titled sections of chat spaces) that the views draw.
//
//   auto sections = ChannelSorting::build(store.channelStates, state.sortOption,
//                                         ChannelListTraits::of(ChannelListView::list));
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "tessamir/bloc/sort_option.h"
#include "tessamir/widgetz/kit_icons.h"

namespace tzm {

class ChannelStateUI;

enum class ChannelListView { list, column, dropdown };

struct ChannelListTraits {
  // The list and the column: the option's comparator runs before sectioning, and the fixed
  // headers ("Smart", "Starred", "Others", "Online", "Offline", "Unread") show over empty
  // sections. The dropdown sorts only the flat options up front, sorts each section by itself
  // and never shows an empty section.
  bool sortBeforeSections = true;
  bool showEmptySections = true;
  // The starred sections test the tag exactly (dropdown) or "Starred" anywhere in the tags text.
  bool starredByTag = false;
  bool collapsibleHeaders = true;
  MaterialGlyph tagIcon = MaterialGlyph::tag;
  MaterialGlyph untaggedIcon = MaterialGlyph::labelOff;

  static ChannelListTraits of(ChannelListView view);

  friend bool operator==(const ChannelListTraits&, const ChannelListTraits&) = default;
};

struct ChannelSection {
  // Empty for the one headerless section of a flat option.
  QString title;
  MaterialGlyph icon = MaterialGlyph::label;
  QList<std::shared_ptr<ChannelStateUI>> channels;
  bool collapsible = false;

  bool hasHeader() const { return !title.isEmpty(); }
};

class ChannelSorting {
 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  using Sections = QList<ChannelSection>;

  static constexpr int kSmartSectionSize = 10;
  static inline const QString kTessamirBetaSupportTag = QStringLiteral("Tessamir Beta Support");

  // The option's icon wherever a chip or header shows it.
  static MaterialGlyph icon(SortOption option);
  // A-Z, Z-A, Newest and Oldest: one list without sections.
  static bool isFlat(SortOption option);

  // The whole rebuild: a copy of `channels`, sorted and sectioned for the view, the clock read
  // once. `sorted`, when given, receives the copy as sorted before sectioning.
  static Sections build(const QList<ChannelPtr>& channels, SortOption option,
                        const ChannelListTraits& traits, QList<ChannelPtr>* sorted = nullptr);

  // The option's comparator, stable. "Newest" is exactly "Oldest" reversed, so that chat spaces
  // created at the same instant also come in opposite orders.
  static void _applySorting(QList<ChannelPtr>& channels, SortOption option);

  static Sections _buildSmartSections(const QList<ChannelPtr>& channels,
                                      const ChannelListTraits& traits, qint64 nowMs);
  static Sections _buildTagsSections(const QList<ChannelPtr>& channels,
                                     const ChannelListTraits& traits);
  static Sections _buildStarredSections(const QList<ChannelPtr>& channels,
                                        const ChannelListTraits& traits);
  static Sections _buildOnlineSections(const QList<ChannelPtr>& channels,
                                       const ChannelListTraits& traits);
  static Sections _buildUnreadSections(const QList<ChannelPtr>& channels,
                                       const ChannelListTraits& traits);
  static Sections _buildRelayPoolSections(const QList<ChannelPtr>& channels,
                                          const ChannelListTraits& traits);
  static Sections _buildFlatList(const QList<ChannelPtr>& channels);

  // Nothing below 1, the count up to 998, "999+" from 999.
  static QString unreadBadgeText(qint64 count);
};

}  // namespace tzm
