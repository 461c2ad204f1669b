/*
 * Drives a number between 0 and 1 with a QVariantAnimation and reports each step through ticked.
 * forward and reverse both end in run, which replaces the current run and its callback.
 */
#include "tessamir/ui_utilz/animation_controller.h"

#include <QVariantAnimation>
#include <cmath>

namespace tzm {

AnimationController::AnimationController(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent), _duration(duration), _animation(new QVariantAnimation(this)) {
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // Setting new start and end values on a stopped animation can change its current value as
    // well; such changes must not reach _value.
    if (_animation->state() != QAbstractAnimation::Running) return;
    _value = v.toDouble();
    Q_EMIT ticked(_value);
  });
  connect(_animation, &QVariantAnimation::finished, this, [this] {
    _value = _animation->endValue().toDouble();
    Q_EMIT ticked(_value);
    // The callback may start the next run, which may set a callback of its own.
    std::function<void()> done = std::exchange(_done, {});
    if (done) done();
  });
}

AnimationController::~AnimationController() {
  _done = {};
  _animation->stop();
}

bool AnimationController::isAnimating() const {
  return _animation->state() == QAbstractAnimation::Running;
}

void AnimationController::forward(std::optional<double> from, std::function<void()> done) {
  run(from.value_or(_value), 1.0, std::move(done));
}

void AnimationController::reverse(std::optional<double> from, std::function<void()> done) {
  run(from.value_or(_value), 0.0, std::move(done));
}

void AnimationController::stop() {
  _done = {};
  _animation->stop();
}

void AnimationController::setValue(double value) {
  stop();
  _value = value;
  Q_EMIT ticked(_value);
}

void AnimationController::run(double from, double to, std::function<void()> done) {
  _done = {};
  _animation->stop();
  _value = from;
  // The time shrinks with the distance: with a 350 ms duration, going from 0.5 to 0 takes 175 ms.
  // A distance of zero gives 0 ms and finishes inside this call, callback included.
  const int ms = static_cast<int>(std::lround(std::abs(to - from) * _duration.count()));
  _done = std::move(done);
  if (ms <= 0) {
    _value = to;
    Q_EMIT ticked(_value);
    std::function<void()> d = std::exchange(_done, {});
    if (d) d();
    return;
  }
  _animation->setStartValue(from);
  _animation->setEndValue(to);
  _animation->setDuration(ms);
  _animation->start();
  Q_EMIT ticked(_value);
}

}  // namespace tzm
