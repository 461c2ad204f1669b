/*
 * Lays out the app bar, the list and a floating add button, and turns presses into routes on the
 * enclosing Navigator. A chat space picked in the list, handed to the constructor or returned by
 * the creation wizard opens through the same method, channelPressed(). Startup work waits for the
 * first show and runs once. The coroutines are static and hold the page through a QPointer,
 * because the page can be destroyed while they wait.
 */
#include "tessamir/channelz/channel_list_page.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/channel_list_sort_menu_w.h"
#include "tessamir/channelz/channel_spaces_list_w.h"
#include "tessamir/dialogs/change_log_dialog.h"
#include "tessamir/relayz/relay_sync_spinner_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {

constexpr int kIconSize = 24;
constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;

}  // namespace

ChannelListTitleW::ChannelListTitleW(QWidget* parent)
    : QLabel(QStringLiteral("Chat Spaces   "), parent) {
  setObjectName(QStringLiteral("channel-list-title"));
  setTextFormat(Qt::PlainText);
}

// Does nothing beyond the normal label handling when the title is not inside a Navigator.
void ChannelListTitleW::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->pushNamed(QStringLiteral("/TestPage"));
  }
}

ChannelListPage::ChannelListPage(std::shared_ptr<ChannelStateUI> openChannel, bool instant,
                                 QWidget* parent)
    : QWidget(parent), _openChannel(std::move(openChannel)), _instant(instant) {
  setAutoFillBackground(true);
  // The user's default only seeds this page. A later choice goes to AppState::sortOption through
  // _onSortChosen(), which leaves the default setting as it was.
  _sortOption =
      sortOptionFromClampedIndex(AppState::instance().settingsState.userSettings.defaultSortOrder);
  _title = new ChannelListTitleW();
  auto* spinner = new RelaySyncSpinnerW();
  _sortMenu =
      new ChannelListSortMenuW(_sortOption, [this](SortOption option) { _onSortChosen(option); });
  _relays = DesktopAwareAppBar::actionButton(MaterialGlyph::cloudQueue, QStringLiteral("Relays"));
  // The Navigator is looked up at the click and not here, since the page need not be inside one
  // while it is being built.
  connect(_relays, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->pushNamed(QStringLiteral("/RelayListPage"));
    }
  });
  _settings = DesktopAwareAppBar::actionButton(MaterialGlyph::settings, QStringLiteral("Settings"));
  for (QToolButton* b : {_relays, _settings}) b->setIconSize({kIconSize, kIconSize});
  connect(_settings, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->pushNamed(QStringLiteral("/settings"));
    }
  });
  auto* bar = new DesktopAwareAppBar(_title, {spinner, _sortMenu, _relays, _settings}, this);
  _list = new ChannelSpacesListW(
      [this](const std::shared_ptr<ChannelStateUI>& channel) { channelPressed(channel); }, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_list, 1);

  // A child of the page but not part of its layout, so it can float over the list. Its position
  // therefore has to be set by hand on each resize.
  _add = new QToolButton(this);
  _add->setObjectName(QStringLiteral("channel-list-add"));
  _add->setIcon(KitIcons::inkedOn(MaterialGlyph::add, ColorRole::onPrimary, ColorRole::primary));
  _add->setIconSize({kIconSize, kIconSize});
  _add->setFixedSize(kFabSize, kFabSize);
  _add->setToolTip(QStringLiteral("Add New Chat Space"));
  _add->setAccessibleName(QStringLiteral("Add New Chat Space"));
  _add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; "
                                     "border-radius: 16px; }")
                          .arg(cssRgba(KitTheme::color(ColorRole::primary))));
  connect(_add, &QToolButton::clicked, this, &ChannelListPage::_addNewChatSpacePressed);
  _add->raise();
}

void ChannelListPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _placeAddButton();
}

void ChannelListPage::_placeAddButton() {
  // Keeps the button 16 pixels from the right and bottom edges: on a page of 400 by 800 its corner
  // goes to 400 - 56 - 16 = 328 and 800 - 56 - 16 = 728.
  _add->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
  _add->raise();
}

void ChannelListPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page can be shown again, for instance after being hidden, and must not reopen the chat space
  // or repeat the changelog check.
  if (_shown) return;
  _shown = true;
  // Deferred so that routes and dialogs are not opened from within the show event itself.
  uiSingleShot(0ms, this, [this] {
    if (_openChannel) {
      if (isMounted(this)) {
        // Takes the chat space out of the member, so the page no longer holds on to it after
        // opening it. A page that is not mounted skips this, and does not turn to the pending link
        // instead.
        const std::shared_ptr<ChannelStateUI> channel = std::exchange(_openChannel, nullptr);
        Zlog::log()->info(QStringLiteral("[CLP] Auto-opening channel: ") +
                          peerTextForLog(channel->name()) + QStringLiteral(" (instant: ") +
                          (_instant ? QStringLiteral("true") : QStringLiteral("false")) +
                          QStringLiteral(")"));
        channelPressed(channel);
      }
    } else {
      _handlePendingDeepLink();
    }
    // Started without being awaited, so it holds up neither the opened chat nor the link.
    _shouldShowChangeLog(this);
  });
}

void ChannelListPage::_handlePendingDeepLink() {
  Zlog::log()->info(QStringLiteral("[CLP] Checking for pending deep link..."));
  AppLinksState& links = AppLinksState::instance();
  if (!links.hasPendingLink()) return;
  Zlog::log()->info(QStringLiteral("[CLP] Found pending deep link, handling it..."));
  // When the page is no longer mounted the link is not handled, and nothing here discards it.
  if (isMounted(this)) links.handleDeepLink(this);
}

QCoro::Task<> ChannelListPage::_shouldShowChangeLog(QPointer<ChannelListPage> self) {
  // Stays false if the check throws, so a failure is logged and no dialog appears.
  bool due = false;
  try {
    due = co_await ChangeLogDialog::shouldShowChangeLog();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[CLP] changelog check failed: ") +
                       QString::fromUtf8(e.what()));
  }
  // The page may have been closed or destroyed during the check, so both are tested again before
  // it is used as the dialog's parent.
  if (!due || !self || !isMounted(self)) co_return;
  co_await ChangeLogDialog::show(self);
}

void ChannelListPage::_onSortChosen(SortOption option) {
  AppState& state = AppState::instance();
  // The option is stored before the notification goes out, so that listeners reading AppState find
  // the new order.
  state.sortOption = option;
  if (state.appStateNotify) state.appStateNotify->notify();
  _sortOption = option;
  _sortMenu->setChosen(option);
}

void ChannelListPage::channelPressed(const std::shared_ptr<ChannelStateUI>& channel) {
  Navigator* navigator = Navigator::of(this);
  const auto& build = LayoutSwitchPages::instance().chatPage;
  // All three conditions are checked before any shared state changes, so a press that can't open a
  // page leaves no new message notifier and doesn't mark the chat space as viewed.
  if (!navigator || !channel || !build) return;
  AppState& state = AppState::instance();
  std::shared_ptr<DynamicMessagesNotify> notify = state.newDynamicMessagesNotify();
  AppActionsUI::viewChannel(channel);
  // The messages are set before the route is pushed, so the notifier is already filled when the
  // page is built from it.
  notify->setList(channel->messages());
  // The builder captures copies of the page function, the notifier and the chat space, and so
  // doesn't depend on this page. `_instant` applies to each chat opened from here, not only to the
  // automatic one: true means no transition, false a fade.
  navigator->push(std::make_unique<PageRoute>(
      QString(), QVariant(), [build, notify, channel] { return build(notify, channel); },
      _instant ? PageTransition::none : PageTransition::fade));
}

void ChannelListPage::_addNewChatSpacePressed() {
  _openCreationWizard(this);
}

QCoro::Task<> ChannelListPage::_openCreationWizard(QPointer<ChannelListPage> self) {
  const auto result = co_await ChannelCreationWizardDialog::show(self);
  // Opens a chat only if the page still exists, the wizard returned a result, its first part is
  // false and its second part holds a chat space. A cancelled wizard or a result with first set to
  // true ends here without opening one.
  if (self && result && !result->first && result->second) self->channelPressed(result->second);
}

}  // namespace tzm
