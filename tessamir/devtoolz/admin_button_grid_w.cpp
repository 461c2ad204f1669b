/*
 * Lays out, hit-tests and paints a grid of buttons that exist only as entries in a list.
 * buttonRect() is the one source of geometry: hit testing, repaint areas, scrolling and painting
 * all derive from it, so they agree at any width. The base class supplies the hovered, pressed and
 * focused item, and a click or key press ends in activate().
 */
#include "tessamir/devtoolz/admin_button_grid_w.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace tzm {

namespace {

// The page's own look over its dark picture, the same in every theme.
const QColor kFill = QColor(0xFF, 0xFF, 0xFF, 31);
constexpr int kHoverAlpha = 20;  // added to the fill's, as a state layer
constexpr int kPressAlpha = 40;
constexpr int kPaddingX = 6;
constexpr int kFocusRing = 2;

}  // namespace

AdminButtonGridW::AdminButtonGridW(QList<Button> buttons, QWidget* parent)
    : PaintedItemsW(parent), _buttons(std::move(buttons)) {
  setObjectName(QStringLiteral("admin-button-grid"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Asks the member, since the parameter has been moved from; an empty grid takes no focus.
  setFocusPolicy(_buttons.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  exposeItems(QAccessible::Grouping);
}

AdminButtonGridW::~AdminButtonGridW() = default;

int AdminButtonGridW::rows() const {
  // Rounds up, so a part-filled row counts: 4 buttons give (4 + 2) / 3 = 2 rows, none give 0.
  return static_cast<int>((_buttons.size() + kColumns - 1) / kColumns);
}

QRect AdminButtonGridW::buttonRect(int index) const {
  if (index < 0 || index >= _buttons.size()) return {};
  // Columns share the width as a grid layout with equal stretches would, gaps between them.
  const int column = index % kColumns;
  const int row = index / kColumns;
  // Multiplying before dividing spreads the spare pixels and ends the last column exactly at
  // width(): at 321 the columns start at 0, 110 and 220 and are 100, 100 and 101 wide.
  const int left = column * (width() + kGap) / kColumns;
  const int right = (column + 1) * (width() + kGap) / kColumns - kGap;
  return {left, row * (kButtonHeight + kGap), std::max(0, right - left), kButtonHeight};
}

int AdminButtonGridW::itemAt(QPoint pos) const {
  if (pos.y() < 0) return -1;
  const int row = pos.y() / (kButtonHeight + kGap);
  for (int column = 0; column < kColumns; ++column) {
    const int index = row * kColumns + column;
    // A point in a gap matches nothing: y = 55 gives row 0, whose buttons end at 49. Places past
    // the last button have an empty rectangle, which contains no point.
    if (buttonRect(index).contains(pos)) return index;
  }
  return -1;
}

void AdminButtonGridW::activate(int index) {
  if (index < 0 || index >= _buttons.size()) return;
  // Copied: an action may take the page, and this grid, down.
  const std::function<void()> action = _buttons[index].action;
  if (action) action();
}

QSize AdminButtonGridW::sizeHint() const {
  const int n = rows();
  // For 42 buttons this is 320 by 14 * 50 + 13 * 10 = 830; the max keeps an empty grid at height 0
  // instead of -10.
  return {kColumns * 100 + (kColumns - 1) * kGap, n * kButtonHeight + std::max(0, n - 1) * kGap};
}

QSize AdminButtonGridW::minimumSizeHint() const {
  return {kColumns * 40 + (kColumns - 1) * kGap, sizeHint().height()};
}

QRect AdminButtonGridW::itemDirtyRect(int index) const {
  // The focus ring lies just outside the button.
  return buttonRect(index).adjusted(-kFocusRing, -kFocusRing, kFocusRing, kFocusRing);
}

QRect AdminButtonGridW::itemScrollRect(int index) const {
  // With the gaps above and below, so a scrolled-to button does not touch the edge.
  return buttonRect(index).adjusted(0, -kGap, 0, kGap);
}

void AdminButtonGridW::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font());
  const QRect dirty = event->rect();
  // Labels are not part of this check because they are set only in the constructor; code that
  // changed one later would have to clear _texts.
  if (_textsWidth != width() || _textsFont != font() || _texts.size() != _buttons.size()) {
    const QFontMetrics metrics(font());
    _texts.clear();
    for (int i = 0; i < _buttons.size(); ++i) {
      const int room = std::max(0, buttonRect(i).width() - 2 * kPaddingX);
      QStaticText text(metrics.elidedText(_buttons[i].label, Qt::ElideRight, room));
      // Without this, Qt would guess the format and could read a label containing tags as rich
      // text.
      text.setTextFormat(Qt::PlainText);
      text.prepare(QTransform(), font());
      _texts.append(text);
    }
    _textsWidth = width();
    _textsFont = font();
  }
  const std::optional<int> focused = focusedButton();
  for (int i = 0; i < _buttons.size(); ++i) {
    const QRect rect = buttonRect(i);
    // Tests the rectangle with the ring included, so a ring is redrawn even when only its edge is
    // dirty.
    if (!itemDirtyRect(i).intersects(dirty)) continue;
    const Button& button = _buttons[i];
    QColor fill = kFill;
    // Pressed wins over hovered: the alpha becomes 31 + 40 = 71, against 51 for hover alone.
    if (pressedItem() == i) {
      fill.setAlpha(fill.alpha() + kPressAlpha);
    } else if (hoveredItem() == i) {
      fill.setAlpha(fill.alpha() + kHoverAlpha);
    }
    // The previous button's text left its colour in the pen, which would outline this rectangle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, kRadius, kRadius);
    if (focused == i) {
      // One pixel further out needs a radius one larger to keep the corners parallel.
      paintFocusRing(painter, QRectF(rect).adjusted(-1, -1, 1, 1), kRadius + 1, button.colour);
    }
    const QStaticText& text = _texts[i];
    const QSizeF size = text.size();
    painter.setPen(button.colour);
    painter.drawStaticText(QPointF(rect.x() + (rect.width() - size.width()) / 2,
                                   rect.y() + (rect.height() - size.height()) / 2),
                           text);
  }
}

}  // namespace tzm
