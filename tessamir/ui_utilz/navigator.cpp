/*
 * Keeps a history of routes, showing pages in a stacked widget and modal routes as overlay entries
 * above them. Each change follows one order: picture the old page if the change fades, alter the
 * history through mount and detach, let showTop bring the widgets in line, tell the observers,
 * emit historyChanged, and last complete the results of ended routes. Ended routes stay owned by a
 * local list until then, so observers can still read them. A widget destroyed from elsewhere takes
 * its route out of the history through forget.
 */
#include "tessamir/ui_utilz/navigator.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_cover.h"

namespace tzm {

namespace {

const char* const kNavigatorProperty = "tzmNavigator";

// A route taken out of the history, kept alive with the value its result will get.
struct Ended {
  std::unique_ptr<Route> route;
  QVariant result;
};

// Completes the results of routes that left the history, last of all in an operation: an awaiting
// coroutine may resume right here and navigate again.
void complete(std::vector<Ended>& ended) {
  for (Ended& e : ended) e.route->result().set(e.result);
  ended.clear();
}

}  // namespace

Navigator::Navigator(QWidget* area, OverlayHost* overlays, RouteGenerator generator)
    : QObject(area),
      _area(area),
      _stack(new QStackedWidget(area)),
      _overlays(overlays),
      _generator(std::move(generator)) {
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_stack);
  // The mark that of() looks for on its way up from a widget inside the area.
  area->setProperty(kNavigatorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

// The mark goes first, so of() no longer finds this navigator. Routes then end from the top down
// with empty results, so awaiting callers resume; observers are not told.
Navigator::~Navigator() {
  if (_area) _area->setProperty(kNavigatorProperty, QVariant());
  std::vector<Ended> ended;
  while (!_history.empty()) {
    Route* route = _history.back().get();
    ended.push_back({detach(route), QVariant()});
  }
  if (_cover) _cover->finish();
  complete(ended);
}

// The search starts at the widget itself and stops at the nearest marked ancestor, so with nested
// areas the inner navigator wins.
Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kNavigatorProperty);
    if (v.isValid()) return qobject_cast<Navigator*>(v.value<QObject*>());
  }
  return nullptr;
}

// Throws before the history is touched, so an unknown name leaves the navigator as it was.
std::unique_ptr<Route> Navigator::generate(const QString& name, const QVariant& arguments) {
  std::unique_ptr<Route> route = _generator ? _generator(name, arguments) : nullptr;
  if (!route) throw UnknownRouteError(name);
  return route;
}

QList<Route*> Navigator::routes() const {
  QList<Route*> list;
  for (const auto& r : _history) list << r.get();
  return list;
}

bool Navigator::isTransitioning() const {
  return !_cover.isNull();
}

QWidget* Navigator::topPage() const {
  for (auto it = _history.rbegin(); it != _history.rend(); ++it) {
    if (!(*it)->isModal()) return (*it)->widget();
  }
  return nullptr;
}

// The callers put the route into the history first. _navigator is set before build(), so the route
// can already reach its navigator while building.
void Navigator::mount(Route* route) {
  route->_navigator = this;
  QWidget* widget = route->build();
  route->_widget = widget;
  // A route without a widget stays in the history but has nothing to show or watch.
  if (!widget) return;
  route->_destroyedConnection = connect(widget, &QObject::destroyed, this, [this, route] {
    auto it = std::find_if(_history.begin(), _history.end(),
                           [route](const auto& r) { return r.get() == route; });
    if (it != _history.end()) forget(route);
  });
  if (!route->isModal()) {
    _stack->addWidget(widget);
    return;
  }
  auto* modal = static_cast<ModalRoute*>(route);
  OverlayBarrier barrier;
  barrier.color = modal->options().barrierColor;
  if (modal->options().barrierDismissible) {
    barrier.onTap = [this, route] {
      // Tested at tap time: with another route on top, pop() would end that one instead.
      if (route->isCurrent()) pop();
    };
  }
  modal->_entry = _overlays->insertModal(widget, std::move(barrier), modal->options().placement);
}

// The route must be in the history; the search result is used unchecked.
std::unique_ptr<Route> Navigator::detach(Route* route) {
  auto it = std::find_if(_history.begin(), _history.end(),
                         [route](const auto& r) { return r.get() == route; });
  std::unique_ptr<Route> owned = std::move(*it);
  _history.erase(it);
  // Cut before the page is deleted, or its destruction would call forget for a route already taken
  // out.
  disconnect(route->_destroyedConnection);
  route->_navigator = nullptr;
  if (route->isModal()) {
    auto* modal = static_cast<ModalRoute*>(route);
    if (_overlays && modal->_entry) _overlays->remove(modal->_entry);
    modal->_entry = nullptr;
  } else if (QWidget* page = route->widget()) {
    if (_stack) _stack->removeWidget(page);
    page->hide();
    // Deleted later rather than at once, since the page's own handler may be what asked for this
    // change. It also keeps the caller's previousPage pointer valid for showTop.
    page->deleteLater();
  }
  return owned;
}

void Navigator::showTop(QWidget* previousPage, const QPixmap& picture, PageTransition transition) {
  QWidget* page = topPage();
  if (page && _stack && _stack->currentWidget() != page) _stack->setCurrentWidget(page);

  // Modal routes show only above the topmost page.
  bool abovePage = false;
  // The last page met decides: in page A, sheet, page B, the sheet comes before B and is hidden;
  // once B is popped, A is the top page and the sheet shows again.
  for (const auto& route : _history) {
    if (!route->isModal()) {
      abovePage = route->widget() == page;
      continue;
    }
    auto* modal = static_cast<ModalRoute*>(route.get());
    if (modal->_entry && _overlays) _overlays->setVisible(modal->_entry, abovePage);
  }

  // Pushing or popping a modal route leaves the top page the same, so there is nothing to fade.
  if (page == previousPage) return;
  if (_cover) _cover->finish();
  if (transition == PageTransition::fade && !picture.isNull()) {
    _cover = new PageCover(_area, _stack->geometry(), picture, kFadeMs);
    // The new cover would otherwise lie over the overlay entries.
    if (_overlays) _overlays->raiseEntries();
  }
}

// Must run before the history changes, while topPage() is still the page being left. A fade still
// running is finished first.
QPixmap Navigator::pictureFor(PageTransition transition) const {
  QWidget* page = topPage();
  if (transition != PageTransition::fade || !page) return {};
  if (_cover) _cover->finish();
  return page->grab();
}

RouteResult Navigator::pushNamed(const QString& name, const QVariant& arguments) {
  return push(generate(name, arguments));
}

RouteResult Navigator::push(std::unique_ptr<Route> route) {
  Route* pushed = route.get();
  RouteResult result = pushed->result();
  Route* previous = currentRoute();
  QWidget* previousPage = topPage();
  // Asked before the route joins the history: an empty history means no transition, so the first
  // page appears without a fade.
  const PageTransition transition = transitionOf(pushed);
  const QPixmap picture = pictureFor(transition);
  _history.push_back(std::move(route));
  mount(pushed);
  showTop(previousPage, picture, transition);
  for (NavigatorObserver* o : _observers) o->didPush(pushed, previous);
  Q_EMIT historyChanged();
  return result;
}

RouteResult Navigator::pushReplacementNamed(const QString& name, const QVariant& arguments,
                                            const QVariant& result) {
  return pushReplacement(generate(name, arguments), result);
}

// Replaces only the top route, which ends with `result`. With an empty history it is a plain push
// and `result` goes unused.
RouteResult Navigator::pushReplacement(std::unique_ptr<Route> route, const QVariant& result) {
  Route* old = currentRoute();
  if (!old) return push(std::move(route));
  Route* pushed = route.get();
  RouteResult pushedResult = pushed->result();
  QWidget* previousPage = topPage();
  const PageTransition transition = transitionOf(pushed);
  const QPixmap picture = pictureFor(transition);
  _history.push_back(std::move(route));
  mount(pushed);
  std::vector<Ended> ended;
  ended.push_back({detach(old), result});
  showTop(previousPage, picture, transition);
  for (NavigatorObserver* o : _observers) o->didReplace(pushed, ended.back().route.get());
  Q_EMIT historyChanged();
  complete(ended);
  return pushedResult;
}

RouteResult Navigator::pushNamedAndRemoveUntil(const QString& name, const RoutePredicate& keep,
                                               const QVariant& arguments) {
  return pushAndRemoveUntil(generate(name, arguments), keep);
}

RouteResult Navigator::pushAndRemoveUntil(std::unique_ptr<Route> route,
                                          const RoutePredicate& keep) {
  Route* pushed = route.get();
  RouteResult result = pushed->result();
  Route* previous = currentRoute();
  QWidget* previousPage = topPage();
  const PageTransition transition = transitionOf(pushed);
  const QPixmap picture = pictureFor(transition);
  _history.push_back(std::move(route));
  mount(pushed);
  std::vector<Ended> ended;
  // Removes downwards from just below the new route: with A, B, C in the history, pushing D and
  // keeping A ends C, then B, and leaves A, D. Without `keep`, only the new route remains.
  while (_history.size() > 1) {
    Route* below = _history[_history.size() - 2].get();
    if (keep && keep(below)) break;
    ended.push_back({detach(below), QVariant()});
  }
  showTop(previousPage, picture, transition);
  for (NavigatorObserver* o : _observers) o->didPush(pushed, previous);
  for (Ended& e : ended) {
    for (NavigatorObserver* o : _observers) o->didRemove(e.route.get(), nullptr);
  }
  Q_EMIT historyChanged();
  complete(ended);
  return result;
}

bool Navigator::pop(const QVariant& result) {
  if (!canPop()) return false;
  Route* route = currentRoute();
  QWidget* previousPage = topPage();
  // The leaving route's own transition is used, so a page that fades in also fades out.
  const PageTransition transition = transitionOf(route);
  const QPixmap picture = pictureFor(transition);
  std::vector<Ended> ended;
  ended.push_back({detach(route), result});
  showTop(previousPage, picture, transition);
  for (NavigatorObserver* o : _observers) o->didPop(ended.back().route.get(), currentRoute());
  Q_EMIT historyChanged();
  complete(ended);
  return true;
}

// Without `stop`, pops for as long as canPop() allows. The top route is tested before each pop, so
// the one that matches stays.
void Navigator::popUntil(const RoutePredicate& stop) {
  while (canPop() && !(stop && stop(currentRoute()))) pop();
}

// A route already detached has no navigator and is ignored, but the pointer must still refer to a
// living route.
void Navigator::removeRoute(Route* route) {
  if (!route || route->navigator() != this) return;
  forget(route);
}

void Navigator::forget(Route* route) {
  QWidget* previousPage = topPage();
  auto it = std::find_if(_history.begin(), _history.end(),
                         [route](const auto& r) { return r.get() == route; });
  // Looked up before detach, which erases the entry and invalidates the iterator.
  Route* below = it == _history.begin() ? nullptr : std::prev(it)->get();
  std::vector<Ended> ended;
  ended.push_back({detach(route), QVariant()});
  showTop(previousPage, QPixmap(), PageTransition::none);
  for (NavigatorObserver* o : _observers) o->didRemove(ended.back().route.get(), below);
  Q_EMIT historyChanged();
  complete(ended);
}

// The cast relies on every route that is not modal being a PageRoute.
PageTransition Navigator::transitionOf(const Route* route) const {
  if (route->isModal() || _history.empty()) return PageTransition::none;
  return static_cast<const PageRoute*>(route)->transition();
}

}  // namespace tzm
