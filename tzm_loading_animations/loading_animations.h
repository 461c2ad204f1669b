#pragma once

#include <QColor>

class QWidget;

namespace tzm {

class DotsTriangle;
class StretchedDots;

// Entry point of the loading animations. Each is drawn in one colour (the callers pass the
// theme's primary colour) in a size × size box, and loops while it is on screen.
namespace LoadingAnimations {

StretchedDots* stretchedDots(const QColor& color, qreal size, QWidget* parent = nullptr);
DotsTriangle* dotsTriangle(const QColor& color, qreal size, QWidget* parent = nullptr);

}  // namespace LoadingAnimations

}  // namespace tzm
