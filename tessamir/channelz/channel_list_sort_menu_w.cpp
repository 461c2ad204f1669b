/*
 * Builds the menu once and afterwards only swaps its icons. Picking an entry reports its option
 * through the callback and does not move the mark; that happens when the owner answers with
 * setChosen(). Both construction and setChosen() end in mark(), which compares the number stored
 * in each entry with the chosen option.
 */
#include "tessamir/channelz/channel_list_sort_menu_w.h"

#include <QMenu>
#include <QPixmap>

#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr int kIconSize = 24;
constexpr int kMarkSize = 18;

}  // namespace

ChannelListSortMenuW::ChannelListSortMenuW(SortOption chosen, Chosen onChosen, QWidget* parent)
    : QToolButton(parent), _chosen(chosen), _onChosen(std::move(onChosen)) {
  setObjectName(QStringLiteral("channel-list-sort"));
  setIcon(DesktopAwareAppBar::actionIcon(MaterialGlyph::sort));
  setIconSize({kIconSize, kIconSize});
  setToolTip(QStringLiteral("Sort channels"));
  setAutoRaise(true);
  _menu = new QMenu(this);
  setMenu(_menu);
  setPopupMode(QToolButton::InstantPopup);
  fill();
}

void ChannelListSortMenuW::setChosen(SortOption chosen) {
  _chosen = chosen;
  mark();
}

void ChannelListSortMenuW::fill() {
  QAction* head = _menu->addAction(QStringLiteral("Sort By"));
  QFont bold = head->font();
  bold.setBold(true);
  head->setFont(bold);
  head->setEnabled(false);
  // The loop index becomes the option, so the enum's values must run from 0 to kSortOptionCount -
  // 1 without gaps.
  for (int i = 0; i < kSortOptionCount; ++i) {
    const auto option = static_cast<SortOption>(i);
    QAction* entry = _menu->addAction(sortOptionLabel(option));
    entry->setData(i);
    connect(entry, &QAction::triggered, this, [this, option] {
      if (_onChosen) _onChosen(option);
    });
  }
  mark();
}

void ChannelListSortMenuW::mark() {
  // The mark is the icon alone, the others a blank of its size: the rows' labels line up.
  QPixmap blank(kMarkSize, kMarkSize);
  blank.fill(Qt::transparent);
  const QIcon check(
      KitIcons::tinted(MaterialGlyph::check, kMarkSize, KitTheme::color(ColorRole::primary)));
  for (QAction* entry : _menu->actions()) {
    // The heading carries no data and is skipped. Option 0 is not, since a stored 0 is still a
    // valid QVariant.
    if (!entry->data().isValid()) continue;
    entry->setIcon(static_cast<SortOption>(entry->data().toInt()) == _chosen ? check
                                                                             : QIcon(blank));
  }
}

}  // namespace tzm
