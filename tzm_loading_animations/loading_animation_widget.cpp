/*
 * Ties an endless 0 to 1 animation to the widget's visibility and turns its ticks into repaints.
 * Showing starts the controller, each value change requests an update, and the paint event hands
 * the current cycle value to the subclass's paintFrame.
 */
#include "tzm_loading_animations/loading_animation_widget.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

namespace tzm {

LoadingAnimationWidget::LoadingAnimationWidget(int cycleMs, const QColor& color, qreal size,
                                               QWidget* parent)
    : QWidget(parent), color_(color), size_(size), controller_(new QVariantAnimation(this)) {
  controller_->setStartValue(0.0);
  controller_->setEndValue(1.0);
  controller_->setDuration(cycleMs);
  controller_->setLoopCount(-1);
  connect(controller_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  // size_ is already set here, and during construction the call resolves to this class's sizeHint,
  // even if a subclass overrides it.
  setFixedSize(sizeHint());
}

qreal LoadingAnimationWidget::cycleValue() const {
  // A stopped controller can still hold its last value, so a widget that is not animating reports
  // 0 instead.
  return isAnimating() ? controller_->currentValue().toReal() : 0;
}

bool LoadingAnimationWidget::isAnimating() const {
  return controller_->state() == QAbstractAnimation::Running;
}

QSize LoadingAnimationWidget::sizeHint() const {
  const int side = qCeil(size_);
  return {side, side};
}

void LoadingAnimationWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintFrame(painter, cycleValue());
}

void LoadingAnimationWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  controller_->start();
}

void LoadingAnimationWidget::hideEvent(QHideEvent* event) {
  controller_->stop();
  QWidget::hideEvent(event);
}

}  // namespace tzm
