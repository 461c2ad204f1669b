// The few Material icons the kit draws itself, as single-colour icons that painters tint.
#pragma once

#include <QColor>
#include <QIcon>

class QPainter;

namespace tzm {

class KitIcons {
 public:
  static QIcon close();
  static QIcon arrowBack();
  static QIcon check();
  // Draws `icon` at `rect`, every painted pixel in `color` (an icon's own colours are ignored).
  static void paintTinted(QPainter& painter, const QIcon& icon, const QRect& rect,
                          const QColor& color);
};

}  // namespace tzm
