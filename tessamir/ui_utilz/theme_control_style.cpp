/*
 * Overrides a few drawing hooks of the Fusion base style and passes other requests through to it.
 * Check boxes and radio buttons are painted in `drawPrimitive`, which sends arrows to `drawArrow`;
 * the clear button is drawn into a pixmap that also serves as its icon. All of them take their
 * colours from the one `_theme` given at construction, so another theme needs another style
 * object.
 */
#include "tessamir/ui_utilz/theme_control_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStyleFactory>
#include <QStyleOption>

#include "tessamir/theme/theme_qt_style.h"

namespace tzm {

namespace {

using R = ColorRole;

constexpr int kIndicator = 18;
constexpr double kStroke = 2;

}  // namespace

// The proxy style takes ownership of the Fusion style created here.
ThemeControlStyle::ThemeControlStyle(TzmTheme theme)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), _theme(std::move(theme)) {}

int ThemeControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                   const QWidget* widget) const {
  // Layouts reserve the same 18 px that `drawPrimitive` caps the indicator at, so it is normally
  // drawn unshrunk.
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return kIndicator;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QIcon ThemeControlStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                      const QWidget* widget) const {
  if (icon != SP_LineEditClearButton) return QProxyStyle::standardIcon(icon, option, widget);
  // Built from this class's pixmap, so both ways of asking for the clear button give the same
  // cross.
  return QIcon(standardPixmap(icon, option, widget));
}

QPixmap ThemeControlStyle::standardPixmap(StandardPixmap icon, const QStyleOption* option,
                                          const QWidget* widget) const {
  if (icon != SP_LineEditClearButton) return QProxyStyle::standardPixmap(icon, option, widget);
  constexpr int kSide = 32;
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(fieldIconInkOf(_theme), kSide / 10.0, Qt::SolidLine, Qt::RoundCap));
  // The cross runs from 8.96 to 23.04 on the 32 px side, leaving room for the round ends of its
  // 3.2 px pen.
  const double in = kSide * 0.28;
  painter.drawLine(QPointF(in, in), QPointF(kSide - in, kSide - in));
  painter.drawLine(QPointF(kSide - in, in), QPointF(in, kSide - in));
  return pixmap;
}

void ThemeControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
  switch (element) {
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight:
      drawArrow(element, option, painter);
      return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
      break;
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
  }
  // A partly checked box counts as on: it is filled too and differs only in its mark.
  const bool on = option->state & (State_On | State_NoChange);
  const bool enabled = option->state & State_Enabled;
  // Selected in primary, unselected outlined in on-surface-variant, as Material draws them.
  QColor ink = controlInkOn(_theme, _theme.color(on ? R::primary : R::onSurfaceVariant),
                            _theme.color(R::surface));
  if (!enabled) ink = withOpacity(_theme.color(R::onSurface), kDisabledContentOpacity);
  // The square is centred and never exceeds the rect: one of 24 by 18 gives side 18, starting 3 px
  // in from the left.
  const int side = std::min({option->rect.width(), option->rect.height(), kIndicator});
  const QRectF box(QPointF(option->rect.x() + (option->rect.width() - side) / 2.0,
                           option->rect.y() + (option->rect.height() - side) / 2.0),
                   QSizeF(side, side));
  // The pen straddles its path, so the outline is inset by 2 px, half the stroke plus a 1 px
  // margin. At side 18 the path is 14 wide and the ink 16, the same as the filled box below.
  const QRectF stroked =
      box.adjusted(kStroke / 2 + 1, kStroke / 2 + 1, -kStroke / 2 - 1, -kStroke / 2 - 1);
  // The painter is the caller's, so its pen, brush and hints are put back at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (element == PE_IndicatorRadioButton) {
    painter->setPen(QPen(ink, kStroke));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(stroked);
    if (on) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(ink);
      // At side 18 the inset is 5.4, which leaves a dot 7.2 across inside the ring.
      const double inset = side * 0.3;
      painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    }
  } else if (!on) {
    painter->setPen(QPen(ink, kStroke));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(stroked, 2, 2);
  } else {
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    QColor mark = _theme.color(R::onPrimary);
    // The disabled fill is a faded on-surface, so the mark changes to the surface colour instead
    // of the one paired with primary.
    if (!enabled) mark = _theme.color(R::surface);
    painter->setPen(QPen(mark, kStroke, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    QPainterPath path;
    // Partly checked is a level dash, from 4.5 to 13.5 across at side 18.
    if (option->state & State_NoChange) {
      path.moveTo(box.left() + side * 0.25, box.center().y());
      path.lineTo(box.right() - side * 0.25, box.center().y());
    } else {
      // The tick as fractions of the side: at 18 it goes from about (4, 9.4) down to (7.6, 13) and
      // up to (14, 5.4).
      path.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
      path.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
      path.lineTo(box.left() + side * 0.78, box.top() + side * 0.3);
    }
    painter->drawPath(path);
  }
  painter->restore();
}

void ThemeControlStyle::drawArrow(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter) const {
  // Arrows sit on the filled fields (combo, spin box) and on the tab bar's scroll buttons.
  QColor ink = fieldIconInkOf(_theme);
  if (!(option->state & State_Enabled)) {
    ink = withOpacity(_theme.color(R::onSurface), kDisabledContentOpacity);
  }
  // A solid triangle 10 px wide and 5 px deep (or less in a smaller rect), pointing its way.
  const QRectF area(option->rect);
  // Depth is half the width, so twice the height is the widest up or down arrow that fits: a rect
  // of 8 by 3 gives width 6 and depth 3.
  const double width = std::min({10.0, area.width(), area.height() * 2});
  const double depth = width / 2;
  const QPointF c = area.center();
  QPolygonF triangle;
  switch (element) {
    case PE_IndicatorArrowUp:
      // With y growing downwards, the tip has the smaller y: centred on (10, 10) at full size, the
      // base lies at 12.5 and the tip at 7.5.
      triangle << QPointF(c.x() - width / 2, c.y() + depth / 2)
               << QPointF(c.x() + width / 2, c.y() + depth / 2)
               << QPointF(c.x(), c.y() - depth / 2);
      break;
    case PE_IndicatorArrowLeft:
      triangle << QPointF(c.x() + depth / 2, c.y() - width / 2)
               << QPointF(c.x() + depth / 2, c.y() + width / 2)
               << QPointF(c.x() - depth / 2, c.y());
      break;
    case PE_IndicatorArrowRight:
      triangle << QPointF(c.x() - depth / 2, c.y() - width / 2)
               << QPointF(c.x() - depth / 2, c.y() + width / 2)
               << QPointF(c.x() + depth / 2, c.y());
      break;
    // Down is the one arrow left, as `drawPrimitive` sends only the four.
    default:
      triangle << QPointF(c.x() - width / 2, c.y() - depth / 2)
               << QPointF(c.x() + width / 2, c.y() - depth / 2)
               << QPointF(c.x(), c.y() + depth / 2);
      break;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(ink);
  painter->drawPolygon(triangle);
  painter->restore();
}

}  // namespace tzm
