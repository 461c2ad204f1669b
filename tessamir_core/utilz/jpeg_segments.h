// The segment walk shared by the JPEG functions of the attachment preparation. A JPEG is
//   FF D8 | segments... | FF DA (scan data ...) or FF D9
// where a segment is FF m, then for every m but 00, 01 and D0..D7 a big-endian 16-bit length L
// that counts itself and the L - 2 bytes after it.
//
// Offsets are 64-bit: a length or an offset read from the data is added to a position without
// any chance of wrapping, and every read is checked against the buffer.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace tzm::jpeg {

inline constexpr quint8 kMarkerSoi = 0xD8;
inline constexpr quint8 kMarkerEoi = 0xD9;
inline constexpr quint8 kMarkerSos = 0xDA;
inline constexpr quint8 kMarkerApp1 = 0xE1;
inline constexpr quint8 kMarkerApp13 = 0xED;

struct Segment {
  qint64 pos = 0;  // of its FF
  quint8 marker = 0;
  bool hasLength = false;  // false: the two marker bytes are the whole segment
  qint64 end = 0;          // one past its last byte; beyond the buffer when its length says so
};

// Why a walk ended.
enum class WalkEnd {
  notJpeg,    // fewer than 4 bytes or no FF D8 at the start
  stopped,    // the visitor asked to stop
  scan,       // FF D9 or FF DA at `pos`: what follows is no longer segments
  endOfData,  // `pos` reached length - 1 or beyond
  strayByte,  // a byte other than FF where a marker belongs, at `pos`
  badLength,  // the length field at `pos` is cut off by the end, or below 2
};

struct WalkResult {
  WalkEnd end = WalkEnd::notJpeg;
  qint64 pos = 0;
};

inline quint8 byteAt(const QByteArray& d, qint64 i) {
  return static_cast<quint8>(d.at(static_cast<qsizetype>(i)));
}

// Calls visit(const Segment&) for each segment from position 2 on, in order, until it returns
// false or the walk ends.
template <class Visit>
WalkResult walkSegments(const QByteArray& d, Visit&& visit) {
  const qint64 n = d.size();
  if (n < 4 || byteAt(d, 0) != 0xFF || byteAt(d, 1) != kMarkerSoi) return {WalkEnd::notJpeg, 0};
  qint64 p = 2;
  while (p < n - 1) {
    if (byteAt(d, p) != 0xFF) return {WalkEnd::strayByte, p};
    const quint8 m = byteAt(d, p + 1);
    if (m == kMarkerEoi || m == kMarkerSos) return {WalkEnd::scan, p};
    Segment s{p, m, false, p + 2};
    if (!(m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7))) {
      if (p + 3 >= n) return {WalkEnd::badLength, p};
      const qint64 len = (qint64{byteAt(d, p + 2)} << 8) | byteAt(d, p + 3);
      if (len < 2) return {WalkEnd::badLength, p};
      s.hasLength = true;
      s.end = p + 2 + len;
    }
    if (!visit(s)) return {WalkEnd::stopped, p};
    p = s.end;
  }
  return {WalkEnd::endOfData, p};
}

// An APP1 segment that begins with "Exif" 00 00.
[[nodiscard]] inline bool isExifSegment(const QByteArray& d, const Segment& s) {
  if (s.marker != kMarkerApp1 || s.pos + 9 >= d.size()) return false;
  static constexpr char kExif[] = {'E', 'x', 'i', 'f', '\0', '\0'};
  for (int i = 0; i < 6; ++i) {
    if (d.at(static_cast<qsizetype>(s.pos + 4 + i)) != kExif[i]) return false;
  }
  return true;
}

}  // namespace tzm::jpeg
