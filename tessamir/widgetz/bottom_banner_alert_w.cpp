/*
 * Paints a message banner that slides up, waits, slides away and then tells its owner. The
 * constructor starts the slide and the hold timer together; the timer and a mouse release both end
 * in dismiss, which reverses the slide and then calls onGone. placement takes its height from
 * sizeHint, which wraps the text as paintEvent does, so the two measurements must change together.
 */
#include "tessamir/widgetz/bottom_banner_alert_w.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/alert_face.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kPadding = 12;
constexpr int kRadius = 12;
constexpr int kIconPx = 24;
}  // namespace

BottomBannerAlertW::BottomBannerAlertW(QString text, QColor color, AlertSeverity severity,
                                       int bottomInset, QWidget* parent,
                                       std::chrono::milliseconds hold)
    : QWidget(parent),
      _text(std::move(text)),
      _color(std::move(color)),
      _severity(severity),
      _bottomInset(bottomInset),
      _slide(new AnimationController(kSlide, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(_slide, &AnimationController::ticked, this, qOverload<>(&QWidget::update));
  _slide->forward(0.0);
  // The hold counts from construction and includes the slide in: with the defaults the banner
  // rests in place for 2700 of the 3000 ms.
  _timer = UiRuntime::timers().start(hold, UiTimers::once, [this] { dismiss(); });
}

QFont BottomBannerAlertW::textFont() const {
  QFont f = KitTheme::current().font();
  f.setPixelSize(kFontPx);
  return f;
}

int BottomBannerAlertW::iconSpace() const {
  return AlertFace::iconOf(_severity) ? kIconPx + AlertFace::kIconGap : 0;
}

QSize BottomBannerAlertW::sizeHint() const {
  const int width = parentWidget() ? parentWidget()->width() - 2 * kSideMargin : 400;
  // For a parent 392 px wide the banner is 360, and padding and a 32 px icon share leave 304 for
  // the text. The height of 10000 gives the wrapped text room to grow.
  const QRect text = QFontMetrics(textFont())
                         .boundingRect(QRect(0, 0, std::max(1, width - 2 * kPadding - iconSpace()),
                                             10000),
                                       Qt::AlignCenter | Qt::TextWordWrap, _text);
  return QSize(width, text.height() + 2 * kPadding);
}

QRect BottomBannerAlertW::placement(const QRect& area, QWidget* content) {
  auto* banner = static_cast<BottomBannerAlertW*>(content);
  const int height = banner->sizeHint().height();
  // QRect's bottom is the last row inside, hence the + 1: in an area of 600 rows from 0, a banner
  // 48 px high with no inset starts at 599 + 1 - 48 = 552.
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

// The widget keeps its geometry and the drawing moves inside it: at a slide value of 0.25 a 48 px
// banner is painted 36 px lower, and what falls below the widget is cut off.
void BottomBannerAlertW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Slides from one banner height below its place.
  painter.translate(0, (1 - slideValue()) * height());
  painter.setPen(Qt::NoPen);
  painter.setBrush(_color);
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  const TzmTheme& theme = KitTheme::current();
  // The body text colour where it reads on the banner's fill; another of the theme's where not.
  const QColor ink = textInkOn(theme, theme.textTheme.bodyMedium.color, _color);
  const QFont font = textFont();
  painter.setFont(font);
  painter.setPen(ink);
  // Icon and text centred together, the text keeping its own centring.
  const QRect area = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const int icon = iconSpace();
  // Measured again for the width of the wrapped text, which is needed to centre icon and text as
  // one group.
  const QRect text = QFontMetrics(font).boundingRect(
      QRect(0, 0, std::max(1, area.width() - icon), area.height()),
      Qt::AlignCenter | Qt::TextWordWrap, _text);
  const int left = area.center().x() - (text.width() + icon) / 2;
  if (const std::optional<MaterialGlyph> glyph = AlertFace::iconOf(_severity)) {
    painter.drawPixmap(QRect(left, area.center().y() - kIconPx / 2, kIconPx, kIconPx),
                       KitIcons::tinted(*glyph, kIconPx, ink));
  }
  painter.drawText(QRect(left + icon, area.top(), text.width(), area.height()),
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
    // The callback is moved out of the member before it runs, so it cannot run twice and stays
    // valid if the owner deletes the banner inside it. Nothing may touch the banner after the
    // call.
    std::function<void()> gone = std::exchange(onGone, {});
    if (gone) gone();
  });
}

}  // namespace tzm
