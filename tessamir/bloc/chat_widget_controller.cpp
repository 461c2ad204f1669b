/*
 * Animates a column's list to either end, offset 0 being the bottom and maxScrollExtent() the top;
 * once the list's controller is gone, both calls do nothing.
 */
#include "tessamir/bloc/chat_widget_controller.h"

#include <QEasingCurve>
#include <QPointF>

namespace tzm {

namespace {

// The segment ends at (1, 1), so the animation finishes exactly on its target.
QEasingCurve cubic(QPointF a, QPointF b) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(a, b, QPointF(1, 1));
  return c;
}

}  // namespace

void ChatWidgetController::scrollToBottom() {
  if (!scrollController) return;
  scrollController->animateTo(0, kScrollToBottom, cubic({0.0, 0.0}, {0.58, 1.0}));
}

void ChatWidgetController::scrollToTop() {
  if (!scrollController) return;
  scrollController->animateTo(scrollController->maxScrollExtent(), kScrollToTop,
                              cubic({0.42, 0.0}, {0.58, 1.0}));
}

}  // namespace tzm
