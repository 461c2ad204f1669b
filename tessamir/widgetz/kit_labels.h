// Labels the screens build their rows from: plain text in a text style and colour (never
// markup), and a Material glyph as a fixed-size picture.
#pragma once

#include <QLabel>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/widgetz/kit_icons.h"

namespace tzm {

class KitLabels {
 public:
  static QLabel* text(const QString& text, QWidget* parent, const TextStyle& style,
                      const QColor& color);
  // Its "glyph" property names the glyph.
  static QLabel* glyph(MaterialGlyph glyph, int size, const QColor& color, QWidget* parent);
  // A bold copy of a style.
  static TextStyle bold(TextStyle style, int weight = 700) {
    style.fontWeight = weight;
    return style;
  }
  static TextStyle sized(TextStyle style, double px) {
    style.fontSize = px;
    return style;
  }
  // Plain text (never markup) in the font and colours the label inherits.
  static QLabel* plain(const QString& text, QWidget* parent, bool wrap = true);
  // The theme's font at a pixel size.
  static QFont pixelFont(int pixels, bool bold = false);
};

}  // namespace tzm
