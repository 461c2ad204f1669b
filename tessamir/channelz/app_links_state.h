// Collects app links (the one that started the program, later hand-offs, notification taps) and
// keeps the latest as the pending link until the app is ready and a page handles it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <optional>

#include "tessamir/bloc/deep_link_args_data.h"

class QWidget;

namespace tzm {

class AppLinkSource;
struct NotificationResponse;

class AppLinksState {
 public:
  static AppLinksState& instance();

  // Subscribes to the platform's links (`source`; none: there are none), asks for the link that
  // started the program without waiting for it, and installs the notification tap handler of
  // AppState's LocalNotification. A second call replaces the subscription.
  void init(AppLinkSource* source);
  // Ends the subscription; links and taps arriving later are ignored.
  void cancelSubscription();

  bool hasPendingLink() const { return pendingLink.has_value(); }

  // Handles the pending link from `context` once the app is initialised and its UI ready. The link
  // is taken before the handler runs, so overlapping calls handle it once; a link arriving
  // meanwhile waits for the next call.
  QCoro::Task<> handleDeepLink(QPointer<QWidget> context);

  void _onAppLink(const QUrl& link, bool coldStart);
  void _onNotificationTap(const NotificationResponse& response);

  std::optional<DeepLinkArgsData> pendingLink;

 private:
  QPointer<AppLinkSource> _source;
  QMetaObject::Connection appLinksSubscription;
  QMetaObject::Connection _rejections;
  bool _subscribed = false;
};

}  // namespace tzm
