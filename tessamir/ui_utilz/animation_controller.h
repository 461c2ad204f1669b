// A value that runs from 0 to 1 and back over a duration on Qt's animation clock (tests step it in
// virtual time). Each run may carry a callback for its end; a run replaced by a new one, or
// stopped, never calls its callback.
//
//   AnimationController c(350ms, this);
//   connect(&c, &AnimationController::ticked, this, [this] { update(); });
//   c.forward(0, [this] { startHold(); });   // from 0 to 1
//   c.reverse({}, [this] { done(); });       // from where it is back to 0
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tzm {

class AnimationController : public QObject {
  Q_OBJECT

 public:
  AnimationController(std::chrono::milliseconds duration, QObject* parent = nullptr);
  ~AnimationController() override;

  double value() const { return _value; }
  bool isAnimating() const;
  std::chrono::milliseconds duration() const { return _duration; }

  // Runs to 1 (forward) or 0 (reverse) from `from`, or from where it is; the time taken is the
  // share of the duration that the distance is.
  void forward(std::optional<double> from = std::nullopt, std::function<void()> done = {});
  void reverse(std::optional<double> from = std::nullopt, std::function<void()> done = {});
  // Stops where it is; the run's callback is dropped.
  void stop();
  void setValue(double value);

 Q_SIGNALS:
  void ticked(double value);

 private:
  void run(double from, double to, std::function<void()> done);

  std::chrono::milliseconds _duration;
  double _value = 0;
  QVariantAnimation* _animation;
  std::function<void()> _done;
};

}  // namespace tzm
