#pragma once

#include <QRectF>
#include <array>

#include "tzm_loading_animations/loading_animation_controller.h"
#include "tzm_loading_animations/loading_animation_widget.h"

namespace tzm {

// One hopping bar of StretchedDots. It lives in a column w wide and H high (y down) and plays
// four phases: (1) from the bottom it stretches while rising, (2) hanging from the top it
// shrinks back while its drop returns to 0, then rests at the top; (3) from the top it stretches
// while dropping, (4) standing on the bottom it shrinks while its lift returns to 0, then rests
// at the bottom. Two pieces draw it: the first plays phases 1-2 until the end of phase 2, the
// second phases 3-4 from then on.
class BuildDot {
 public:
  struct Phases {
    Interval i1, i2, i3, i4;
  };

  BuildDot(qreal dotWidth, qreal barHeight, const Phases& phases);

  qreal stretchedLength() const { return barHeight_ / 1.7; }
  qreal travel() const { return barHeight_ / 4.85; }

  // The bar within its column at the controller's value.
  QRectF rectAt(qreal cycleValue) const;

 private:
  QRectF fromBottom(qreal length, qreal lift) const;
  QRectF fromTop(qreal length, qreal drop) const;

  qreal dotWidth_;
  qreal barHeight_;
  Phases phases_;
};

// Four bars that hop between the bottom and the top of a strip, one after another.
class StretchedDots : public LoadingAnimationWidget {
  Q_OBJECT

 public:
  static constexpr int kCycleMs = 2000;

  StretchedDots(const QColor& color, qreal size, QWidget* parent = nullptr);

  static qreal barHeight(qreal size) { return size / 1.3; }
  static qreal dotWidth(qreal size) { return size / 8; }
  static std::array<BuildDot, 4> dots(qreal size);
  // The four bars, left to right, in the size × size box at the controller's value.
  static std::array<QRectF, 4> barsAt(qreal size, qreal cycleValue);

 protected:
  void paintFrame(QPainter& painter, qreal cycleValue) const override;
};

}  // namespace tzm
