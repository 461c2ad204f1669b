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
  setAccessibleName(_label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipW::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  updateGeometry();
  update();
}

void ChipW::tap() {
  auto tapped = _tapped;  // may delete this
  if (tapped) tapped();
}

QFont ChipW::labelFont() const {
  QFont font = KitTheme::current().font();
  font.setPixelSize(14);
  font.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
  return font;
}

QSize ChipW::sizeHint() const {
  const int check = _selected ? kCheck + 6 : 0;
  // Measured on this widget's device, with a pixel to spare for hinting.
  const int text =
      static_cast<int>(std::ceil(QFontMetricsF(labelFont(), this).horizontalAdvance(_label)));
  return {text + 2 + 2 * kPadding + check, kHeight};
}

void ChipW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(
      QPen(theme.color(_selected ? ColorRole::secondaryContainer : ColorRole::outline), 1));
  painter.setBrush(_selected ? theme.color(ColorRole::secondaryContainer)
                             : QColor(Qt::transparent));
  painter.drawRoundedRect(box, kRadius, kRadius);
  const QColor ink =
      theme.color(_selected ? ColorRole::onSecondaryContainer : ColorRole::onSurfaceVariant);
  int x = kPadding;
  if (_selected) {
    painter.drawPixmap(x, (height() - kCheck) / 2,
                       KitIcons::tinted(MaterialGlyph::check, kCheck, ink));
    x += kCheck + 6;
  }
  painter.setFont(labelFont());
  painter.setPen(ink);
  painter.drawText(QRect(x, 0, width() - x - kPadding, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(labelFont(), this)
                       .elidedText(_label, Qt::ElideRight, width() - x - kPadding + 2));
}

void ChipW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  tap();
}

}  // namespace tzm
