/*
 * Turns platform links and notification taps into a single pending link and hands it to
 * DeepLinkHandler once the app is ready. Each arrival overwrites the one before, so only the
 * latest is kept. init opens the subscription, and _subscribed gates all arrivals until
 * cancelSubscription. Handling is not triggered from here: someone must call handleDeepLink again
 * after the app becomes ready.
 */
#include "tessamir/channelz/app_links_state.h"

#include <QWidget>
#include <chrono>

#include "platform/ui/app_link_source.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/deep_link_handler.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

AppLinksState& AppLinksState::instance() {
  static AppLinksState state;
  return state;
}

void AppLinksState::init(AppLinkSource* source) {
  // Drops the earlier connections first; otherwise a second init with the same source would
  // deliver each link twice.
  cancelSubscription();
  _subscribed = true;
  _source = source;
  if (source) {
    // With the source as context object, Qt drops the connection when the source is destroyed.
    appLinksSubscription =
        QObject::connect(source, &AppLinkSource::linkReceived, source,
                         [this](const QUrl& link) { _onAppLink(link, false); });
    _rejections = QObject::connect(source, &AppLinkSource::messageRejected, source, [](qint64 n) {
      Zlog::log()->warning(QStringLiteral("[ALS] Dropped a hand-off that is not an app link (") +
                           QString::number(n) + QStringLiteral(" bytes)"));
    });
    // The platform answers later; start-up goes on meanwhile.
    uiSingleShot(std::chrono::milliseconds(0), source, [this, source] {
      // By the time the timer fires, the subscription may have been cancelled or moved to another
      // source; the late answer is then ignored.
      if (!_subscribed || _source != source) return;
      if (const std::optional<QUrl> link = source->initialLink()) _onAppLink(*link, true);
    });
  }
  // Installed even without a source, but only if AppState already exists, so it must be created
  // before init.
  if (AppState::exists()) {
    AppState::instance().localNotification->onNotificationTap =
        [this](const NotificationResponse& response) { _onNotificationTap(response); };
  }
}

// A link already pending is kept. The tap handler also stays installed, which is why
// _onNotificationTap checks _subscribed itself.
void AppLinksState::cancelSubscription() {
  QObject::disconnect(appLinksSubscription);
  QObject::disconnect(_rejections);
  _subscribed = false;
  _source = nullptr;
}

void AppLinksState::_onAppLink(const QUrl& link, bool coldStart) {
  if (!_subscribed) return;
  Zlog::log()->info((coldStart ? QStringLiteral("[ALS] App link received (cold start): ")
                               : QStringLiteral("[ALS] App link received (warm): ")) +
                    linkForLog(link));
  pendingLink = DeepLinkArgsData::fromUri(link);
}

void AppLinksState::_onNotificationTap(const NotificationResponse& response) {
  if (!_subscribed) return;
  const DeepLinkArgsData data = DeepLinkArgsData::fromPayload(response.payload);
  // A missing payload becomes an empty string, which is no link, so the parsed data is logged
  // instead.
  const QUrl link(response.payload.value_or(QString()), QUrl::StrictMode);
  Zlog::log()->info(QStringLiteral("[ALS] Local notification tapped: ") +
                    (link.isValid() && !link.isEmpty() ? linkForLog(link) : data.toString()));
  pendingLink = data;
}

QCoro::Task<> AppLinksState::handleDeepLink(QPointer<QWidget> context) {
  const bool ready = AppState::exists() && AppState::instance().isAppInitialized &&
                     AppState::instance().isUIReady;
  Zlog::log()->info(QStringLiteral("[ALS] handleDeepLink()  deeplink: ") +
                    (pendingLink ? pendingLink->toString() : QStringLiteral("null")) +
                    QStringLiteral("  isAppReady: ") + flag(ready));
  // When the app is not ready the link stays pending for a later call.
  if (!pendingLink || !ready) co_return;
  // Emptied before the first suspension, so an overlapping call finds nothing and a link arriving
  // during the handler is not wiped.
  DeepLinkArgsData link = *std::exchange(pendingLink, std::nullopt);
  co_await DeepLinkHandler::handle(std::move(link), context);
}

}  // namespace tzm
