/*
 * Computes where four hopping bars stand at a point of the cycle and paints them. barsAt builds
 * the bars from the box size, asks each for its rectangle in its own column and shifts it into the
 * box. The geometry depends only on size and cycle value, so nothing is carried from frame to
 * frame.
 */
#include "tzm_loading_animations/stretched_dots.h"

#include <QPainter>

#include "tzm_loading_animations/rounded_rectangle.h"

namespace tzm {

namespace {

constexpr auto kIn = QEasingCurve::InCubic;
constexpr auto kOut = QEasingCurve::OutCubic;

// Rows are bars left to right; each phase as a fraction of the cycle.
constexpr qreal kPhaseBounds[4][8] = {
    {0.00, 0.15, 0.15, 0.30, 0.50, 0.65, 0.65, 0.80},
    {0.05, 0.20, 0.20, 0.35, 0.55, 0.70, 0.70, 0.85},
    {0.10, 0.25, 0.25, 0.40, 0.60, 0.75, 0.75, 0.90},
    {0.15, 0.30, 0.30, 0.45, 0.65, 0.80, 0.80, 0.95},
};

// The index must be 0 to 3. Stretching eases in and shrinking eases out, so a bar moves fastest
// where one hands over to the other.
BuildDot::Phases phasesOfBar(int index) {
  const qreal* b = kPhaseBounds[index];
  return {{b[0], b[1], kIn}, {b[2], b[3], kOut}, {b[4], b[5], kIn}, {b[6], b[7], kOut}};
}

}  // namespace

BuildDot::BuildDot(qreal dotWidth, qreal barHeight, const Phases& phases)
    : dotWidth_(dotWidth), barHeight_(barHeight), phases_(phases) {}

// With a height of 20, a length of 5 and a lift of 2, the top is at 13 and the bottom at 18.
QRectF BuildDot::fromBottom(qreal length, qreal lift) const {
  return {0, barHeight_ - lift - length, dotWidth_, length};
}

QRectF BuildDot::fromTop(qreal length, qreal drop) const {
  return {0, drop, dotWidth_, length};
}

QRectF BuildDot::rectAt(qreal v) const {
  using LoadingAnimationControllerX::eval;
  const qreal w = dotWidth_;
  const qreal s = stretchedLength();
  const qreal t = travel();
  const auto& [i1, i2, i3, i4] = phases_;
  // The first piece until the end of phase 2, the second from then on.
  if (v < i1.end) return fromBottom(eval(v, {w, s}, i1), eval(v, {0, t}, i1));
  // The anchor switches from bottom to top here. H / 1.7 + 2 * H / 4.85 is about 1.0006 H, so the
  // edges shift by only 0.0006 H; changing either divisor alone would make the bar jump.
  if (v < i2.end) return fromTop(eval(v, {s, w}, i2), eval(v, {t, 0}, i2));
  // Between i2.end and i3.begin both tweens stay at their start, which is the rest at the top.
  if (v < i3.end) return fromTop(eval(v, {w, s}, i3), eval(v, {0, t}, i3));
  return fromBottom(eval(v, {s, w}, i4), eval(v, {t, 0}, i4));
}

StretchedDots::StretchedDots(const QColor& color, qreal size, QWidget* parent)
    : LoadingAnimationWidget(kCycleMs, color, size, parent) {}

std::array<BuildDot, 4> StretchedDots::dots(qreal size) {
  const qreal w = dotWidth(size);
  const qreal h = barHeight(size);
  return {BuildDot(w, h, phasesOfBar(0)), BuildDot(w, h, phasesOfBar(1)),
          BuildDot(w, h, phasesOfBar(2)), BuildDot(w, h, phasesOfBar(3))};
}

std::array<QRectF, 4> StretchedDots::barsAt(qreal size, qreal cycleValue) {
  // The strip is centred in the box; the bars spread across it, the outer ones at its edges.
  const qreal stripTop = (size - barHeight(size)) / 2;
  // Four bars leave three steps: at size 26, (26 - 3.25) / 3 is about 7.58.
  const qreal step = (size - dotWidth(size)) / 3;
  const auto all = dots(size);
  std::array<QRectF, 4> bars;
  for (int i = 0; i < 4; ++i) {
    bars[i] = all[i].rectAt(cycleValue).translated(i * step, stripTop);
  }
  return bars;
}

void StretchedDots::paintFrame(QPainter& painter, qreal cycleValue) const {
  for (const QRectF& bar : barsAt(boxSize(), cycleValue)) {
    RoundedRectangle{bar.width(), bar.height(), color(), true}.paint(painter, bar.topLeft());
  }
}

}  // namespace tzm
