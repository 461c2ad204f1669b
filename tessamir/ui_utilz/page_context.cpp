/*
 * Finds the route, page or overlay host that a widget belongs to, starting from Navigator::of.
 * pageOf and isMounted rest on routeOf, which looks only at the history, so a popped page counts
 * as unmounted while its widget still exists.
 */
#include "tessamir/ui_utilz/page_context.h"

#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/overlay_host.h"

namespace tzm {

Route* routeOf(const QWidget* context) {
  if (!context) return nullptr;
  Navigator* navigator = Navigator::of(context);
  if (!navigator) return nullptr;
  const QList<Route*> routes = navigator->routes();
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
    QWidget* widget = (*it)->widget();
    // isAncestorOf() is false for the widget itself, hence the separate comparison.
    if (widget && (widget == context || widget->isAncestorOf(context))) return *it;
  }
  return nullptr;
}

QWidget* pageOf(const QWidget* context) {
  Route* route = routeOf(context);
  return route ? route->widget() : nullptr;
}

bool isMounted(const QWidget* context) {
  return routeOf(context) != nullptr;
}

OverlayHost* overlayOf(const QWidget* context) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  return navigator ? navigator->overlays() : nullptr;
}

}  // namespace tzm
