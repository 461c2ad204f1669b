// Combo boxes, spin boxes and sliders take the mouse wheel only once they have focus: a wheel
// over one while the person scrolls a form scrolls the form, never the value under the pointer.
#pragma once

#include <QObject>

namespace tzm {

class WheelFocusGuard final : public QObject {
  Q_OBJECT

 public:
  // Watches every widget of the application; once per process (later calls do nothing).
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace tzm
