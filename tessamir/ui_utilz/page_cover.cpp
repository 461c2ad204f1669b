/*
 * Shows a still picture over its parent and lowers its opacity from 1 to 0, then hides and deletes
 * itself. The animation's end and an early caller both go through finish().
 */
#include "tessamir/ui_utilz/page_cover.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tzm {

PageCover::PageCover(QWidget* parent, const QRect& geometry, QPixmap picture, int durationMs)
    : QWidget(parent), _picture(std::move(picture)), _fade(new QVariantAnimation(this)) {
  // Clicks pass through to the new page while the old picture is still fading.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(geometry);
  _fade->setStartValue(1.0);
  _fade->setEndValue(0.0);
  _fade->setDuration(durationMs);
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _opacity = v.toReal();
    update();
  });
  connect(_fade, &QVariantAnimation::finished, this, &PageCover::finish);
  show();
  raise();
  _fade->start();
}

void PageCover::finish() {
  _fade->stop();
  _opacity = 0;
  hide();
  deleteLater();
}

void PageCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(_opacity);
  painter.drawPixmap(rect(), _picture);
}

}  // namespace tzm
