/*
 * Paints a day label with a wavy line on each side. The label is measured first and the fixed gaps
 * are taken off; the two lines share what is left and vanish before the text gets less room. Size
 * hint and painting measure with the same font, so the hinted width just holds label and gaps.
 */
#include "tessamir/widget_chatz/date_divider_widget.h"

#include <QFontMetricsF>
#include <QPainter>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

// For height 16 the middle is 8 and the control points lie at -2 and 18. A quadratic curve goes
// only half way towards its control point, so the wave stays between 3 and 13.
QPainterPath _WavyLinePainter::path(double width, double height) {
  const double m = height / 2;
  QPainterPath path(QPointF(0, m));
  for (double x = 0; x < width; x += 16) {
    path.quadTo(QPointF(x + 4, m - 10), QPointF(x + 8, m));
    path.quadTo(QPointF(x + 12, m + 10), QPointF(x + 16, m));
  }
  return path;
}

void _WavyLinePainter::paint(QPainter& painter, const QRectF& rect) const {
  painter.save();
  // Cuts the last arc: for a width of 20 the path runs on to 32.
  painter.setClipRect(rect);
  painter.translate(rect.topLeft());
  painter.setPen(QPen(_color, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path(rect.width(), rect.height()));
  painter.restore();
}

DateDividerWidget::DateDividerWidget(QString label, QWidget* parent)
    : QWidget(parent), _label(std::move(label)) {}

QFont DateDividerWidget::labelFont() const {
  const TzmTheme& theme = KitTheme::current();
  TextStyle style = theme.textTheme.bodyMedium;
  style.fontWeight = 500;
  QFont font = theme.font(style);
  font.setPointSizeF(13);
  return font;
}

QSize DateDividerWidget::sizeHint() const {
  const QFontMetricsF fm(labelFont());
  return {static_cast<int>(fm.horizontalAdvance(_label)) + kBefore + kAfter,
          2 * kVertical + std::max(_WavyLinePainter::kHeight, static_cast<int>(fm.height()))};
}

void DateDividerWidget::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont font = labelFont();
  const QFontMetricsF fm(font);
  const double textW = fm.horizontalAdvance(_label);
  const double band = height() - 2.0 * kVertical;
  // Width 400 with a label 60 wide leaves 284, so each line gets 142, the text starts at 172 and
  // the second line runs from 258 to 400.
  const double lines = std::max(0.0, width() - textW - kBefore - kAfter);
  const double y = kVertical + (band - _WavyLinePainter::kHeight) / 2;
  const _WavyLinePainter wave(theme.color(ColorRole::primary));
  wave.paint(p, QRectF(0, y, lines / 2, _WavyLinePainter::kHeight));
  const double textX = lines / 2 + kBefore;
  p.setFont(font);
  p.setPen(theme.color(ColorRole::onSurface));
  p.drawText(QRectF(textX, kVertical, textW, band), Qt::AlignCenter, _label);
  wave.paint(p, QRectF(textX + textW + kAfter, y, lines / 2, _WavyLinePainter::kHeight));
}

}  // namespace tzm
