/*
 * Pushes modal content on the navigator above a context, ties it to the page it was opened for,
 * and closes it again by its content.
 */
#include "tessamir/ui_utilz/modal_push.h"

#include <QWidget>

#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"

namespace tzm {

RouteResult pushModalFor(QWidget* context, QWidget* content, ModalRoute::Options options) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  if (!navigator) {
    delete content;
    return RouteResult::ready(QVariant());
  }
  QWidget* page = pageOf(context);
  auto route = std::make_unique<ModalRoute>(QString(), content, std::move(options));
  Route* pushed = route.get();
  RouteResult result = navigator->push(std::move(route));
  if (page) {
    QPointer<Navigator> guarded = navigator;
    // With `content` as the connection's context, the link ends when the content is destroyed.
    // `pushed` may be gone by then, so its address is looked up in routes() before use.
    QObject::connect(page, &QObject::destroyed, content, [guarded, pushed] {
      if (guarded && guarded->routes().contains(pushed)) guarded->removeRoute(pushed);
    });
  }
  return result;
}

void closeModalOf(QWidget* content, const QVariant& result) {
  Route* route = routeOf(content);
  if (!route || !route->isModal()) return;
  Navigator* navigator = route->navigator();
  if (route->isCurrent()) {
    // pop() ends only the top route, hence the isCurrent() test.
    navigator->pop(result);
  } else {
    // Covered by another route: it ends without a value.
    navigator->removeRoute(route);
  }
}

}  // namespace tzm
