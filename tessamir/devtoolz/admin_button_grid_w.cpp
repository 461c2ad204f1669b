#include "tessamir/devtoolz/admin_button_grid_w.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <algorithm>

#include "tessamir/devtoolz/admin_button_grid_accessible.h"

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
    : QWidget(parent), _buttons(std::move(buttons)) {
  setObjectName(QStringLiteral("admin-button-grid"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFocusPolicy(_buttons.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  setMouseTracking(true);
  AdminButtonGridAccessible::install();
}

AdminButtonGridW::~AdminButtonGridW() = default;

int AdminButtonGridW::rows() const {
  return static_cast<int>((_buttons.size() + kColumns - 1) / kColumns);
}

QRect AdminButtonGridW::buttonRect(int index) const {
  if (index < 0 || index >= _buttons.size()) return {};
  // Columns share the width as a grid layout with equal stretches would, gaps between them.
  const int column = index % kColumns;
  const int row = index / kColumns;
  const int left = column * (width() + kGap) / kColumns;
  const int right = (column + 1) * (width() + kGap) / kColumns - kGap;
  return {left, row * (kButtonHeight + kGap), std::max(0, right - left), kButtonHeight};
}

int AdminButtonGridW::indexAt(QPoint pos) const {
  if (pos.y() < 0) return -1;
  const int row = pos.y() / (kButtonHeight + kGap);
  for (int column = 0; column < kColumns; ++column) {
    const int index = row * kColumns + column;
    if (buttonRect(index).contains(pos)) return index;
  }
  return -1;
}

std::optional<int> AdminButtonGridW::focusedButton() const {
  if (!hasFocus() || _buttons.isEmpty()) return std::nullopt;
  return _focused;
}

void AdminButtonGridW::activate(int index) {
  if (index < 0 || index >= _buttons.size()) return;
  // Copied: an action may take the page, and this grid, down.
  const std::function<void()> action = _buttons[index].action;
  if (action) action();
}

QSize AdminButtonGridW::sizeHint() const {
  const int n = rows();
  return {kColumns * 100 + (kColumns - 1) * kGap, n * kButtonHeight + std::max(0, n - 1) * kGap};
}

QSize AdminButtonGridW::minimumSizeHint() const {
  return {kColumns * 40 + (kColumns - 1) * kGap, sizeHint().height()};
}

void AdminButtonGridW::updateButton(int index) {
  // The focus ring lies just outside the button.
  if (index >= 0)
    update(buttonRect(index).adjusted(-kFocusRing, -kFocusRing, kFocusRing, kFocusRing));
}

void AdminButtonGridW::setHovered(int index) {
  if (_hovered == index) return;
  updateButton(std::exchange(_hovered, index));
  updateButton(index);
  if (index >= 0) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void AdminButtonGridW::mouseMoveEvent(QMouseEvent* event) {
  setHovered(indexAt(event->position().toPoint()));
  QWidget::mouseMoveEvent(event);
}

void AdminButtonGridW::leaveEvent(QEvent* event) {
  setHovered(-1);
  QWidget::leaveEvent(event);
}

void AdminButtonGridW::mousePressEvent(QMouseEvent* event) {
  const int at = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
  if (at < 0) return QWidget::mousePressEvent(event);
  _pressed = at;
  // A clicked button takes the keyboard, as a real one does.
  updateButton(std::exchange(_focused, at));
  updateButton(at);
  event->accept();
}

void AdminButtonGridW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || _pressed < 0) return QWidget::mouseReleaseEvent(event);
  const int pressed = std::exchange(_pressed, -1);
  updateButton(pressed);
  // A press that slides off its button before the release does nothing.
  if (indexAt(event->position().toPoint()) == pressed) activate(pressed);
}

void AdminButtonGridW::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    activate(_focused);
    return;
  }
  QWidget::keyPressEvent(event);
}

bool AdminButtonGridW::focusNextPrevChild(bool next) {
  // Tab walks each button before it leaves the grid, as through real buttons.
  const int target = _focused + (next ? 1 : -1);
  if (!hasFocus() || target < 0 || target >= _buttons.size()) {
    return QWidget::focusNextPrevChild(next);
  }
  updateButton(std::exchange(_focused, target));
  updateButton(target);
  showFocused();
  AdminButtonGridAccessible::notifyFocus(this, _focused);
  return true;
}

void AdminButtonGridW::showFocused() {
  // The enclosing scroll area brings the focused button into view, as for a child widget.
  for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(ancestor);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
    const QRect button = buttonRect(_focused);
    const QPoint center = mapTo(area->widget(), button.center());
    area->ensureVisible(center.x(), center.y(), button.width() / 2, button.height() / 2 + kGap);
    return;
  }
}

void AdminButtonGridW::focusInEvent(QFocusEvent* event) {
  const int last = static_cast<int>(_buttons.size()) - 1;
  if (event->reason() == Qt::TabFocusReason) _focused = 0;
  if (event->reason() == Qt::BacktabFocusReason) _focused = last;
  _focused = std::clamp(_focused, 0, std::max(0, last));
  updateButton(_focused);
  // A click gives the focus before its press arrives: scrolling to the button focused before
  // would move another button under the pointer. The pressed one takes the focus itself.
  if (event->reason() != Qt::MouseFocusReason) showFocused();
  QWidget::focusInEvent(event);
  AdminButtonGridAccessible::notifyFocus(this, _focused);
}

void AdminButtonGridW::focusOutEvent(QFocusEvent* event) {
  updateButton(_focused);
  QWidget::focusOutEvent(event);
}

void AdminButtonGridW::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font());
  const QRect dirty = event->rect();
  if (_textsWidth != width() || _textsFont != font() || _texts.size() != _buttons.size()) {
    const QFontMetrics metrics(font());
    _texts.clear();
    for (int i = 0; i < _buttons.size(); ++i) {
      const int room = std::max(0, buttonRect(i).width() - 2 * kPaddingX);
      QStaticText text(metrics.elidedText(_buttons[i].label, Qt::ElideRight, room));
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
    if (!rect.adjusted(-kFocusRing, -kFocusRing, kFocusRing, kFocusRing).intersects(dirty)) {
      continue;
    }
    const Button& button = _buttons[i];
    QColor fill = kFill;
    if (_pressed == i) {
      fill.setAlpha(fill.alpha() + kPressAlpha);
    } else if (_hovered == i) {
      fill.setAlpha(fill.alpha() + kHoverAlpha);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, kRadius, kRadius);
    if (focused == i) {
      painter.setPen(QPen(button.colour, kFocusRing));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect).adjusted(-1, -1, 1, 1), kRadius + 1, kRadius + 1);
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
