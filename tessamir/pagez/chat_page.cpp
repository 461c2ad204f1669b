#include "tessamir/pagez/chat_page.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/channelz/channel_selector_dropdown_w.h"
#include "tessamir/devtoolz/test_actions.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/relayz/relay_sync_spinner_w.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

LoggerPtr log() {
  return Zlog::log();
}
QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}
QString num(double value) {
  return QString::number(value);
}

}  // namespace

ChatPage::ChatPage(std::shared_ptr<ChannelStateUI> channel,
                   std::shared_ptr<DynamicMessagesNotify> notify, QWidget* parent)
    : QWidget(parent), channelStateUI(std::move(channel)), dynNotify(std::move(notify)) {
  setAutoFillBackground(true);
  _scrollController = new ListScrollController(this);
  log()->info(QStringLiteral("[ChatPage] initState() dynNotify: ") +
              QString::number(dynNotify->rowCount()));
  dynNotify->callback = [self = QPointer(this)] {
    if (self) self->newItemAddedCallback();
  };
  // Before the column's own listener on the same controller, so this one runs first.
  connect(_scrollController, &ListScrollController::offsetChanged, this, &ChatPage::_onScroll);
  // Every arrival or failure of an older page ends with this notification.
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            &ChatPage::_settleLoading);
  }
  _chatWidgetController = std::make_shared<ChatWidgetController>(_scrollController);

  _selector = new ChannelSelectorDropdownW(channelStateUI,
                                           [this](const std::shared_ptr<ChannelStateUI>& chosen) {
                                             if (chosen && chosen->uuid != channelStateUI->uuid)
                                               _navigateToChannel(chosen);
                                           });
  QList<QWidget*> actions{new RelaySyncSpinnerW()};
  if (AppState::exists() && AppState::instance().settingsState.isDeveloperMode) {
    auto* simulator = DesktopAwareAppBar::actionButton(MaterialGlyph::bugReport,
                                                       QStringLiteral("Relay simulator"));
    connect(simulator, &QToolButton::clicked, this,
            [this] { TestActions::toggleSimulator(channelStateUI); });
    auto* settings =
        DesktopAwareAppBar::actionButton(MaterialGlyph::settings, QStringLiteral("Settings"));
    connect(settings, &QToolButton::clicked, this, [this] {
      if (Navigator* navigator = Navigator::of(this)) {
        navigator->pushNamed(QStringLiteral("/settings"));
      }
    });
    actions << simulator << settings;
    _simulator = simulator;
    _settings = settings;
  }
  auto* bar = new DesktopAwareAppBar(_selector, actions, this);
  _column = new ChatWidgetState(
      {channelStateUI, dynNotify, _chatWidgetController, [this] { forceLoadMore(); }}, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_column, 1);
}

ChatPage::~ChatPage() {
  dynNotify->delCallback();
  disconnect(_scrollController, nullptr, this, nullptr);
  if (_subscribedRoute && AppState::exists()) {
    AppState::instance().routeObserver.unsubscribe(this);
  }
  if (!_isNavigatingAway && AppState::exists()) AppActionsUI::viewChannelListPage();
  if (dynNotify->llist) {
    for (const auto& row : *dynNotify->llist) {
      if (row) row->detailsOpen = false;
    }
  }
  // The column's list reads the scroll controller until it goes: it goes first.
  delete _column;
}

void ChatPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_subscribedRoute || !AppState::exists()) return;
  Route* route = routeOf(this);
  if (!route || route->isModal()) return;
  _subscribedRoute = route;
  AppState::instance().routeObserver.subscribe(this, route);
}

void ChatPage::redraw() {
  const ChatWidgetController& c = *_chatWidgetController;
  log()->trace(QStringLiteral("[ChatPage] At Top: ") + flag(c.isAtTop) +
               QStringLiteral(", At Bottom: ") + flag(c.isAtBottom));
  if (_column) _column->setWidget(_column->widget());
}

void ChatPage::logFlags() const {
  const ChatWidgetController& c = *_chatWidgetController;
  log()->trace(QStringLiteral("[ChatPage] _isAtTop: ") + flag(c.isAtTop) +
               QStringLiteral(", _isAtBottom: ") + flag(c.isAtBottom) +
               QStringLiteral(", _isAtMiddle: ") + flag(c.isAtMiddle));
}

void ChatPage::_onScroll() {
  const double offset = _scrollController->offset();
  const double max = _scrollController->maxScrollExtent();
  // The column's near-top band, and its flag left to the column: a page writing its own would
  // hide the column's arrival at the top, and a band beyond the top is never reached by keys or
  // by a step that ends within it.
  if (offset <= 0) {
    handleAtBottom();
  } else if (offset >= max - ChatWidgetState::kNearTopPx) {
    handleAtTop();
  } else {
    handleAtMiddle();
  }
}

void ChatPage::handleAtTop() {
  ChatWidgetController& c = *_chatWidgetController;
  // Once per arrival: staying at the top asks for nothing more.
  if (c.isAtTop) return;
  c.isAtTop = true;
  c.isAtBottom = false;
  c.isAtMiddle = false;
  redraw();
  if (c.hasMore && !c.isLoading) {
    log()->info(QStringLiteral("[ChatPage] handleAtTop() - Load older messages, saved offset: ") +
                num(_scrollController->offset()) + QStringLiteral(", saved count: ") +
                QString::number(dynNotify->rowCount()));
    forceLoadMore();
  }
  logFlags();
}

void ChatPage::handleAtMiddle() {
  ChatWidgetController& c = *_chatWidgetController;
  if (c.isAtMiddle) return;
  c.isAtMiddle = true;
  c.isAtTop = false;
  c.isAtBottom = false;
  log()->trace(QStringLiteral("[ChatPage] handleAtMiddle()"));
  redraw();
  logFlags();
}

void ChatPage::handleAtBottom() {
  ChatWidgetController& c = *_chatWidgetController;
  if (c.isAtBottom) return;
  c.isAtBottom = true;
  c.isAtTop = false;
  c.isAtMiddle = false;
  log()->trace(QStringLiteral("[ChatPage] handleAtBottom()"));
  redraw();
  logFlags();
}

void ChatPage::forceLoadMore() {
  ChatWidgetController& c = *_chatWidgetController;
  if (c.isLoading) return;
  log()->info(QStringLiteral("[ChatPage] forceLoadMore() - saved offset: ") +
              num(_scrollController->offset()) + QStringLiteral(", saved count: ") +
              QString::number(dynNotify->rowCount()));
  c.isLoading = true;
  redraw();
  AppActionsUI::getPrevMsgs(channelStateUI->dbid);
  // Nothing is on its way when the request was not sent.
  _settleLoading();
}

void ChatPage::_settleLoading() {
  if (!_chatWidgetController->isLoading) return;
  // A page's rows reach the views before the request is marked done: look after this turn.
  uiSingleShot(std::chrono::milliseconds(0), this, [this] {
    ChatWidgetController& c = *_chatWidgetController;
    if (!c.isLoading || !AppState::exists() ||
        AppState::instance().loadingPrevChannels.contains(channelStateUI->dbid)) {
      return;
    }
    c.isLoading = false;
    c.hasMore = channelStateUI->hasMoreMessages && !channelStateUI->allMsgsLoaded;
    redraw();
  });
}

void ChatPage::newItemAddedCallback() {
  // The reversed list keeps the rows on screen where they were when older rows join above them.
  if (!_isRouteVisible) {
    // The column offers its jump-to-newest arrow when the person comes back.
    _chatWidgetController->isAtBottom = false;
    redraw();
  }
}

void ChatPage::onSizeChanged(QSize size) {
  log()->trace(QStringLiteral("[ChatPage.onSizeChanged()] Called with size: ") +
               num(size.width()) + QStringLiteral(" x ") + num(size.height()));
  // Once the page is on its way out (the layout switch replaced it a moment ago, or it replaced
  // itself), a second switch would open a second multi-column page.
  Route* route = routeOf(this);
  if (_isNavigatingAway || !route || !route->isCurrent()) return;
  const double width = size.width();
  if (!_lastWidth) {
    _lastWidth = width;
    log()->trace(QStringLiteral("[ChatPage.onSizeChanged()] Initial width set to: ") + num(width));
    return;
  }
  const int oldCount = calculateChatColumns(*_lastWidth);
  const int newCount = calculateChatColumns(width);
  log()->trace(QStringLiteral("[ChatPage.onSizeChanged()] Size changed: ") + num(*_lastWidth) +
               QStringLiteral("px → ") + num(width) + QStringLiteral("px (columns: ") +
               QString::number(oldCount) + QStringLiteral(" → ") + QString::number(newCount) +
               QLatin1Char(')'));
  _lastWidth = width;
  if (oldCount >= 2 || newCount < 2) {
    log()->trace(
        QStringLiteral("[ChatPage.onSizeChanged()] No threshold crossed, staying on ChatPage"));
    return;
  }
  AppState& state = AppState::instance();
  state.initChatColumns(newCount);
  state.setColumnChannel(0, channelStateUI);
  log()->info(QStringLiteral("[ChatPage.onSizeChanged()] About to navigate to /chat_responsive"));
  if (!isMounted(this)) return;
  _isNavigatingAway = true;
  // The multi-column page is the root of the wide layout: nothing stays beneath it to go back to.
  Navigator::of(this)->pushNamedAndRemoveUntil(AlertCapableMixin::kResponsiveRoute,
                                               [](const Route*) { return false; });
}

void ChatPage::didPushNext() {
  log()->trace(QStringLiteral("[ChatPage] didPushNext()"));
  _isRouteVisible = false;
}

void ChatPage::didPopNext() {
  log()->trace(QStringLiteral("[ChatPage] didPopNext()"));
  _isRouteVisible = true;
}

void ChatPage::_navigateToChannel(const std::shared_ptr<ChannelStateUI>& channel) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  _isNavigatingAway = true;
  std::shared_ptr<DynamicMessagesNotify> notify = AppState::instance().newDynamicMessagesNotify();
  AppActionsUI::viewChannel(channel);
  notify->setList(channel->messages());
  navigator->pushReplacement(AlertCapableMixin::_createInstantPageRoute(
      [channel, notify] { return new ChatPage(channel, notify); },
      AlertCapableMixin::kChatPageRoute));
}

}  // namespace tzm
