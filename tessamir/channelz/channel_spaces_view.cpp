/*
 * Sorts and sections the connection's chat spaces, then hands the result to a notifier that feeds
 * the scrolling list. The constructor builds once directly; after that each app-state notification
 * builds again and may take over the work of another view. Scroll offsets flow to AppState only
 * once restoreScroll has run, after the first show.
 */
#include "tessamir/channelz/channel_spaces_view.h"

#include <QVBoxLayout>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_sections_notify.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/list_scroll_controller.h"

namespace tzm {

ChannelSpacesView::ChannelSpacesView(ChannelListView view, QString scrollKey, int trailingSpace,
                                     std::function<void(ChannelPtr)> onChannelPressed,
                                     QWidget* parent)
    : QWidget(parent),
      _traits(ChannelListTraits::of(view)),
      _scrollKey(std::move(scrollKey)),
      _onChannelPressed(std::move(onChannelPressed)) {
  ChannelSectionsNotify::Actions actions;
  actions.onTap = [this](const ChannelPtr& channel) { press(channel); };
  // openMenu is pure virtual here, so it may only be reached through this later callback, never
  // from the constructor itself.
  actions.onMenu = [this](const ChannelPtr& channel, QPoint global) { openMenu(channel, global); };
  _notify =
      new ChannelSectionsNotify(ChannelRowLook::list, std::move(actions), trailingSpace, this);
  _list = new DynamicListWidget(_notify, {}, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_list);
  _buildSortedWidgetList();
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            [this] { build(true); });
  }
  connect(_list->controller(), &ListScrollController::offsetChanged, this, [this](double offset) {
    // Offsets reported before the restore are dropped; storing them could overwrite the saved
    // position with the list's initial one.
    if (_restored && AppState::exists()) {
      AppState::instance().scrollOffsets.insert(_scrollKey, offset);
    }
  });
}

namespace {

// The last notification's sort and sections: the home list and every chat-space column rebuild
// on the same notification from the same list, so the first one's work serves the others.
struct SharedBuild {
  // Zero marks a result that no notification may reuse.
  quint64 generation = 0;
  SortOption option = SortOption::smart;
  ChannelListTraits traits;
  // Holding this copy keeps the list's buffer alive, so an equal data pointer cannot be a recycled
  // address.
  QList<ChannelSpacesView::ChannelPtr> source;
  ChannelSorting::Sections sections;
  QList<ChannelSpacesView::ChannelPtr> sorted;
};

SharedBuild& sharedBuild() {
  static SharedBuild build;
  return build;
}

}  // namespace

void ChannelSpacesView::_buildSortedWidgetList() {
  build(false);
}

void ChannelSpacesView::build(bool onNotification) {
  const SortOption option =
      AppState::exists() ? AppState::instance().sortOption : SortOption::smart;
  const QList<ChannelPtr>& channels = ConnectionStateUI::instance().channelStates;
  SharedBuild& shared = sharedBuild();
  const quint64 generation =
      AppState::exists() ? AppState::instance().appStateNotify->generation() : 0;
  // Only within one notification: between two, a chat space may have changed in place.
  const bool reuse = onNotification && generation != 0 && shared.generation == generation &&
                     shared.option == option && shared.traits == _traits &&
                     shared.source.constData() == channels.constData() &&
                     shared.source.size() == channels.size();
  if (!reuse) {
    shared.sections = ChannelSorting::build(channels, option, _traits, &shared.sorted);
    // A direct build stores 0, so a notification that follows sorts afresh. After a build at
    // generation 7, another view with equal traits reuses it during 7 but not at 8.
    shared.generation = onNotification ? generation : 0;
    shared.option = option;
    shared.traits = _traits;
    shared.source = channels;
  }
  _sortedChannelStates = shared.sorted;
  _notify->setSections(shared.sections);
}

void ChannelSpacesView::press(const ChannelPtr& channel) {
  if (_onChannelPressed && channel) _onChannelPressed(channel);
}

void ChannelSpacesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_restored) return;
  // After the first layout, when the list knows its extents.
  uiSingleShot(std::chrono::milliseconds(0), this, [this] { restoreScroll(); });
}

void ChannelSpacesView::restoreScroll() {
  // Several shows before the timer fires can queue several calls; only the first acts.
  if (_restored) return;
  // Set ahead of the early return and the lookup, so a view with nothing saved still starts
  // recording its offsets.
  _restored = true;
  if (!AppState::exists()) return;
  const auto saved = AppState::instance().scrollOffsets.constFind(_scrollKey);
  if (saved != AppState::instance().scrollOffsets.cend()) _list->controller()->jumpTo(*saved);
}

}  // namespace tzm
