// Small real pictures and hand-made EXIF blocks for the attachment format and naming tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QtEndian>

namespace tzm::testjpeg {

// A 6 x 4 picture with a distinct corner, so every rotation and mirror looks different.
inline QImage testPicture() {
  QImage img(6, 4, QImage::Format_RGB32);
  img.fill(QColor(20, 120, 220));
  img.setPixelColor(0, 0, QColor(250, 10, 10));
  return img;
}

inline QByteArray encode(const QImage& img, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, format == QByteArray("JPG") ? 95 : -1);
  return out;
}

// A JPEG as Qt writes it: FF D8, a JFIF APP0, tables, the frame, the scan, FF D9.
inline QByteArray realJpeg() {
  return encode(testPicture(), "JPG");
}

// A segment FF <marker> <length> <payload>.
inline QByteArray segment(quint8 marker, const QByteArray& payload) {
  QByteArray s;
  s.append(char(0xFF)).append(char(marker));
  const quint16 len = static_cast<quint16>(payload.size() + 2);
  s.append(char(len >> 8)).append(char(len & 0xFF));
  return s + payload;
}

// Puts segments right after the SOI of a JPEG, before everything else.
inline QByteArray withSegmentsAfterSoi(const QByteArray& jpeg, const QByteArray& segments) {
  return jpeg.left(2) + segments + jpeg.mid(2);
}

// One TIFF directory entry, as written in the given byte order.
struct IfdEntry {
  quint16 tag;
  quint16 type;
  quint32 count;
  quint32 value;  // or offset from the TIFF header; SHORT values sit in the first two bytes
};

// A TIFF block ("II"/"MM", 42, IFD0 at 8) holding IFD0 and optionally a second directory
// (whose offset the caller points to with tag 34665), then free data (ASCII texts).
class TiffBuilder {
 public:
  explicit TiffBuilder(bool littleEndian) : _le(littleEndian) {}

  void u16(QByteArray& b, quint16 v) const {
    char x[2];
    if (_le) {
      qToLittleEndian(v, x);
    } else {
      qToBigEndian(v, x);
    }
    b.append(x, 2);
  }
  void u32(QByteArray& b, quint32 v) const {
    char x[4];
    if (_le) {
      qToLittleEndian(v, x);
    } else {
      qToBigEndian(v, x);
    }
    b.append(x, 4);
  }

  QByteArray directory(const QList<IfdEntry>& entries) const {
    QByteArray b;
    u16(b, static_cast<quint16>(entries.size()));
    for (const auto& e : entries) {
      u16(b, e.tag);
      u16(b, e.type);
      u32(b, e.count);
      if (e.type == 3 && e.count == 1) {
        u16(b, static_cast<quint16>(e.value));
        u16(b, 0);
      } else {
        u32(b, e.value);
      }
    }
    u32(b, 0);  // no next directory
    return b;
  }

  // Header (8 bytes) then the given bytes, which start at TIFF offset 8.
  QByteArray block(const QByteArray& afterHeader) const {
    QByteArray b = _le ? QByteArray("II") : QByteArray("MM");
    u16(b, 42);
    u32(b, 8);
    return b + afterHeader;
  }

  // The size a directory of n entries takes.
  static quint32 directorySize(int n) { return 2 + 12 * n + 4; }

 private:
  bool _le;
};

// An APP1 "Exif" segment around a TIFF block.
inline QByteArray exifSegment(const QByteArray& tiff) {
  return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

// An Exif segment whose IFD0 holds a few ordinary entries and the orientation (written after
// them, so a reader must walk the directory).
inline QByteArray orientationExif(int orientation, bool littleEndian) {
  TiffBuilder t(littleEndian);
  const QByteArray dir = t.directory({
      {271, 2, 4, 0},  // Make, 4 bytes inline ("abc\0" read as a value)
      {282, 5, 1, 0},  // XResolution at offset 0 (never followed)
      {274, 3, 1, static_cast<quint32>(orientation)},
  });
  return exifSegment(t.block(dir));
}

// An XMP APP1 segment.
inline QByteArray xmpSegment() {
  return segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
}

}  // namespace tzm::testjpeg
