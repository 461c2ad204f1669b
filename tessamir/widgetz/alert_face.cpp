/*
 * Measures an alert box and paints it: background, severity icon and wrapped message. Both
 * measuring and painting break the text through lines at the same width, the box less its two
 * paddings and the icon's share, so a box sized by size or fittedSize gets the same line breaks
 * when paintText draws it. That holds while both are given the same weight. The class keeps no
 * state; the font is taken from the current theme at each call.
 */
#include "tessamir/widgetz/alert_face.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {
namespace {

// The width the icon and its gap take from the text.
int iconSpace(const AlertData& alert) {
  return AlertFace::iconOf(alert.severity) ? AlertFace::kIconPx + AlertFace::kIconGap : 0;
}

}  // namespace

std::optional<MaterialGlyph> AlertFace::iconOf(AlertSeverity severity) {
  switch (severity) {
    case AlertSeverity::error:
      return MaterialGlyph::error;
    case AlertSeverity::warning:
      return MaterialGlyph::warning;
    case AlertSeverity::info:
      return MaterialGlyph::info;
    case AlertSeverity::success:
      return MaterialGlyph::checkCircle;
    case AlertSeverity::none:
      break;
  }
  return std::nullopt;
}

QFont AlertFace::font(int weight) {
  QFont f = KitTheme::current().font();
  f.setPixelSize(kFontPx);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QStringList AlertFace::lines(const QString& text, const QFont& font, int width) {
  QStringList result;
  if (text.isEmpty()) return result;
  QTextLayout layout(text, font);
  QTextOption option;
  // A word wider than the line is split inside, so one long unbroken word still stays within the
  // width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (result.size() == kMaxLines - 1) {
      // The last line takes the rest of the text and is cut to fit.
      const QString rest = text.mid(line.textStart()).simplified();
      // The rest may hold line breaks, and elidedText yields a single line, so simplified has
      // first turned each run of whitespace into one space.
      result << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    result << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return result;
}

QSizeF AlertFace::size(const AlertData& alert, int width, int weight) {
  const QFont f = font(weight);
  // A very narrow box still gets a positive wrap width: 40 px less 32 of padding and 28 for the
  // icon is -20, which becomes 1.
  const int textWidth = std::max(1, width - 2 * kPaddingX - iconSpace(alert));
  // An empty message yields no lines but is still given the height of one.
  const qsizetype count = std::max<qsizetype>(1, lines(alert.message, f, textWidth).size());
  return {static_cast<qreal>(width), std::ceil(count * QFontMetricsF(f).height()) + 2 * kPaddingY};
}

QSizeF AlertFace::fittedSize(const AlertData& alert, int maxWidth, int weight) {
  const QFont f = font(weight);
  const qreal natural =
      QFontMetricsF(f).horizontalAdvance(alert.message) + 2 * kPaddingX + iconSpace(alert);
  // Rounded up, because a natural width of 180.4 cut to 180 would leave the text short of room and
  // wrap it.
  const int width = static_cast<int>(std::ceil(std::min<qreal>(natural, maxWidth)));
  return size(alert, width, weight);
}

int AlertFace::maxHeight() {
  return static_cast<int>(std::ceil(kMaxLines * QFontMetricsF(font()).height())) + 2 * kPaddingY;
}

void AlertFace::paintBox(QPainter& painter, const QRectF& box, const QColor& color) {
  if (color.alpha() == 0 || box.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(box, kRadius, kRadius);
  painter.restore();
}

void AlertFace::paintText(QPainter& painter, const QRectF& box, const AlertData& alert,
                          double opacity, int weight) {
  if (opacity <= 0 || alert.message.isEmpty()) return;
  const QFont f = font(weight);
  const QFontMetricsF metrics(f);
  const int icon = iconSpace(alert);
  const QStringList broken =
      lines(alert.message, f, std::max(1, static_cast<int>(box.width()) - 2 * kPaddingX - icon));
  qreal widest = 0;
  for (const QString& line : broken) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Icon and text centred together; the text keeps its own centring within its column.
  const qreal groupWidth = std::min(box.width() - 2 * kPaddingX, widest + icon);
  // With a 200 px box, 100 px of text and a 28 px icon share, the group is 128 px wide: it starts
  // 64 px left of the centre and the text column 28 px after that.
  const qreal left = box.center().x() - groupWidth / 2;
  const QRectF textColumn(left + icon, box.top(), groupWidth - icon, box.height());
  const qreal lineHeight = metrics.height();
  // Half the text block lies above the centre: two lines of 20 px about y = 30 start at y = 10.
  qreal y = box.center().y() - broken.size() * lineHeight / 2;
  painter.save();
  painter.setFont(f);
  painter.setPen(alert.textColor);
  // Multiplied into the painter's own opacity, so a fade already set by the caller stays in force.
  painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
  if (const std::optional<MaterialGlyph> glyph = iconOf(alert.severity)) {
    const QRect iconRect(static_cast<int>(std::round(left)),
                         static_cast<int>(std::round(box.center().y() - kIconPx / 2.0)), kIconPx,
                         kIconPx);
    painter.drawPixmap(iconRect, KitIcons::tinted(*glyph, kIconPx, alert.textColor));
  }
  for (const QString& line : broken) {
    painter.drawText(QRectF(textColumn.left(), y, textColumn.width(), lineHeight), Qt::AlignCenter,
                     line);
    y += lineHeight;
  }
  painter.restore();
}

void AlertFace::paint(QPainter& painter, const QRectF& box, const AlertData& alert) {
  paintBox(painter, box, alert.backgroundColor);
  paintText(painter, box, alert);
}

}  // namespace tzm
