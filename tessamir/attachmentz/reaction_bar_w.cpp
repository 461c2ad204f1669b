/*
 * Paints a strip with two rounded outer corners and hands each mouse press to a hook shared by all
 * strips. The hook is a replaceable function, so this code needs no knowledge of the popup it
 * opens. The message and the channel are held just to be passed on with the press.
 */
#include "tessamir/attachmentz/reaction_bar_w.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tzm {

ReactionBarW::ShowHook& ReactionBarW::showHook() {
  // Created on the first call, so the hook can be installed while other static objects are still
  // being set up, whatever their order.
  static ShowHook hook;
  return hook;
}

ReactionBarW::ReactionBarW(std::shared_ptr<MsgDataUI> message,
                           std::shared_ptr<ChannelStateUI> channel, bool me, QColor color,
                           int width, double radius, QWidget* parent)
    : QWidget(parent),
      _message(std::move(message)),
      _channel(std::move(channel)),
      _me(me),
      _color(std::move(color)),
      _radius(radius) {
  setFixedWidth(width);
  setCursor(Qt::PointingHandCursor);
}

void ReactionBarW::setColor(const QColor& color) {
  _color = color;
  update();
}

void ReactionBarW::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  // Half the height is the most two corners on one side can share, and the width is the most one
  // corner can take. A strip 4 wide and 40 high with a radius of 12 gets 4.
  const double rad = std::min({_radius, r.width(), r.height() / 2});
  // Square inner corners, rounded outer ones.
  QPainterPath path;
  if (_me) {
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - rad, r.top());
    // Angles count anticlockwise from three o'clock, so this starts at the top of the circle and
    // turns a quarter clockwise to its right side.
    path.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, 2 * rad), 90, -90);
    path.lineTo(r.right(), r.bottom() - rad);
    path.arcTo(QRectF(r.right() - 2 * rad, r.bottom() - 2 * rad, 2 * rad, 2 * rad), 0, -90);
    path.lineTo(r.left(), r.bottom());
  } else {
    path.moveTo(r.right(), r.top());
    path.lineTo(r.left() + rad, r.top());
    path.arcTo(QRectF(r.left(), r.top(), 2 * rad, 2 * rad), 90, 90);
    path.lineTo(r.left(), r.bottom() - rad);
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * rad, 2 * rad, 2 * rad), 180, 90);
    path.lineTo(r.right(), r.bottom());
  }
  path.closeSubpath();
  p.fillPath(path, _color);
}

void ReactionBarW::mousePressEvent(QMouseEvent* event) {
  // An accepted press is not passed on to the parent widget.
  event->accept();
  const QPoint position = event->globalPosition().toPoint();
  if (const ShowHook& hook = showHook()) hook(_channel, this, position, _message);
}

}  // namespace tzm
