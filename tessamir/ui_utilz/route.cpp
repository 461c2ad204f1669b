/*
 * Supplies the widget behind each history entry: a page runs its builder, while a modal hands over
 * ready-made content.
 */
#include "tessamir/ui_utilz/route.h"

#include <QWidget>

#include "tessamir/ui_utilz/navigator.h"

namespace tzm {

Route::Route(QString name, QVariant arguments, RouteKind kind)
    : _name(std::move(name)), _arguments(std::move(arguments)), _kind(kind) {}

Route::~Route() = default;

// False for a route outside a navigator, as the null check comes first.
bool Route::isCurrent() const {
  return _navigator && _navigator->currentRoute() == this;
}

PageRoute::PageRoute(QString name, QVariant arguments, Builder builder, PageTransition transition)
    : Route(std::move(name), std::move(arguments), RouteKind::page),
      _builder(std::move(builder)),
      _transition(transition) {}

QWidget* PageRoute::build() {
  return _builder();
}

// The base reads `options.kind` before `_options` takes the move, because bases are initialised
// first.
ModalRoute::ModalRoute(QString name, QWidget* content, Options options)
    : Route(std::move(name), QVariant(), options.kind),
      _content(content),
      _options(std::move(options)) {
  if (!_options.placement) {
    _options.placement =
        _options.kind == RouteKind::sheet ? &OverlayHost::bottom : &OverlayHost::centred;
  }
}

// Content never shown (the route was not pushed) is still ours to delete.
ModalRoute::~ModalRoute() {
  // A parent would delete the content itself, and the QPointer is null if it is already gone.
  if (!isActive() && _content && !_content->parent()) delete _content.data();
}

QWidget* ModalRoute::build() {
  return _content;
}

}  // namespace tzm
