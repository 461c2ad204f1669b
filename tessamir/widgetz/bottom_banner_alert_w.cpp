#include "tessamir/widgetz/bottom_banner_alert_w.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kPadding = 12;
constexpr int kRadius = 12;
}  // namespace

BottomBannerAlertW::BottomBannerAlertW(QString text, QColor color, int bottomInset, QWidget* parent,
                                       std::chrono::milliseconds hold)
    : QWidget(parent),
      _text(std::move(text)),
      _color(std::move(color)),
      _bottomInset(bottomInset),
      _slide(new AnimationController(kSlide, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(_slide, &AnimationController::ticked, this, qOverload<>(&QWidget::update));
  _slide->forward(0.0);
  _timer = UiRuntime::timers().start(hold, UiTimers::once, [this] { dismiss(); });
}

QFont BottomBannerAlertW::textFont() const {
  QFont f = KitTheme::current().font();
  f.setPixelSize(kFontPx);
  return f;
}

QSize BottomBannerAlertW::sizeHint() const {
  const int width = parentWidget() ? parentWidget()->width() - 2 * kSideMargin : 400;
  const QRect text = QFontMetrics(textFont())
                         .boundingRect(QRect(0, 0, std::max(1, width - 2 * kPadding), 10000),
                                       Qt::AlignCenter | Qt::TextWordWrap, _text);
  return QSize(width, text.height() + 2 * kPadding);
}

QRect BottomBannerAlertW::placement(const QRect& area, QWidget* content) {
  auto* banner = static_cast<BottomBannerAlertW*>(content);
  const int height = banner->sizeHint().height();
  return QRect(area.left() + kSideMargin, area.bottom() + 1 - banner->_bottomInset - height,
               std::max(0, area.width() - 2 * kSideMargin), height);
}

double BottomBannerAlertW::slideValue() const {
  static const QEasingCurve easeOut = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
  }();
  return easeOut.valueForProgress(_slide->value());
}

void BottomBannerAlertW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Slides from one banner height below its place.
  painter.translate(0, (1 - slideValue()) * height());
  painter.setPen(Qt::NoPen);
  painter.setBrush(_color);
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.setFont(textFont());
  painter.setPen(KitTheme::current().textTheme.bodyMedium.color);
  painter.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding),
                   Qt::AlignCenter | Qt::TextWordWrap, _text);
}

void BottomBannerAlertW::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  dismiss();
}

void BottomBannerAlertW::dismiss() {
  // A second dismissal (a tap while sliding out, or the timer and a tap) is ignored.
  if (_leaving) return;
  _leaving = true;
  _timer.reset();
  _slide->reverse(std::nullopt, [this] {
    std::function<void()> gone = std::exchange(onGone, {});
    if (gone) gone();
  });
}

}  // namespace tzm
