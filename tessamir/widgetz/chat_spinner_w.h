// A small busy ring: a 270° arc turning once a second in the primary colour (or a role given
// for backgrounds of the primary's hue), stroke 2, or the given width.
#pragma once

#include <QWidget>
#include <optional>

#include "tessamir/theme/tzm_theme.h"

class QVariantAnimation;

namespace tzm {

class ChatSpinnerW : public QWidget {
  Q_OBJECT

 public:
  explicit ChatSpinnerW(int size = 20, QWidget* parent = nullptr);

  void setColorRole(ColorRole role) {
    _role = role;
    update();
  }
  // A colour of its own (white over pictures), whatever the theme.
  void setColor(const QColor& color) {
    _fixed = color;
    update();
  }
  void setStroke(double stroke) {
    _stroke = stroke;
    update();
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* _turn;
  ColorRole _role = ColorRole::primary;
  double _stroke = 2;
  std::optional<QColor> _fixed;
};

}  // namespace tzm
