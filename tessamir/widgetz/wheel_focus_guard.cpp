#include "tessamir/widgetz/wheel_focus_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace tzm {

namespace {

bool takesValueFromWheel(const QObject* o) {
  // A scroll bar is a slider whose wheel is the scrolling itself.
  return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
         (qobject_cast<const QAbstractSlider*>(o) && !qobject_cast<const QScrollBar*>(o));
}

}  // namespace

void WheelFocusGuard::install() {
  static WheelFocusGuard* guard = nullptr;
  if (guard || !qApp) return;
  guard = new WheelFocusGuard(qApp);
  qApp->installEventFilter(guard);
}

bool WheelFocusGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Polish && takesValueFromWheel(watched)) {
    // Wheel focus would hand the control focus on the first notch, and the value with it.
    auto* w = static_cast<QWidget*>(watched);
    if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  if (event->type() != QEvent::Wheel || !takesValueFromWheel(watched)) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->hasFocus()) return false;
  // The form scrolls: the nearest scroll area gets the wheel at the same place.
  for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(up);
    if (!area) continue;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                          wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(viewport, &forwarded);
    break;
  }
  event->accept();
  return true;
}

}  // namespace tzm
