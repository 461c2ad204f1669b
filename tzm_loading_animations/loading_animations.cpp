/*
 * Creates the animation widgets on the heap and passes the parent on; without a parent the caller
 * has to delete the widget.
 */
#include "tzm_loading_animations/loading_animations.h"

#include "tzm_loading_animations/dots_triangle.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {

StretchedDots* LoadingAnimations::stretchedDots(const QColor& color, qreal size, QWidget* parent) {
  return new StretchedDots(color, size, parent);
}

DotsTriangle* LoadingAnimations::dotsTriangle(const QColor& color, qreal size, QWidget* parent) {
  return new DotsTriangle(color, size, parent);
}

}  // namespace tzm
