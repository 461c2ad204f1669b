// The face of an alert as both presenters and the fallback banner paint it: a rounded box in the
// alert's background colour with the message centred at 16 px in the text colour, at most two
// lines, the second cut with an ellipsis, after the icon of its severity (a check for a success, a
// triangle for a warning). Text is laid out as plain text, never markup.
#pragma once

#include <QFont>
#include <QRectF>
#include <QStringList>
#include <optional>

#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/widgetz/kit_icons.h"

class QPainter;

namespace tzm {

class AlertFace {
 public:
  static constexpr int kFontPx = 16;
  static constexpr int kPaddingX = 16;
  static constexpr int kPaddingY = 8;
  static constexpr int kRadius = 8;
  static constexpr int kMaxLines = 2;
  static constexpr int kIconPx = 20;
  static constexpr int kIconGap = 8;

  static QFont font(int weight = 400);
  // `text` broken for `width`, at most two lines, the last cut with an ellipsis when more follows.
  static QStringList lines(const QString& text, const QFont& font, int width);
  // A face of `width` for `alert`.
  static QSizeF size(const AlertData& alert, int width, int weight = 400);
  // The face as narrow as its text allows, at most `maxWidth`.
  static QSizeF fittedSize(const AlertData& alert, int maxWidth, int weight = 400);
  // The height of a face of two lines: what an overlay reserves.
  static int maxHeight();

  static void paintBox(QPainter& painter, const QRectF& box, const QColor& color);
  // The alert's icon and message centred in `box` at `opacity`, in its text colour.
  static void paintText(QPainter& painter, const QRectF& box, const AlertData& alert,
                        double opacity = 1, int weight = 400);
  // The severity's icon, none for AlertSeverity::none.
  static std::optional<MaterialGlyph> iconOf(AlertSeverity severity);
  static void paint(QPainter& painter, const QRectF& box, const AlertData& alert);
};

}  // namespace tzm
