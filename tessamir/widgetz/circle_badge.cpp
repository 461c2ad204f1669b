/*
 * Fixes the widget to the circle's diameter and leaves the corners around it unpainted; the text
 * is neither shrunk nor elided, so the caller must choose a font size that suits the diameter.
 */
#include "tessamir/widgetz/circle_badge.h"

#include <QPainter>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

CircleBadge::CircleBadge(QString text, QColor fillColor, QColor textColor, int diameter,
                         int fontSize, QWidget* parent)
    : QWidget(parent),
      _text(std::move(text)),
      _fill(std::move(fillColor)),
      _textColor(std::move(textColor)),
      _diameter(diameter),
      _fontSize(fontSize) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(diameter, diameter);
}

void CircleBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without a pen the fill alone makes the circle, so no outline spills over the widget's edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(_fill);
  painter.drawEllipse(QRectF(0, 0, _diameter, _diameter));
  QFont font = KitTheme::current().font();
  font.setPixelSize(_fontSize);
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  painter.setPen(_textColor);
  painter.drawText(rect(), Qt::AlignCenter, _text);
}

}  // namespace tzm
