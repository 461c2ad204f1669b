/*
 * Lays out, paints and hit-tests a whole list of chips within one widget. Chip sizes are measured
 * on the first placement and the rectangles are cached for each width; height, painting and mouse
 * handling read them through placed(). Rectangles and chips share their indices, which is how a
 * point becomes the index given to the action. A press remembers its chip, and the release
 * compares against it before calling tap().
 */
#include "tessamir/widgetz/chip_flow_w.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "tessamir/widgetz/chip_w.h"

namespace tzm {

ChipFlowW::ChipFlowW(QList<Chip> chips, std::function<void(int)> tapped, QWidget* parent,
                     int spacing)
    : QWidget(parent), _chips(std::move(chips)), _tapped(std::move(tapped)), _gap(spacing) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMouseTracking(true);
}

void ChipFlowW::tap(int index) {
  if (index < 0 || index >= _chips.size()) return;
  // The copy keeps the callable alive while it runs, even if the action destroys this widget and
  // _tapped with it.
  auto tapped = _tapped;  // may delete this
  if (tapped) tapped(index);
}

const std::vector<QRect>& ChipFlowW::placed(int width) const {
  // The reference returned points into the hash, and a later insert for another width may move its
  // entries: finish with one result before asking for the next width.
  if (auto found = _placements.constFind(width); found != _placements.cend()) return *found;
  if (_sizes.empty()) {
    _sizes.reserve(_chips.size());
    for (const Chip& chip : _chips) {
      _sizes.push_back(ChipW::chipSize(chip.label, chip.selected, const_cast<ChipFlowW*>(this)));
    }
  }
  // As FlowLayout places widgets: left to right, a new row when the next chip would not fit.
  std::vector<QRect> rects;
  rects.reserve(_sizes.size());
  const int right = width - 1;
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (QSize size : _sizes) {
    // Only this copy is narrowed, so _sizes keeps the natural widths. The lower bound of 1 covers
    // width 0, which sizeHint() passes.
    size = size.boundedTo(QSize(std::max(1, width), QWIDGETSIZE_MAX));
    // With width 100, gap 8 and chips 40, 50 and 30 wide, the second spans 48 to 98 and fits; the
    // third would start at 106, so it wraps to x 0, y 40 for 32-pixel rows. Testing x > 0 keeps an
    // overwide first chip from leaving an empty row above it.
    if (x > 0 && x + size.width() > right + 1) {
      x = 0;
      y += rowHeight + _gap;
      rowHeight = 0;
    }
    rects.emplace_back(QPoint(x, y), size);
    x += size.width() + _gap;
    rowHeight = std::max(rowHeight, size.height());
  }
  return *_placements.insert(width, std::move(rects));
}

int ChipFlowW::heightForWidth(int width) const {
  const std::vector<QRect>& rects = placed(width);
  int bottom = 0;
  // The last row holds the lowest chips.
  for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1. Without chips
    // the loop does not run and the height is 0.
    bottom = std::max(bottom, it->bottom() + 1);
    if (it->top() < rects.back().top()) break;
  }
  return bottom;
}

QSize ChipFlowW::sizeHint() const {
  // One row when nothing bounds the width, as FlowLayout hints.
  placed(0);
  // The placed(0) call serves to fill _sizes. Chips 40 and 50 wide with gap 8 add up to 106, and
  // dropping the trailing gap gives 98.
  int width = 0;
  for (const QSize& size : _sizes) width += size.width() + _gap;
  width = std::max(0, width - _gap);
  return {width, _sizes.empty() ? 0 : ChipW::kHeight};
}

QSize ChipFlowW::minimumSizeHint() const {
  if (_chips.isEmpty()) return {0, 0};
  return {ChipW::kHeight, ChipW::kHeight};
}

int ChipFlowW::chipAt(const QPoint& point) const {
  const std::vector<QRect>& rects = placed(width());
  for (size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].contains(point)) return static_cast<int>(i);
  }
  return -1;
}

bool ChipFlowW::event(QEvent* event) {
  if (event->type() == QEvent::Leave) unsetCursor();
  return QWidget::event(event);
}

void ChipFlowW::paintEvent(QPaintEvent* event) {
  const std::vector<QRect>& rects = placed(width());
  const QRect dirty = event->rect();
  QPainter painter(this);
  for (size_t i = 0; i < rects.size(); ++i) {
    // Tops never decrease along the list, so the first chip below the dirty area ends the loop.
    if (rects[i].top() > dirty.bottom()) break;
    if (!rects[i].intersects(dirty)) continue;
    ChipW::paintChip(painter, rects[i], _chips[static_cast<int>(i)].label,
                     _chips[static_cast<int>(i)].selected, this);
  }
}

void ChipFlowW::mousePressEvent(QMouseEvent* event) {
  // A press of another button stores -1, which no later release can match.
  _pressed = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
  QWidget::mousePressEvent(event);
}

void ChipFlowW::mouseMoveEvent(QMouseEvent* event) {
  if (chipAt(event->position().toPoint()) >= 0) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void ChipFlowW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A tap is a press and release on the same chip.
  const int index = chipAt(event->position().toPoint());
  // The press is cleared before tap() runs, since the action may destroy the widget and no member
  // may be touched afterwards.
  const int pressed = std::exchange(_pressed, -1);
  if (index >= 0 && index == pressed) tap(index);
}

}  // namespace tzm
