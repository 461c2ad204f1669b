/*
 * Measures a one-line label, adds padding and paints it on a rounded tint. sizeHint is the one
 * measure behind layout and drawing: drawnScale compares it with the size really given, and
 * paintEvent scales the painter by the result.
 */
#include "tessamir/attachmentz/attachment_type_chip_w.h"

#include <QPainter>
#include <QPainterPath>

#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

AttachmentTypeChipW::AttachmentTypeChipW(QString label, bool scaleDown, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _scaleDown(scaleDown) {
  setObjectName(QStringLiteral("type-chip"));
  setAccessibleName(_label);
  setSizePolicy(_scaleDown ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont AttachmentTypeChipW::labelFont() const {
  QFont font = KitLabels::pixelFont(kFontPixels, true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
  return font;
}

QSize AttachmentTypeChipW::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  return {metrics.horizontalAdvance(_label) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

QSize AttachmentTypeChipW::minimumSizeHint() const {
  // The zero minimum is what allows a layout to squeeze a shrinking chip below its natural size.
  return _scaleDown ? QSize(0, 0) : sizeHint();
}

double AttachmentTypeChipW::drawnScale() const {
  const QSize natural = sizeHint();
  if (!_scaleDown || natural.isEmpty()) return 1.0;
  // The tighter side decides and 1.0 caps it: a natural 60 by 16 chip given 30 by 16 is drawn at
  // 0.5.
  return std::min({1.0, static_cast<double>(width()) / natural.width(),
                   static_cast<double>(height()) / natural.height()});
}

void AttachmentTypeChipW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSize natural = sizeHint();
  const double scale = drawnScale();
  const QSizeF drawn(natural.width() * scale, natural.height() * scale);
  // Centred in what it was given; a chip that is not scaled down is cut at its edge.
  painter.translate((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0);
  painter.scale(scale, scale);
  const QColor primary = KitTheme::color(ColorRole::primary);
  QColor tint = primary;
  tint.setAlphaF(static_cast<float>(kTintAlpha));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint);
  // Drawn at natural size, since the painter's scale already does the shrinking; radius and text
  // therefore shrink together.
  painter.drawRoundedRect(QRectF(QPointF(), natural), kRadius, kRadius);
  painter.setPen(primary);
  painter.setFont(labelFont());
  painter.drawText(QRectF(QPointF(), natural), Qt::AlignCenter | Qt::TextSingleLine, _label);
}

}  // namespace tzm
