// Lets a page learn when it is covered or uncovered by another page: it subscribes with its own
// route to the navigator's RouteObserver (AppState::routeObserver). Modal routes do not count.
#pragma once

#include <QHash>
#include <QList>

#include "tessamir/ui_utilz/navigator.h"

namespace tzm {

class RouteAware {
 public:
  virtual ~RouteAware() = default;
  // The page's route was pushed (told at subscribe time).
  virtual void didPush() {}
  // The page's route was popped or removed.
  virtual void didPop() {}
  // A page pushed over this one.
  virtual void didPushNext() {}
  // The page over this one was popped; this one shows again.
  virtual void didPopNext() {}
};

class RouteObserver final : public NavigatorObserver {
 public:
  // `route` must be a page route. A subscriber must unsubscribe before it goes.
  void subscribe(RouteAware* aware, Route* route);
  void unsubscribe(RouteAware* aware);

  void didPush(Route* route, Route* previousRoute) override;
  void didPop(Route* route, Route* previousRoute) override;
  void didRemove(Route* route, Route* previousRoute) override;
  void didReplace(Route* newRoute, Route* oldRoute) override;

 private:
  QList<RouteAware*> subscribersOf(Route* route) const { return _subscribers.value(route); }

  QHash<Route*, QList<RouteAware*>> _subscribers;
};

}  // namespace tzm
