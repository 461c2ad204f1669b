/*
 * Draws a name inside a dashed rounded outline, at the minimum height it was given.
 */
#include "tessamir/widgetz/placeholder_w.h"

#include <QPainter>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

PlaceholderW::PlaceholderW(QString name, int height, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _height(height) {
  setMinimumHeight(height);
}

QSize PlaceholderW::sizeHint() const {
  // The 32 is the 16 px that paintEvent leaves on each side of the text.
  return {fontMetrics().horizontalAdvance(_name) + 32, _height};
}

void PlaceholderW::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(KitTheme::color(ColorRole::outline), 1, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  // The half-pixel insets centre the 1 px pen on whole pixels, which keeps the line crisp.
  p.drawRoundedRect(QRectF(rect()).adjusted(4.5, 2.5, -4.5, -2.5), 8, 8);
  p.setPen(KitTheme::color(ColorRole::onSurfaceVariant));
  p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             _name);
}

}  // namespace tzm
