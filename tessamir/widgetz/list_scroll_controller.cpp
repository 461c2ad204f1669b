/*
 * Holds a list's scroll offset and moves it, at once or through one reused animation, with
 * setOffset() as the single place that changes it and signals the change. A new move stops the
 * running one first. Storing new extents leaves the offset alone, so it can lie beyond a smaller
 * maximum until something moves it.
 */
#include "tessamir/widgetz/list_scroll_controller.h"

#include <QVariantAnimation>
#include <algorithm>

namespace tzm {

ListScrollController::ListScrollController(QObject* parent)
    : QObject(parent), _animation(new QVariantAnimation(this)) {
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { setOffset(v.toDouble()); });
}

void ListScrollController::jumpTo(double offset) {
  stopAnimation();
  // With a maximum of 500, a jump to 800 lands on 500 and one to -20 on 0.
  setOffset(std::clamp(offset, minScrollExtent(), std::max(minScrollExtent(), _maxExtent)));
}

void ListScrollController::animateTo(double offset, std::chrono::milliseconds duration,
                                     QEasingCurve curve) {
  stopAnimation();
  const double target =
      std::clamp(offset, minScrollExtent(), std::max(minScrollExtent(), _maxExtent));
  if (duration.count() <= 0) {
    setOffset(target);
    return;
  }
  // Starting at the present offset lets a move that cut another short go on from where that one
  // stopped.
  _animation->setStartValue(_offset);
  _animation->setEndValue(target);
  _animation->setDuration(static_cast<int>(duration.count()));
  _animation->setEasingCurve(curve);
  _animation->start();
}

bool ListScrollController::isAnimating() const {
  return _animation->state() == QAbstractAnimation::Running;
}

void ListScrollController::attach(double maxExtent, double viewport) {
  _attached = true;
  setExtents(maxExtent, viewport);
}

void ListScrollController::setExtents(double maxExtent, double viewport) {
  _maxExtent = std::max(0.0, maxExtent);
  _viewport = viewport;
}

void ListScrollController::setOffset(double offset) {
  if (offset == _offset) return;
  _offset = offset;
  Q_EMIT offsetChanged(_offset);
}

void ListScrollController::stopAnimation() {
  _animation->stop();
}

}  // namespace tzm
