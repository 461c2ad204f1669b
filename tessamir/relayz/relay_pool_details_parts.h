// Small drawing helpers the relay pool details views share.
#pragma once

#include <QLabel>
#include <QPixmap>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/widgetz/kit_icons.h"

namespace tzm::pooldetails {

// The glyph as a fixed-size label; its "glyph" property names it.
QLabel* glyphLabel(QWidget* parent, MaterialGlyph glyph, int size, const QColor& color);
// Plain text in a style and colour.
QLabel* plainLabel(const QString& text, QWidget* parent, TextStyle style, const QColor& color);
// A 1 px outline-variant border with rounded corners, painted over the widget's rect.
void paintBorder(QWidget* widget, int radius);

}  // namespace tzm::pooldetails
