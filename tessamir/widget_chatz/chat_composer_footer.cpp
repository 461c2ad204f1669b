/*
 * Keeps two composers at the bottom edge of one widget and animates the change from one to the
 * other. setExpanded flips the state first and then starts the controller; applyProgress and
 * settle work out from that state which composer is coming and which is going. Sizes are set in
 * layoutComposers, after a resize, a layout request or a switch. When a run ends, settle leaves
 * one composer visible and without an effect.
 */
#include "tessamir/widget_chatz/chat_composer_footer.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widget_chatz/chat_composer.h"

namespace tzm {

namespace {

// Creates the effect on first use. The widget owns it, and setting a null effect in settle deletes
// it, so the pointer must not be kept between ticks.
QGraphicsOpacityEffect* fadeOf(QWidget* widget) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  return effect;
}

}  // namespace

ChatComposerFooter::ChatComposerFooter(QWidget* parent)
    : QWidget(parent),
      _collapsed(new ChatComposerCollapsed(this)),
      _expanded(new ChatComposerExpanded(this)),
      _switch(new AnimationController(kSwitch, this)) {
  _expanded->hide();
  // Marks the collapsed start as a finished switch; it is set before the connection below, so it
  // doesn't run applyProgress.
  _switch->setValue(1);
  connect(_switch, &AnimationController::ticked, this, [this] { applyProgress(); });
}

bool ChatComposerFooter::isSwitching() const {
  return _switch->isAnimating();
}

QSize ChatComposerFooter::sizeHint() const {
  // Follows the target state, not the animation, so the column can make room as soon as a switch
  // starts.
  const QWidget* shown = _isExpanded ? static_cast<QWidget*>(_expanded) : _collapsed;
  return {300, shown->sizeHint().height()};
}

void ChatComposerFooter::setExpanded(bool expanded) {
  if (expanded == _isExpanded) return;
  _isExpanded = expanded;
  QWidget* incoming = expanded ? static_cast<QWidget*>(_expanded) : _collapsed;
  incoming->show();
  incoming->raise();
  updateGeometry();
  layoutComposers();
  // Each switch starts at 0, also one that turns back halfway: the roles are then swapped and the
  // run begins anew.
  _switch->forward(0.0, [this] { settle(); });
}

void ChatComposerFooter::applyProgress() {
  static const QEasingCurve in(QEasingCurve::OutCubic);
  static const QEasingCurve out(QEasingCurve::InCubic);
  const double t = _switch->value();
  QWidget* incoming = _isExpanded ? static_cast<QWidget*>(_expanded) : _collapsed;
  QWidget* outgoing = _isExpanded ? static_cast<QWidget*>(_collapsed) : _expanded;
  // Halfway, at t = 0.5, the curve is already at 0.875. The incoming composer is then 87.5 %
  // opaque and, at a width of 360, 1.8 off its place, cut to 1 pixel.
  const double shown = in.valueForProgress(t);
  // The outgoing one runs its own curve backwards.
  const double leaving = out.valueForProgress(1 - t);
  fadeOf(incoming)->setOpacity(shown);
  incoming->move(static_cast<int>((1 - shown) * kSlideShare * incoming->width()),
                 height() - incoming->height());
  if (outgoing->isVisible()) {
    fadeOf(outgoing)->setOpacity(1 - leaving);
    outgoing->move(static_cast<int>(leaving * kSlideShare * outgoing->width()),
                   height() - outgoing->height());
  }
}

void ChatComposerFooter::settle() {
  QWidget* incoming = _isExpanded ? static_cast<QWidget*>(_expanded) : _collapsed;
  QWidget* outgoing = _isExpanded ? static_cast<QWidget*>(_collapsed) : _expanded;
  outgoing->hide();
  // No effect while typing: each would redraw the composer through a picture.
  incoming->setGraphicsEffect(nullptr);
  outgoing->setGraphicsEffect(nullptr);
  layoutComposers();
}

// The hidden composer is placed too, so it has the right size when shown. Both stand on the bottom
// edge: in a footer 80 high, the 60 high bar starts at y = 20.
void ChatComposerFooter::layoutComposers() {
  for (QWidget* composer : {static_cast<QWidget*>(_collapsed), static_cast<QWidget*>(_expanded)}) {
    const int h = composer->sizeHint().height();
    composer->setGeometry(0, height() - h, width(), h);
  }
  // setGeometry has just put both back at x = 0, so a run in progress needs its offsets again at
  // once.
  if (_switch->isAnimating()) applyProgress();
}

void ChatComposerFooter::resizeEvent(QResizeEvent*) {
  layoutComposers();
}

bool ChatComposerFooter::event(QEvent* event) {
  // The composers aren't in a QLayout, so nothing else would react when their size hints change.
  if (event->type() == QEvent::LayoutRequest) {
    // The field grew or shrank: the composers and the column follow.
    layoutComposers();
    updateGeometry();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace tzm
