/*
 * Shows alerts one at a time. report() queues an alert and _processQueue() passes the next one to
 * the desktop title, the mobile overlay or, failing that, a banner. isShowing is the gate: the
 * next alert waits until a completion call, the banner's dismissal or a skip clears it and runs
 * the queue again. Registered pages decide whether an alert is accepted and where a mobile one
 * appears. The shared state has no lock and the code handles widgets, so calls belong on the GUI
 * thread.
 */
#include "tessamir/widgetz/global_ui_alert.h"

#include <QQueue>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/mobile_alert_overlay_w.h"
#include "tessamir/widgetz/mobile_top_banner_w.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The prefixes are equally long, so the messages in alertList() line up.
const char* logPrefixOf(AlertSeverity severity) {
  switch (severity) {
    case AlertSeverity::error:
      return "[ERR ] ";
    case AlertSeverity::warning:
      return "[WARN] ";
    case AlertSeverity::success:
      return "[OK  ] ";
    case AlertSeverity::info:
    case AlertSeverity::none:
      break;
  }
  return "[INFO] ";
}

}  // namespace

std::pair<QColor, QColor> GlobalUIAlert::colorsOf(const TzmTheme& theme, AlertSeverity severity) {
  const auto [fillRole, inkRole] = [severity]() -> std::pair<ColorRole, ColorRole> {
    switch (severity) {
      case AlertSeverity::error:
        return {ColorRole::error, ColorRole::onError};
      case AlertSeverity::warning:
        // A milder error: tertiary, beside a success's secondary, read as one more success in
        // themes where both are cyan.
        return {ColorRole::errorContainer, ColorRole::onErrorContainer};
      case AlertSeverity::success:
        return {ColorRole::secondary, ColorRole::onSecondary};
      case AlertSeverity::info:
      case AlertSeverity::none:
        break;
    }
    // Reached by break, so info, none and a value outside the enumerators all get the primary
    // pair.
    return {ColorRole::primary, ColorRole::onPrimary};
  }();
  const QColor fill = theme.color(fillRole);
  // The on-colour where it reads on the fill; some themes pair colours that do not.
  return {fill, textInkOn(theme, theme.color(inkRole), fill)};
}

namespace {

struct AlertState {
  QQueue<AlertData> alertQueue;
  // True from the moment an alert leaves the queue until its presenter is done or it is skipped.
  bool isShowing = false;
  // A page that went without unregistering leaves its context unmounted, not absent.
  PageContext currentContext;
  // Tells "no page registered" from "the registered page is gone". Only the second makes
  // _showMobileAlertNow() look for another page.
  bool hasCurrentContext = false;
  // In order of registration; searches for a replacement start at the end.
  QList<PageContext> contextStack;
  AlertNotifier desktopAlertNotifier;
  AlertNotifier mobileAlertNotifier;
  bool isDesktopTitleMounted = false;
  bool isMobileOverlayMounted = false;
  QPointer<OverlayHost> mobileOverlayHost;
  OverlayEntry* mobileOverlayEntry = nullptr;
  // A record of reported messages, separate from the queue: showing or skipping an alert does not
  // remove its entry.
  QStringList alertList;
};

// Made on first use and never freed: presenters may still call in while the app shuts down.
AlertState& state() {
  static auto* s = new AlertState;
  return *s;
}

}  // namespace

LoggerPtr GlobalUIAlert::log() {
  static const LoggerPtr logger = Zlog::logErrorsOnly();
  return logger;
}

void GlobalUIAlert::showError(const QString& text, std::chrono::milliseconds duration) {
  report(AlertSeverity::error, text, duration);
}

void GlobalUIAlert::showWarning(const QString& text, std::chrono::milliseconds duration) {
  report(AlertSeverity::warning, text, duration);
}

void GlobalUIAlert::showInfo(const QString& text, std::chrono::milliseconds duration) {
  report(AlertSeverity::info, text, duration);
}

void GlobalUIAlert::showSuccess(const QString& text, std::chrono::milliseconds duration) {
  report(AlertSeverity::success, text, duration);
}

void GlobalUIAlert::report(AlertSeverity severity, const QString& text,
                           std::chrono::milliseconds duration) {
  AlertState& s = state();
  // With no page registered the alert is dropped: it is neither queued nor recorded.
  if (!s.hasCurrentContext) return;
  const QString message = text.trimmed();
  s.alertList << QString::fromLatin1(logPrefixOf(severity)) + message;

  // The colours in force now: a theme change while the alert waits does not recolour it.
  const auto [background, ink] = colorsOf(KitTheme::current(), severity);
  _queAlert({message, background, ink, duration, severity});
  // When nothing is showing, the alert goes to its presenter within this call; otherwise it waits
  // its turn.
  _processQueue();
}

void GlobalUIAlert::registerPageContext(QWidget* context) {
  AlertState& s = state();
  // Pages that went without unregistering are dropped here, before the new one is added.
  s.contextStack.removeIf([](const PageContext& c) { return !isMounted(c); });
  if (!s.contextStack.contains(context)) s.contextStack << PageContext(context);
  s.currentContext = context;
  s.hasCurrentContext = context != nullptr;
  log()->info(QStringLiteral("[GlobalUIAlert] Registered context for page, stack size: ") +
              QString::number(s.contextStack.size()));
}

void GlobalUIAlert::unregisterPageContext(QWidget* context) {
  AlertState& s = state();
  s.contextStack.removeAll(context);
  // Falls back to the latest page still registered. It may be unmounted by now;
  // _showMobileAlertNow() checks that when it needs the page.
  s.currentContext = s.contextStack.isEmpty() ? PageContext() : s.contextStack.last();
  s.hasCurrentContext = !s.contextStack.isEmpty();
  log()->info(QStringLiteral("[GlobalUIAlert] Unregistered context, stack size: ") +
              QString::number(s.contextStack.size()));
}

QWidget* GlobalUIAlert::currentContext() {
  return state().currentContext;
}

QList<QWidget*> GlobalUIAlert::contextStack() {
  QList<QWidget*> list;
  for (const PageContext& c : state().contextStack) list << c.data();
  return list;
}

void GlobalUIAlert::onDesktopAlertComplete() {
  AlertState& s = state();
  // The order matters. _processQueue() returns at once while isShowing is set, and it may put the
  // next alert into the same notifier, so clearing the notifier afterwards would wipe that alert.
  s.isShowing = false;
  s.desktopAlertNotifier.set(std::nullopt);
  _processQueue();
}

void GlobalUIAlert::onMobileAlertComplete() {
  AlertState& s = state();
  // Same order as in onDesktopAlertComplete(): open the gate, clear the notifier, then take the
  // next alert.
  s.isShowing = false;
  s.mobileAlertNotifier.set(std::nullopt);
  _processQueue();
}

void GlobalUIAlert::removeMobileOverlay() {
  AlertState& s = state();
  // Both members are emptied before anything is called, so a second or nested call finds nothing
  // to remove. If the host is already gone, the entry is not touched.
  OverlayEntry* entry = std::exchange(s.mobileOverlayEntry, nullptr);
  QPointer<OverlayHost> host = std::exchange(s.mobileOverlayHost, {});
  if (!entry || !host) return;
  // The presenter stops listening now; its widget is deleted later.
  if (auto* overlay = qobject_cast<MobileAlertOverlayW*>(entry->content())) overlay->unmount();
  host->remove(entry);
}

bool GlobalUIAlert::hasQueuedAlerts() {
  return !state().alertQueue.isEmpty();
}

bool GlobalUIAlert::isShowing() {
  return state().isShowing;
}

AlertNotifier& GlobalUIAlert::desktopAlertNotifier() {
  return state().desktopAlertNotifier;
}

AlertNotifier& GlobalUIAlert::mobileAlertNotifier() {
  return state().mobileAlertNotifier;
}

bool GlobalUIAlert::isDesktopTitleMounted() {
  return state().isDesktopTitleMounted;
}

void GlobalUIAlert::setDesktopTitleMounted(bool mounted) {
  state().isDesktopTitleMounted = mounted;
}

bool GlobalUIAlert::isMobileOverlayMounted() {
  return state().isMobileOverlayMounted;
}

void GlobalUIAlert::setMobileOverlayMounted(bool mounted) {
  state().isMobileOverlayMounted = mounted;
}

const QStringList& GlobalUIAlert::alertList() {
  return state().alertList;
}

void GlobalUIAlert::clearAlertList() {
  state().alertList.clear();
}

void GlobalUIAlert::resetForTesting() {
  removeMobileOverlay();
  AlertState& s = state();
  // The queue is emptied and the gate opened without running _processQueue(), so no waiting alert
  // appears during the reset.
  s.alertQueue.clear();
  s.isShowing = false;
  s.currentContext.clear();
  s.hasCurrentContext = false;
  s.contextStack.clear();
  s.desktopAlertNotifier.set(std::nullopt);
  s.mobileAlertNotifier.set(std::nullopt);
  s.alertList.clear();
}

void GlobalUIAlert::_queAlert(AlertData alert) {
  state().alertQueue.enqueue(std::move(alert));
}

void GlobalUIAlert::_processQueue() {
  AlertState& s = state();
  if (s.isShowing || s.alertQueue.isEmpty()) return;
  const AlertData alert = s.alertQueue.dequeue();
  // Must be set before _showAlertNow(), which can skip the alert and clear the flag before it
  // returns. Set afterwards, it would stay true with nothing on screen and block the queue.
  s.isShowing = true;
  _showAlertNow(alert);
}

void GlobalUIAlert::_showAlertNow(const AlertData& alert) {
  // The presenter is chosen now, when the alert leaves the queue.
  if (state().isDesktopTitleMounted) {
    state().desktopAlertNotifier.set(alert);
    return;
  }
  _showMobileAlertNow(alert);
}

// Needs a mounted page inside a window, then tries an overlay that is already up, a new overlay
// and last a banner. Each path that shows nothing ends in _skipCurrentAlert(), because otherwise
// isShowing would stay set and later alerts would never appear.
void GlobalUIAlert::_showMobileAlertNow(const AlertData& alert) {
  AlertState& s = state();
  if (!s.hasCurrentContext) {
    log()->info(QStringLiteral("[GlobalUIAlert] Error: No page context available"));
    _skipCurrentAlert();
    return;
  }
  if (!isMounted(s.currentContext)) {
    log()->info(QStringLiteral("[GlobalUIAlert] Context not mounted - finding alternative"));
    // Changes currentContext and hasCurrentContext, so the flag is tested again below.
    _findValidContext();
    if (!s.hasCurrentContext) {
      log()->info(QStringLiteral("[GlobalUIAlert] No valid context found - alert skipped: ") +
                  alert.message);
      _skipCurrentAlert();
      return;
    }
  }
  const std::optional<MediaQueryData> media = MediaQuery::of(s.currentContext);
  if (!media) {
    log()->info(QStringLiteral("[GlobalUIAlert] MediaQuery unavailable: no window"));
    _skipCurrentAlert();
    return;
  }
  // Clears the window's top padding and the app bar; a new overlay and the banner both take this
  // offset.
  const int topOffset = media->padding.top() + kAppBarHeight;

  // A mounted overlay is reused: it is handed the alert alone, without the offset worked out
  // above.
  if (s.isMobileOverlayMounted) {
    s.mobileAlertNotifier.set(alert);
    return;
  }
  OverlayHost* host = overlayOf(s.currentContext);
  if (host) {
    auto* overlay = new MobileAlertOverlayW(topOffset);
    // Kept so that removeMobileOverlay() can find the entry and its host later.
    s.mobileOverlayHost = host;
    s.mobileOverlayEntry = host->insert(overlay, &MobileAlertOverlayW::placement);
    // The presenter listens from its construction, so it takes the alert at once; waiting for a
    // frame would lose the alert if the overlay went first.
    s.mobileAlertNotifier.set(alert);
    return;
  }
  log()->info(QStringLiteral("[GlobalUIAlert] Error inserting mobile overlay: no overlay"));
  // The current page has no overlay host, so the newest mounted page is chosen, and the banner
  // looks for a host from there.
  _findValidContext();
  if (!_showMobileTopBanner(alert, topOffset)) _skipCurrentAlert();
}

// Calls back into _processQueue(), which may skip again. Each round has taken one alert off the
// queue, so the nesting ends: with three alerts and no window, all three are skipped in turn.
void GlobalUIAlert::_skipCurrentAlert() {
  state().isShowing = false;
  _processQueue();
}

// On false nothing was shown and isShowing is still set, so the caller has to skip the alert. On
// true the banner's onDismissed takes over that duty.
bool GlobalUIAlert::_showMobileTopBanner(const AlertData& alert, int topOffset) {
  OverlayHost* host = overlayOf(state().currentContext);
  if (!host) return false;
  QPointer<OverlayHost> guardedHost = host;
  auto* banner = new MobileTopBannerW(alert, topOffset);
  OverlayEntry* entry = host->insert(banner, &MobileTopBannerW::placement);
  // The host may be destroyed before the banner reports its dismissal, hence the guarded pointer.
  // The gate is opened either way, so the queue goes on without the host.
  banner->onDismissed = [guardedHost, entry] {
    if (guardedHost) guardedHost->remove(entry);
    state().isShowing = false;
    _processQueue();
  };
  return true;
}

// Drops unmounted pages from the end until a mounted one is found. With A, B and C registered and
// C gone, C is removed and B becomes current, while A is not looked at. If none is left, the
// context is cleared and callers see hasCurrentContext false.
void GlobalUIAlert::_findValidContext() {
  AlertState& s = state();
  while (!s.contextStack.isEmpty()) {
    if (isMounted(s.contextStack.last())) {
      s.currentContext = s.contextStack.last();
      s.hasCurrentContext = true;
      return;
    }
    s.contextStack.removeLast();
  }
  s.currentContext.clear();
  s.hasCurrentContext = false;
}

}  // namespace tzm
