// Draws the program's icon file from our leaf drawing, for the Windows resources (icon group 101).
//
//   tzm_make_icon <leaf.svg> <out.ico>
//
// An .ico of PNG images at the sizes Windows asks for: a 6-byte header (reserved 0, type 1, count),
// one 16-byte entry per image (width and height, 0 meaning 256; colours 0; reserved 0; planes 1;
// 32 bits per pixel; byte count; offset), then the PNGs, all numbers little-endian.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 256};

QByteArray pngOfLeaf(QSvgRenderer& leaf, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A dark rounded tile, the leaf drawn in the accent colour on it.
  QPainterPath tile;
  tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  painter.fillPath(tile, QColor(0x12, 0x1a, 0x1f));
  QImage mark(size, size, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::transparent);
  {
    QPainter markPainter(&mark);
    markPainter.setRenderHint(QPainter::Antialiasing);
    leaf.render(&markPainter, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
    markPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    markPainter.fillRect(mark.rect(), QColor(0x3d, 0xd6, 0xa6));
  }
  painter.drawImage(0, 0, mark);
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

void put16(QByteArray& out, quint16 v) {
  const quint16 le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), 2);
}
void put32(QByteArray& out, quint32 v) {
  const quint32 le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), 4);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("usage: tzm_make_icon <leaf.svg> <out.ico>\n", stderr);
    return 2;
  }
  QSvgRenderer leaf(QString::fromLocal8Bit(argv[1]));
  if (!leaf.isValid()) {
    std::fprintf(stderr, "tzm_make_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  QList<QByteArray> pngs;
  for (int size : kSizes) pngs << pngOfLeaf(leaf, size);

  QByteArray ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<quint16>(pngs.size()));
  quint32 offset = 6 + 16 * static_cast<quint32>(pngs.size());
  for (int i = 0; i < pngs.size(); ++i) {
    const int size = kSizes[i];
    ico.append(static_cast<char>(size >= 256 ? 0 : size));
    ico.append(static_cast<char>(size >= 256 ? 0 : size));
    ico.append('\0');
    ico.append('\0');
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<quint32>(pngs[i].size()));
    put32(ico, offset);
    offset += static_cast<quint32>(pngs[i].size());
  }
  for (const QByteArray& png : pngs) ico.append(png);

  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
    std::fprintf(stderr, "tzm_make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
