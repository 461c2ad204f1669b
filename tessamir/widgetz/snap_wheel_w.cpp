/*
 * Draws a column of numbers and turns drags, taps and wheel notches into a resting entry.
 * `_offset` is where the column is drawn and `_selected` the entry last settled; they part only
 * during a drag. Each kind of input ends in settleAt(), which brings the two together again and
 * emits the signal.
 */
#include "tessamir/widgetz/snap_wheel_w.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

// The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs its bounds in
// order. `_selected` reads the member `_values`, as the parameter has been moved from by then.
SnapWheelW::SnapWheelW(QList<int> values, int selectedIndex, QWidget* parent)
    : QWidget(parent),
      _values(std::move(values)),
      _selected(std::clamp(selectedIndex, 0, std::max(0, static_cast<int>(_values.size()) - 1))),
      _offset(_selected) {
  setCursor(Qt::SizeVerCursor);
  setFocusPolicy(Qt::WheelFocus);
}

QString SnapWheelW::entryText(int value) {
  return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// An empty list gives no signal. Both fields are set before the signal, so a slot already reads
// the new selection.
void SnapWheelW::settleAt(int index) {
  if (_values.isEmpty()) return;
  _selected = std::clamp(index, 0, static_cast<int>(_values.size()) - 1);
  _offset = _selected;
  update();
  Q_EMIT settled(_selected);
}

void SnapWheelW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double centreY = height() / 2.0;
  // The band that marks the centre.
  const QRectF band(2, centreY - kItemHeight / 2.0, width() - 4, kItemHeight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.color(ColorRole::surfaceContainerHighest));
  painter.drawRoundedRect(band, 8, 8);
  painter.setClipRect(rect());
  // An offset of 4.5 gives entries 1 to 8, cut to the list; an empty list gives last = -1 and
  // draws none.
  const int first = std::max(0, static_cast<int>(std::floor(_offset)) - kVisible);
  const int last = std::min(static_cast<int>(_values.size()) - 1,
                            static_cast<int>(std::ceil(_offset)) + kVisible);
  for (int i = first; i <= last; ++i) {
    const double y = centreY + (i - _offset) * kItemHeight;
    const bool selected = i == _selected;
    QFont font = theme.font();
    font.setPixelSize(selected ? 22 : 16);
    font.setBold(selected);
    painter.setFont(font);
    QColor ink = theme.color(selected ? ColorRole::onSurface : ColorRole::onSurfaceVariant);
    // One row from the centre gives 0.5 and an alpha of 0.7, two rows 0.4; from 2.5 rows on it
    // stays at 0.25.
    const double distance = std::abs(y - centreY) / (kItemHeight * 2.0);
    ink.setAlphaF(static_cast<float>(std::clamp(1.0 - distance * 0.6, 0.25, 1.0)));
    painter.setPen(ink);
    painter.drawText(QRectF(0, y - kItemHeight / 2.0, width(), kItemHeight), Qt::AlignCenter,
                     entryText(_values.at(i)));
  }
}

void SnapWheelW::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  _dragFrom = event->position().y();
  _dragStartOffset = _offset;
}

void SnapWheelW::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragFrom || _values.isEmpty()) return;
  // Measured from the press, not from the last move: 54 pixels up is 1.5 entries further.
  const double moved = (*_dragFrom - event->position().y()) / kItemHeight;
  _offset = std::clamp(_dragStartOffset + moved, 0.0, static_cast<double>(_values.size() - 1));
  update();
}

void SnapWheelW::mouseReleaseEvent(QMouseEvent* event) {
  if (!_dragFrom || event->button() != Qt::LeftButton) return;
  const bool tap = std::abs(*_dragFrom - event->position().y()) < 4;
  _dragFrom.reset();
  if (tap) {
    // A tap on an entry above or below the centre brings it there.
    const double centreY = height() / 2.0;
    // In a wheel 108 high, a tap at y 90 is 36 below the centre, so one entry on.
    settleAt(
        static_cast<int>(std::lround(_offset + (event->position().y() - centreY) / kItemHeight)));
    return;
  }
  settleAt(static_cast<int>(std::lround(_offset)));
}

void SnapWheelW::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120. Smaller deltas add up here, so two of 60 make one step, and the
  // rest carries over with its sign.
  _wheelRemainder += event->angleDelta().y();
  const int steps = _wheelRemainder / 120;
  if (steps == 0) return;
  _wheelRemainder -= steps * 120;
  settleAt(_selected - steps);
  event->accept();
}

}  // namespace tzm
