/*
 * Paints a round button and tells a tap from a long press. The setters store state and request a
 * repaint, and painting reads that state. A left press starts the long press timer if there is a
 * handler, and the release decides whether a tap follows.
 */
#include "tessamir/widget_chatz/chat_circle_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

ChatCircleButton::ChatCircleButton(QIcon icon, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
}

void ChatCircleButton::setIcon(QIcon icon) {
  _icon = std::move(icon);
  update();
}

void ChatCircleButton::setOnTap(Tap onTap) {
  _onTap = std::move(onTap);
  setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void ChatCircleButton::setAlwaysPrimary(bool alwaysPrimary) {
  _alwaysPrimary = alwaysPrimary;
  update();
}

void ChatCircleButton::setDimOpacity(double opacity) {
  _dimOpacity = opacity;
  update();
}

void ChatCircleButton::setFlat(bool flat) {
  _flat = flat;
  update();
}

void ChatCircleButton::setContent(QWidget* content) {
  // Setting the same widget again must stop here, or the next line would delete it. The button
  // owns its content and deletes what it replaces.
  if (_content == content) return;
  delete _content;
  _content = content;
  if (_content) {
    _content->setParent(this);
    // Presses on the content have to reach the button underneath.
    _content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With 50 and 24 the margin is 13 on each side.
    _content->setGeometry((kSize - kIconSize) / 2, (kSize - kIconSize) / 2, kIconSize, kIconSize);
    _content->show();
  }
  update();
}

QColor ChatCircleButton::iconColor() const {
  if (_onTap || _alwaysPrimary) return KitTheme::color(ColorRole::primary);
  QColor dim = KitTheme::color(ColorRole::onSurface);
  dim.setAlphaF(static_cast<float>(_dimOpacity));
  return dim;
}

void ChatCircleButton::resizeEvent(QResizeEvent*) {
  if (_content) {
    _content->setGeometry((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize,
                          kIconSize);
  }
}

void ChatCircleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!_flat || _pressed) {
    QColor fill = KitTheme::color(ColorRole::surfaceContainerHigh);
    // A flat button has a disc only while pressed, at 0.5; a round one goes from 0.8 to 0.95.
    fill.setAlphaF(_flat ? 0.5f : (_pressed ? 0.95f : 0.8f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (_content) return;
  const QRect iconRect((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
  KitIcons::paintTinted(painter, _icon, iconRect, iconColor());
}

void ChatCircleButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  _pressed = true;
  // Cleared on each press, or an earlier long press would swallow the next tap.
  _longPressed = false;
  if (_onLongPress) {
    _longPressTimer = UiRuntime::timers().start(kLongPress, UiTimers::once, [this] {
      _longPressed = true;
      if (_onLongPress) _onLongPress();
    });
  }
  update();
}

void ChatCircleButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_pressed) return;
  _pressed = false;
  _longPressTimer.reset();
  update();
  // A long press that has fired, or a pointer released outside the button, is no tap.
  if (_longPressed || !_onTap || !rect().contains(event->position().toPoint())) return;
  // The action may delete this button.
  Tap tap = _onTap;
  tap(event->globalPosition().toPoint());
}

}  // namespace tzm
