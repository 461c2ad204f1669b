/*
 * Turns window resizes, metrics signals and navigator history changes into layout checks for one
 * page, and replaces the navigation stack when the column count calls for it. The first show hooks
 * up the window and the navigator and queues the start-up step, which records a size and a column
 * count. Later checks compare with that record and update it. A check that decides to switch goes
 * through the guarded switch, which holds off another one for a moment. The checks run from
 * timers, so they ask again whether the page is still mounted.
 */
#include "tessamir/mixins/alert_capable_mixin.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/global_ui_alert.h"

namespace tzm {

using namespace std::chrono_literals;

LayoutSwitchPages& LayoutSwitchPages::instance() {
  static LayoutSwitchPages pages;
  return pages;
}

// The page may not be in its final window yet, so only the page is filtered here; the window
// follows at the first show.
AlertCapableMixin::AlertCapableMixin(QWidget* page, SizeHook onSizeChanged)
    : _page(page), _onSizeChanged(std::move(onSizeChanged)) {
  if (AppState::exists()) {
    connect(AppState::instance().metricsNotifier.get(), &ChangeNotifier::changed, this,
            &AlertCapableMixin::_onSystemMetricsChanged);
  }
  if (_page) _page->installEventFilter(this);
}

// As a member of the page, the mixin is destroyed before the page's QWidget base, so _page still
// points to it here. _window is null if the window went first.
AlertCapableMixin::~AlertCapableMixin() {
  if (_window) _window->removeEventFilter(this);
  GlobalUIAlert::unregisterPageContext(_page);
}

std::unique_ptr<Route> AlertCapableMixin::_createInstantPageRoute(std::function<QWidget*()> page,
                                                                  const QString& name) {
  return std::make_unique<PageRoute>(name, QVariant(), std::move(page), PageTransition::none);
}

// Returns false throughout, so the watched widgets still receive their events.
bool AlertCapableMixin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _page) {
    switch (event->type()) {
      case QEvent::Show:
        if (!_shown) {
          _shown = true;
          // Resizes of the window, not of the page: an embedded page is narrower than the window.
          _window = _page->window();
          // A page that is its own window already has the filter, and its resizes arrive in the
          // branch for the page.
          if (_window && _window != _page) _window->installEventFilter(this);
          if (Navigator* navigator = Navigator::of(_page)) {
            connect(navigator, &Navigator::historyChanged, this,
                    &AlertCapableMixin::_onHistoryChanged);
          }
          _didChangeDependencies();
          uiSingleShot(0ms, this, [this] { _startUp(); });
        }
        break;
      case QEvent::PaletteChange:
      case QEvent::FontChange:
        if (_shown) _didChangeDependencies();
        break;
      case QEvent::Resize:
        if (_window == _page) _scheduleNextSizeCheck();
        break;
      default:
        break;
    }
  } else if (watched == _window && event->type() == QEvent::Resize) {
    _scheduleNextSizeCheck();
  }
  return false;
}

bool AlertCapableMixin::mounted() const {
  return _page && isMounted(_page);
}

// Without media query data this is the invalid QSize, whose width is -1.
QSize AlertCapableMixin::windowSize() const {
  std::optional<MediaQueryData> data = MediaQuery::of(_page);
  return data ? data->size : QSize();
}

void AlertCapableMixin::_didChangeDependencies() {
  uiSingleShot(0ms, this, [this] {
    if (mounted()) GlobalUIAlert::registerPageContext(_page);
  });
}

void AlertCapableMixin::_startUp() {
  if (!mounted()) return;
  GlobalUIAlert::registerPageContext(_page);
  const QSize size = windowSize();
  const int n = calculateChatColumns(size.width());
  _lastSize = size;
  _lastColumnCount = n;
  Route* route = routeOf(_page);
  _wasCurrent = route && route->isCurrent();
  _checkInitialLayoutSwitch(n);
}

// Acts only on the change from covered to current; history changes that leave the page on top, or
// covered, just update _wasCurrent.
void AlertCapableMixin::_onHistoryChanged() {
  Route* route = routeOf(_page);
  const bool current = route && route->isCurrent();
  const bool cameBack = current && !_wasCurrent;
  _wasCurrent = current;
  // Before the start-up step the page has not been checked once yet: that step does it.
  if (cameBack && _lastColumnCount) uiSingleShot(0ms, this, [this] { _recheckOnTop(); });
}

void AlertCapableMixin::_recheckOnTop() {
  if (!mounted()) return;
  if (_isLayoutSwitching) {
    // A crossing seen under the cover set the guard: the check waits for it to pass.
    uiSingleShot(kSwitchGuard, this, [this] { _recheckOnTop(); });
    return;
  }
  const QSize size = windowSize();
  const int n = calculateChatColumns(size.width());
  const bool resized = !_lastSize || size != *_lastSize;
  _lastSize = size;
  _lastColumnCount = n;
  // After a switch the size hook is skipped here, unlike in _sizeCheck, which calls it after
  // switching too.
  if (_checkInitialLayoutSwitch(n)) return;
  if (resized && _onSizeChanged) _onSizeChanged(size);
}

// Several resizes before the timer fires give one check, which reads the size current by then.
void AlertCapableMixin::_scheduleNextSizeCheck() {
  if (_sizeCheckPending || !mounted()) return;
  _sizeCheckPending = true;
  uiSingleShot(0ms, this, [this] {
    // Cleared before the check, so a resize caused by the check itself can schedule the next one.
    _sizeCheckPending = false;
    _sizeCheck();
  });
}

void AlertCapableMixin::_sizeCheck() {
  if (!mounted() || !_shown) return;
  const QSize size = windowSize();
  if (!_lastSize) {
    _lastSize = size;
    _lastColumnCount = calculateChatColumns(size.width());
    return;
  }
  if (size == *_lastSize) return;
  _lastSize = size;
  const int n = calculateChatColumns(size.width());
  // A count change during the guard is deliberately not recorded. After a switch to 3 columns, a
  // narrowing to 1 within the guard leaves 3 on record, so the next size change at 1 column still
  // differs and switches.
  if (n != _lastColumnCount.value_or(1) && !_isLayoutSwitching) {
    _lastColumnCount = n;
    _guardedSwitch(n);
  }
  if (_onSizeChanged) _onSizeChanged(size);
}

void AlertCapableMixin::_onSystemMetricsChanged() {
  if (!mounted() || !_shown) return;
  uiSingleShot(0ms, this, [this] { _metricsCheck(); });
}

// When the count changed, this records the size and switches without calling the hook. A size
// check still pending then finds the size unchanged and returns, so the hook does not run for that
// size.
void AlertCapableMixin::_metricsCheck() {
  if (!mounted()) return;
  const QSize size = windowSize();
  const int n = calculateChatColumns(size.width());
  if (n == _lastColumnCount.value_or(1) || _isLayoutSwitching) {
    if (!_lastSize || size != *_lastSize) {
      _lastSize = size;
      if (_onSizeChanged) _onSizeChanged(size);
    }
    return;
  }
  _lastSize = size;
  _lastColumnCount = n;
  _guardedSwitch(n);
}

bool AlertCapableMixin::_checkInitialLayoutSwitch(int n) {
  Route* route = routeOf(_page);
  if (!route || !route->isCurrent()) return false;
  const QString& name = route->name();
  const bool narrowLayoutPage = name == kChannelListRoute || name == kChatPageRoute;
  if ((n >= 2 && narrowLayoutPage) || (n < 2 && name == kResponsiveRoute)) {
    _guardedSwitch(n);
    // Means the guarded switch ran; the stack can still be the same, for instance when a columns
    // page already lies beneath.
    return true;
  }
  return false;
}

void AlertCapableMixin::_guardedSwitch(int n) {
  _isLayoutSwitching = true;
  _handleResponsiveLayoutSwitch(n);
  uiSingleShot(kSwitchGuard, this, [this] {
    if (mounted()) _isLayoutSwitching = false;
  });
}

void AlertCapableMixin::_handleResponsiveLayoutSwitch(int n) {
  Route* route = routeOf(_page);
  if (!route || !route->isCurrent()) return;
  Navigator* navigator = route->navigator();
  // A copy, because the route that owns the name may be removed below.
  const QString name = route->name().isEmpty() ? QStringLiteral("unknown") : route->name();
  const LayoutSwitchPages& pages = LayoutSwitchPages::instance();
  AppState& state = AppState::instance();
  const auto keepNone = [](const Route*) { return false; };

  if (n < 2) {
    if (name != kResponsiveRoute) return;
    // Taken before the stack is replaced; the shared pointer keeps the channel alive from here on.
    std::shared_ptr<ChannelStateUI> channel =
        state.chatColumns.empty() ? nullptr : state.chatColumns.front()->channel;
    if (!mounted() || !pages.channelList) return;
    // The list goes in first as the only route, so the chat page pushed next lies on top of it and
    // leads back to it. From here on only locals are used, since this page may be going away.
    navigator->pushAndRemoveUntil(_createInstantPageRoute(pages.channelList, kChannelListRoute),
                                  keepNone);
    if (!channel || !pages.chatPage) return;
    std::shared_ptr<DynamicMessagesNotify> notify = state.newDynamicMessagesNotify();
    notify->setList(channel->messages());
    AppActionsUI::viewChannel(channel);
    auto build = pages.chatPage;
    navigator->push(
        _createInstantPageRoute([build, notify, channel] { return build(notify, channel); },
                                kChatPageRoute));
    return;
  }

  if (name == kResponsiveRoute) return;
  // The columns are already beneath this page: they take the new width themselves and the page
  // goes back to them, rather than a second multi-column page replacing everything.
  const QList<Route*> routes = navigator->routes();
  if (std::any_of(routes.begin(), routes.end(),
                  [](const Route* r) { return r->name() == kResponsiveRoute; })) {
    return;
  }
  // A chat page with no current channel keeps the columns as they are. Otherwise n columns are
  // made anew and the current channel goes into the first: widening to 2 with X open gives X and
  // an empty column, and with nothing open two empty ones.
  if (name != kChatPageRoute || state.currentChannel) {
    state.initChatColumns(n);
    if (state.currentChannel) state.setColumnChannel(0, state.currentChannel);
  }
  if (!mounted() || !pages.chatResponsive) return;
  navigator->pushAndRemoveUntil(_createInstantPageRoute(pages.chatResponsive, kResponsiveRoute),
                                keepNone);
}

}  // namespace tzm
