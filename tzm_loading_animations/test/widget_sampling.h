#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace tzm::test {

// The grab of a widget as an image, one pixel per logical pixel.
QImage grabImage(QWidget& widget);

// Whether the pixel holding `point` carries `color` (a pixel fully inside a shape is exact).
bool paintedAt(const QImage& image, QPointF point, const QColor& color);

// Saves under the build tree's grab folder, for looking at by eye.
void saveGrab(const QImage& image, const QString& name);

// Lays frames out left to right, `perRow` to a row, on white.
QImage filmstrip(const QList<QImage>& frames, int perRow);

}  // namespace tzm::test
