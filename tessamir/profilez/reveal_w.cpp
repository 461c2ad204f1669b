/*
 * Caps its own height at a share of the content's natural height, a share the controller moves
 * between 0 and 1.
 */
#include "tessamir/profilez/reveal_w.h"

#include <QVBoxLayout>

#include "tessamir/ui_utilz/animation_controller.h"

namespace tzm {

RevealW::RevealW(QWidget* content, std::chrono::milliseconds duration, bool open, QWidget* parent)
    : QWidget(parent),
      _content(content),
      _controller(new AnimationController(duration, this)),
      _open(open) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  connect(_controller, &AnimationController::ticked, this, [this](double v) { apply(v); });
  _controller->setValue(open ? 1 : 0);
  apply(open ? 1 : 0);
}

void RevealW::setOpen(bool open) {
  if (open == _open) return;
  _open = open;
  if (open) {
    setVisible(true);
    _controller->forward();
  } else {
    _controller->reverse();
  }
}

void RevealW::apply(double value) {
  if (value >= 1) {
    // Fully open, the cap is lifted so the content can still grow.
    setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    // Wrapping content needs its height for the current width; until a width is known the size
    // hint serves. Content 200 px high at value 0.5 is capped at 100 px.
    const int full = _content->hasHeightForWidth() && width() > 0
                         ? _content->heightForWidth(width())
                         : _content->sizeHint().height();
    setMaximumHeight(static_cast<int>(full * value));
  }
  setVisible(value > 0);
}

}  // namespace tzm
