/*
 * Draws a checkable button as a switch purely from its checked and enabled states, leaving clicks,
 * keys and toggling to QAbstractButton. The state change is not animated.
 */
#include "tessamir/widgetz/switch_w.h"

#include <QPainter>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

SwitchW::SwitchW(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.38);
  // At 52 x 32 the track is 50 x 30 with radius 15. The shape is drawn 1 px further in, so the 2
  // px outline stays within it.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double radius = track.height() / 2;
  const bool on = isChecked();
  painter.setPen(on ? Qt::NoPen : QPen(theme.color(ColorRole::outline), 2));
  painter.setBrush(theme.color(on ? ColorRole::primary : ColorRole::surfaceContainerHighest));
  painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  // The thumb is 22 px across when on and 14 when off, centred 15 px from its end.
  const double thumb = on ? track.height() - 8 : track.height() - 16;
  const double cx = on ? track.right() - radius : track.left() + radius;
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.color(on ? ColorRole::onPrimary : ColorRole::outline));
  painter.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);
}

}  // namespace tzm
