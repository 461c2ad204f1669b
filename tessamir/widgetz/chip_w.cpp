/*
 * Measures and paints a chip through static functions that take a device, so the widget and views
 * without any ChipW share one look. chipSize() and paintChip() must agree on font, padding and
 * check mark width: widening one alone would elide labels or leave a gap. The widget adds the
 * selected state, which changes its size, and runs its action on a left release inside its box.
 */
#include "tessamir/widgetz/chip_w.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kPadding = 12;
constexpr int kCheck = 18;
}  // namespace

ChipW::ChipW(QString label, bool selected, std::function<void()> tapped, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _selected(selected), _tapped(std::move(tapped)) {
  setCursor(Qt::PointingHandCursor);
  // Reads the member, because the parameter of the same text has already been moved from.
  setAccessibleName(_label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipW::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  // The check mark and the heavier font change the size hint, and the Fixed policy ties the widget
  // to it, so the layout has to ask again.
  updateGeometry();
  update();
}

void ChipW::tap() {
  // Running a copy keeps the callable alive if the action destroys the chip.
  auto tapped = _tapped;  // may delete this
  if (tapped) tapped();
}

QFont ChipW::labelFont(bool selected) {
  QFont font = KitTheme::current().font();
  font.setPixelSize(14);
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  return font;
}

QSize ChipW::chipSize(const QString& label, bool selected, QPaintDevice* device) {
  const int check = selected ? kCheck + 6 : 0;
  // Measured on the device, with a pixel to spare for hinting.
  const int text = static_cast<int>(
      std::ceil(QFontMetricsF(labelFont(selected), device).horizontalAdvance(label)));
  // A text 40.3 wide is rounded up to 41, giving 41 + 2 + 24 = 67 pixels; a selected chip with the
  // same text width adds 24 for the check mark and its gap, giving 91.
  return {text + 2 + 2 * kPadding + check, kHeight};
}

QSize ChipW::sizeHint() const {
  return chipSize(_label, _selected, const_cast<ChipW*>(this));
}

void ChipW::paintChip(QPainter& painter, const QRect& rect, const QString& label, bool selected,
                      QPaintDevice* device) {
  const TzmTheme& theme = KitTheme::current();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it within the
  // rectangle.
  const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(
      QPen(theme.color(selected ? ColorRole::secondaryContainer : ColorRole::outline), 1));
  painter.setBrush(selected ? theme.color(ColorRole::secondaryContainer) : QColor(Qt::transparent));
  painter.drawRoundedRect(box, kRadius, kRadius);
  const QColor ink =
      theme.color(selected ? ColorRole::onSecondaryContainer : ColorRole::onSurfaceVariant);
  int x = rect.x() + kPadding;
  if (selected) {
    painter.drawPixmap(x, rect.y() + (rect.height() - kCheck) / 2,
                       KitIcons::tinted(MaterialGlyph::check, kCheck, ink));
    x += kCheck + 6;
  }
  const QFont font = labelFont(selected);
  // QRect::right() is one less than x plus width, hence the + 1. The 67-pixel chip at x 0 leaves
  // 67 - 12 - 12 = 43 for its text of 41. Elision is allowed 2 more, so small differences between
  // integer and fractional metrics do not shorten a label that fits.
  const int textWidth = rect.right() + 1 - x - kPadding;
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(QRect(x, rect.y(), textWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font, device).elidedText(label, Qt::ElideRight, textWidth + 2));
  painter.restore();
}

void ChipW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintChip(painter, rect(), _label, _selected, this);
}

void ChipW::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the pressed widget even when the pointer has left it, so dragging off
  // the chip cancels the tap.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  tap();
}

}  // namespace tzm
