// The coloured title bar of a details popup: a bold name of at most two lines and a close button.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

#include "tessamir/widgetz/elided_label.h"

namespace tzm {

struct PopupHeader {
  QWidget* bar;  // object name "header"; its owner paints the background
  ElidedLabel* name;  // object name "name"

  static PopupHeader build(const QString& name, int minimumHeight, std::function<void()> close,
                           QWidget* parent);
};

}  // namespace tzm
