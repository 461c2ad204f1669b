/*
 * Loops an angle from 0 to 360 while the widget is shown, repaints on each change and draws the
 * arc at the current angle.
 */
#include "tessamir/widgetz/chat_spinner_w.h"

#include <QPainter>
#include <QVariantAnimation>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

ChatSpinnerW::ChatSpinnerW(int size, QWidget* parent)
    : QWidget(parent), _turn(new QVariantAnimation(this)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _turn->setStartValue(0.0);
  _turn->setEndValue(360.0);
  _turn->setDuration(1000);
  _turn->setLoopCount(-1);
  connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ChatSpinnerW::showEvent(QShowEvent*) {
  _turn->start();
}

void ChatSpinnerW::hideEvent(QHideEvent*) {
  _turn->stop();
}

void ChatSpinnerW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(
      QPen(_fixed ? *_fixed : KitTheme::color(_role), _stroke, Qt::SolidLine, Qt::RoundCap));
  // QPainter counts angles in sixteenths of a degree, counter-clockwise, so the minus turns the
  // arc clockwise: at 90 degrees the start is -1440.
  const int start = static_cast<int>(-_turn->currentValue().toDouble() * 16);
  // Half the pen falls outside the path: a stroke of 2 needs an inset of 1 to stay inside the
  // widget.
  const double inset = _stroke / 2;
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), start, 270 * 16);
}

}  // namespace tzm
