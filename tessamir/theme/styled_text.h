// Text in a theme's text style, its shadow painted under it. Shadows are painted, never a
// QGraphicsEffect: an effect takes the whole widget offscreen on every repaint and a widget can
// carry only one.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include "tessamir/theme/tzm_theme.h"

class QImage;
class QPainter;

namespace tzm {

// Draws `text` in `rect` (Qt::AlignmentFlag and Qt::TextFlag `flags`) in the style's colour and
// `font`; with a shadow, first the text's own shape in the shadow colour, moved by the shadow's
// offset and blurred by its radius. The painter's font and pen are left as they were.
void paintStyledText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                     const TextStyle& style, const QFont& font);

// The Gaussian sigma of a shadow's blur radius, as Material converts it.
double blurSigma(double blurRadius);

// Blurs an image in place, as premultiplied ARGB32 (separable Gaussian, kernel of 3 sigma each
// side; pixels beyond the edges count as transparent).
void gaussianBlur(QImage& image, double sigma);

}  // namespace tzm
