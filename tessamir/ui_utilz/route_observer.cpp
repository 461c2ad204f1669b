/*
 * Passes page changes on to the subscribers of the routes concerned, held in one hash by route
 * pointer; callbacks run over a copy of the list, so they can unsubscribe without upsetting the
 * loop.
 */
#include "tessamir/ui_utilz/route_observer.h"

namespace tzm {

namespace {
bool isPage(const Route* route) {
  return route && !route->isModal();
}
}  // namespace

void RouteObserver::subscribe(RouteAware* aware, Route* route) {
  if (!isPage(route)) return;
  QList<RouteAware*>& list = _subscribers[route];
  if (list.contains(aware)) return;
  list << aware;
  aware->didPush();
}

// Searches every route's list, since the caller names none, and erases lists left empty.
void RouteObserver::unsubscribe(RouteAware* aware) {
  for (auto it = _subscribers.begin(); it != _subscribers.end();) {
    it->removeAll(aware);
    it = it->isEmpty() ? _subscribers.erase(it) : std::next(it);
  }
}

void RouteObserver::didPush(Route* route, Route* previousRoute) {
  if (!isPage(route) || !isPage(previousRoute)) return;
  for (RouteAware* aware : subscribersOf(previousRoute)) aware->didPushNext();
}

// The uncovered page hears before the popped one; a modal route underneath gets no call.
void RouteObserver::didPop(Route* route, Route* previousRoute) {
  if (!isPage(route)) return;
  if (isPage(previousRoute)) {
    for (RouteAware* aware : subscribersOf(previousRoute)) aware->didPopNext();
  }
  for (RouteAware* aware : subscribersOf(route)) aware->didPop();
  // A stale key could match a later route allocated at the same address.
  _subscribers.remove(route);
}

void RouteObserver::didRemove(Route* route, Route*) {
  if (!isPage(route)) return;
  for (RouteAware* aware : subscribersOf(route)) aware->didPop();
  _subscribers.remove(route);
}

void RouteObserver::didReplace(Route*, Route* oldRoute) {
  if (isPage(oldRoute)) {
    for (RouteAware* aware : subscribersOf(oldRoute)) aware->didPop();
    _subscribers.remove(oldRoute);
  }
}

}  // namespace tzm
