/*
 * Paints text in a style and, when the style has a visible shadow, paints that shadow first. The
 * text's shape is drawn in the shadow colour on a transparent offscreen image, blurred there, and
 * laid under the real text at the shadow's offset. The blur unpacks the image into floats, runs
 * the same one-dimensional kernel along the rows and then the columns, and rounds once at the end.
 * Kernel and image margin both take their reach from kernelRadius, so the blurred tails fit inside
 * the image.
 */
#include "tessamir/theme/styled_text.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tzm {
namespace {

// A Gaussian is close enough to zero three sigmas out.
int kernelRadius(double sigma) {
  // Sigma 2 gives 6, and sigma 2.81 gives 9. Sigma 0 gives 0, so a sharp shadow needs no margin.
  return static_cast<int>(std::ceil(3 * sigma));
}

// Needs a sigma above 0, since it divides by its square; gaussianBlur returns before calling this
// otherwise. The size is odd, with the peak at index `radius`.
std::vector<float> gaussianKernel(double sigma) {
  const int radius = kernelRadius(sigma);
  std::vector<float> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = std::exp(-(i * i) / (2 * sigma * sigma));
    kernel[i + radius] = static_cast<float>(w);
    sum += w;
  }
  // The cut-off tails and the sampling keep the raw weights from adding up to 1. Dividing by their
  // sum keeps the total opacity of the image.
  for (float& w : kernel) w = static_cast<float>(w / sum);
  return kernel;
}

using Pixel = std::array<float, 4>;  // premultiplied alpha, red, green, blue

// One pass over `count` lines of `length` pixels, `step` apart within a line and `lineStep`
// apart between lines; kept in floats between the passes so faint tails survive.
void blurPass(std::vector<Pixel>& pixels, int count, int length, qsizetype step, qsizetype lineStep,
              const std::vector<float>& kernel) {
  const int radius = static_cast<int>(kernel.size() / 2);
  std::vector<Pixel> line(length);
  for (int l = 0; l < count; ++l) {
    Pixel* first = pixels.data() + l * lineStep;
    // The line is copied first because results go back into the same pixels; without the copy,
    // later pixels would read neighbours that are already blurred.
    for (int i = 0; i < length; ++i) line[i] = first[i * step];
    for (int i = 0; i < length; ++i) {
      Pixel acc{};
      const int from = std::max(0, i - radius);
      const int to = std::min(length - 1, i + radius);
      for (int j = from; j <= to; ++j) {
        const float w = kernel[j - i + radius];
        for (int c = 0; c < 4; ++c) acc[c] += w * line[j][c];
      }
      first[i * step] = acc;
    }
  }
}

}  // namespace

double blurSigma(double blurRadius) {
  // Radius 8 gives about 5.12. Radius 0 has to give 0 and not the added 0.5, or a sharp shadow
  // would be softened.
  return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

void gaussianBlur(QImage& image, double sigma) {
  // This comes before the conversion, so an image that isn't blurred keeps its format too.
  if (sigma <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  }
  const int width = image.width();
  const int height = image.height();
  std::vector<Pixel> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb p = row[x];
      pixels[static_cast<size_t>(y) * width + x] = {
          static_cast<float>(qAlpha(p)), static_cast<float>(qRed(p)), static_cast<float>(qGreen(p)),
          static_cast<float>(qBlue(p))};
    }
  }
  const std::vector<float> kernel = gaussianKernel(sigma);
  // Rows first: `height` lines whose pixels lie 1 apart. The second pass swaps the roles: `width`
  // columns whose pixels lie one row apart.
  blurPass(pixels, height, width, 1, width, kernel);
  blurPass(pixels, width, height, width, 1, kernel);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const Pixel& p = pixels[static_cast<size_t>(y) * width + x];
      const auto channel = [&p](int c) { return std::clamp(qRound(p[c]), 0, 255); };
      // Rounding must not leave a colour above its alpha: that is not premultiplied data.
      const int a = channel(0);
      row[x] = qRgba(std::min(channel(1), a), std::min(channel(2), a), std::min(channel(3), a), a);
    }
  }
}

void paintStyledText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                     const TextStyle& style, const QFont& font) {
  painter.save();
  painter.setFont(font);
  if (style.shadow && style.shadow->color.alpha() > 0) {
    const TextShadow& shadow = *style.shadow;
    const double sigma = blurSigma(shadow.blurRadius);
    const int margin = kernelRadius(sigma);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The margin goes on both sides in logical units, and the image is sized in device pixels. A
    // 160x60 rect with margin 9 gives 178x78, or 356x156 pixels at a ratio of 2.
    const QSizeF area = rect.size() + QSizeF(2 * margin, 2 * margin);
    QImage shape((area * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(dpr);
    shape.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the blur reads and rewrites the image's pixels.
      QPainter shapePainter(&shape);
      shapePainter.setFont(font);
      shapePainter.setPen(shadow.color);
      shapePainter.drawText(QRectF(QPointF(margin, margin), rect.size()), flags, text);
    }
    // The blur counts device pixels, so sigma grows with the device pixel ratio.
    gaussianBlur(shape, sigma * dpr);
    painter.drawImage(rect.topLeft() - QPointF(margin, margin) + shadow.offset, shape);
  }
  painter.setPen(style.color);
  painter.drawText(rect, flags, text);
  painter.restore();
}

}  // namespace tzm
