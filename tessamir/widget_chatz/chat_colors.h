// The fixed accent colours of the message rows (Material's swatches), beside the theme's roles.
#pragma once

#include <QColor>

namespace tzm::chatcolors {

inline QColor grey() {
  return QColor::fromRgba(0xFF9E9E9E);
}
inline QColor redAccent() {
  return QColor::fromRgba(0xFFFF5252);
}
inline QColor blueAccent() {
  return QColor::fromRgba(0xFF448AFF);
}
inline QColor amber() {
  return QColor::fromRgba(0xFFFFC107);
}

inline QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace tzm::chatcolors
