/*
 * Paints a single alert and ends it through dismiss(), which both the timer and a mouse release
 * call. The timer starts in the constructor, so the duration counts from there and not from the
 * first paint.
 */
#include "tessamir/widgetz/mobile_top_banner_w.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "tessamir/widgetz/alert_face.h"

namespace tzm {

MobileTopBannerW::MobileTopBannerW(AlertData alert, int topOffset, QWidget* parent)
    : QWidget(parent), _alert(std::move(alert)), _topOffset(topOffset) {
  setAttribute(Qt::WA_TranslucentBackground);
  _timer = UiRuntime::timers().start(_alert.duration, UiTimers::once, [this] { dismiss(); });
}

QRect MobileTopBannerW::placement(const QRect& area, QWidget* content) {
  auto* banner = static_cast<MobileTopBannerW*>(content);
  const int width = std::max(0, area.width() - 16);
  // Rounded up so that a fractional face is not cut: 47.2 becomes 48.
  const int height = static_cast<int>(std::ceil(AlertFace::size(banner->_alert, width).height()));
  return QRect(area.left() + 8, area.top() + banner->_topOffset + 4, width, height);
}

void MobileTopBannerW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  AlertFace::paint(painter, rect(), _alert);
}

void MobileTopBannerW::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  dismiss();
}

void MobileTopBannerW::dismiss() {
  _timer.reset();
  // Emptied before it runs, so a second dismissal finds nothing to call; the local copy also stays
  // alive if the callback deletes the banner.
  std::function<void()> done = std::exchange(onDismissed, {});
  if (done) done();
}

}  // namespace tzm
