/*
 * Draws the menu's card and its rows and turns a press and release on an enabled row into its
 * action. The card hands each row the same close callback; a tapped row calls it first and then
 * runs its own action. Rows paint themselves, with the pressed state kept in `_pressed`.
 */
#include "tessamir/widgetz/styled_popup_menu_content.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/ui/haptic_feedback.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kGap = 12;
}  // namespace

StyledMenuItemW::StyledMenuItemW(StyledMenuItem item, std::function<void()> close, QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _close(std::move(close)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QFont StyledMenuItemW::labelFont() const {
  return KitTheme::current().font(KitTheme::current().textTheme.bodyLarge);
}

QSize StyledMenuItemW::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  // The width is 16 + icon + 12 + label + 16. A positive item height replaces the one computed
  // from the taller of icon and text.
  return QSize(
      kPadX + kIconSize + kGap + metrics.horizontalAdvance(_item.label) + kPadX,
      _item.height > 0 ? _item.height : kPadY + std::max(kIconSize, metrics.height()) + kPadY);
}

void StyledMenuItemW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (_pressed) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitTheme::current().highlightColor);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  QColor color = KitTheme::color(_item.destructive ? ColorRole::error : ColorRole::onSurface);
  if (!_item.enabled) color.setAlphaF(0.38f);
  KitIcons::paintTinted(painter, _item.icon,
                        QRect(kPadX, (height() - kIconSize) / 2, kIconSize, kIconSize), color);
  painter.setFont(labelFont());
  painter.setPen(color);
  const int x = kPadX + kIconSize + kGap;
  painter.drawText(QRect(x, 0, width() - x - kPadX, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   _item.label);
}

void StyledMenuItemW::mousePressEvent(QMouseEvent* event) {
  // Accepted for disabled rows too, so the press does not travel on to the parent widget.
  event->accept();
  if (!_item.enabled) return;
  _pressed = true;
  update();
}

void StyledMenuItemW::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Clears the pressed state in any case, but counts as a tap only if the release is still inside
  // the row. A disabled row never sets `_pressed`, so it cannot get past this check.
  const bool tap = std::exchange(_pressed, false) && rect().contains(event->position().toPoint());
  update();
  if (!tap) return;
  HapticFeedback::lightImpact();
  // The menu closes first; the action may open the next route.
  std::function<void()> action = _item.action;
  if (_close) _close();
  if (action) action();
}

StyledPopupMenuContent::StyledPopupMenuContent(QList<StyledMenuItem> items,
                                               std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(0);
  for (StyledMenuItem& item : items) {
    // The list was passed by value, so its items can be moved out, while `close` is copied because
    // each row needs its own.
    auto* row = new StyledMenuItemW(std::move(item), close, this);
    _rows << row;
    layout->addWidget(row);
  }
  setMinimumWidth(kMinWidth);
}

void StyledPopupMenuContent::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
  painter.setBrush(KitTheme::color(ColorRole::surface));
  // The half pixel inset puts the 1 pixel outline on whole pixels, inside the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace tzm
