// Real pictures made in the tests, in every format the thumbnails read, and broken ones.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm::testimage {

inline QByteArray encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.write(image);
  return out;
}

// 64 x 32 as stored: a red block in the top-left corner, a green one in the top-right, blue
// elsewhere, so every orientation puts the two blocks in a different pair of corners.
inline QImage markedPicture() {
  QImage image(64, 32, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 255));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      image.setPixelColor(x, y, QColor(255, 0, 0));
      image.setPixelColor(63 - x, y, QColor(0, 255, 0));
    }
  }
  return image;
}

// The 36-byte EXIF segment with only an orientation, right after FF D8; with `xmpFirst` an XMP
// APP1 segment comes before it (where Qt's own reader stops looking).
inline QByteArray jpegWithOrientation(int orientation, bool xmpFirst = false) {
  const QByteArray jpeg = encode(markedPicture(), "jpeg", 95);
  QByteArray segments;
  if (xmpFirst) {
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' +
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const quint16 length = quint16(payload.size() + 2);
    segments.append("\xFF\xE1", 2).append(char(length >> 8)).append(char(length & 0xFF));
    segments.append(payload);
  }
  segments.append(detail::buildMinimalExifOrientation(orientation));
  return jpeg.left(2) + segments + jpeg.mid(2);
}

inline QImage noise(int w, int h, quint32 seed = 7) {
  QImage image(w, h, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
  }
  return image;
}

inline QImage gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
  return image;
}

// 40 x 30, the left half fully transparent.
inline QByteArray pngWithAlpha() {
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(QColor(200, 30, 30, 255));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 20; ++x) image.setPixelColor(x, y, QColor(0, 0, 0, 0));
  return encode(image, "png");
}

// Qt writes no GIF: the well-known one-pixel GIF89a.
inline QByteArray gif1x1() {
  static const unsigned char bytes[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
      0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The start of an ISO base media file of brand "heic".
inline QByteArray heicHeader() {
  return QByteArray(
      "\x00\x00\x00\x18"
      "ftypheic"
      "\x00\x00\x00\x00"
      "mif1heic",
      24);
}

inline quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= quint8(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small PNG whose header claims 20000 x 20000 pixels (its checksum mended).
inline QByteArray pngBomb() {
  QByteArray png = encode(gradient(8, 8), "png");
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over type and data.
  qToBigEndian<quint32>(20000, png.data() + 16);
  qToBigEndian<quint32>(20000, png.data() + 20);
  qToBigEndian<quint32>(crc32(png.mid(12, 17)), png.data() + 29);
  return png;
}

// A small BMP whose header claims 60000 x 60000 pixels (Qt's reader rejects the header).
inline QByteArray bmpBomb() {
  QByteArray bmp = encode(gradient(8, 8), "bmp");
  qToLittleEndian<qint32>(60000, bmp.data() + 18);
  qToLittleEndian<qint32>(60000, bmp.data() + 22);
  return bmp;
}

// A small JPEG whose frame header claims 65000 x 65000 pixels.
inline QByteArray jpegBomb() {
  QByteArray jpeg = encode(gradient(16, 16), "jpeg", 90);
  const qsizetype sof = jpeg.indexOf("\xFF\xC0");
  qToBigEndian<quint16>(65000, jpeg.data() + sof + 5);
  qToBigEndian<quint16>(65000, jpeg.data() + sof + 7);
  return jpeg;
}

}  // namespace tzm::testimage
