#include "tessamir_core/proc/port/line_tail.h"

#include <utility>

namespace tzm {

void LineTail::append(QByteArrayView bytes, const LineSink& onLine) {
  _partial.append(bytes);
  qsizetype start = 0;
  for (qsizetype nl = _partial.indexOf('\n'); nl >= 0; nl = _partial.indexOf('\n', start)) {
    _keep(QString::fromUtf8(QByteArrayView(_partial).sliced(start, nl - start)), onLine);
    start = nl + 1;
  }
  while (_partial.size() - start > kMaxLineBytes) {
    qsizetype cut = start + kMaxLineBytes;
    while (cut > start && (static_cast<unsigned char>(_partial[cut]) & 0xC0) == 0x80) --cut;
    if (cut == start) cut = start + kMaxLineBytes;  // no UTF-8 here: any cut will do
    _keep(QString::fromUtf8(QByteArrayView(_partial).sliced(start, cut - start)), onLine);
    start = cut;
  }
  _partial.remove(0, start);
}

void LineTail::flush(const LineSink& onLine) {
  if (_partial.isEmpty()) return;
  _keep(QString::fromUtf8(std::exchange(_partial, QByteArray())), onLine);
}

void LineTail::add(const QString& line) {
  _keep(line, {});
}

void LineTail::clear() {
  _lines.clear();
  _held = 0;
  _partial.clear();
}

QStringList LineTail::lines() const {
  qsizetype from = _lines.size();
  qsizetype cost = 0;
  while (from > 0) {
    cost += costOf(_lines[from - 1]);
    if (cost > _budget && from < _lines.size()) break;
    --from;
  }
  return _lines.mid(from);
}

void LineTail::_keep(QString line, const LineSink& onLine) {
  _held += costOf(line);
  _lines.append(std::move(line));
  if (onLine) onLine(_lines.last());
  // Trimmed only at twice the budget: trimming at every line moved every kept line once per
  // line, and a worker logging a line at a time kept its host busy with nothing else.
  if (_held <= 2 * _budget) return;
  qsizetype drop = 0;
  while (_held > _budget && drop < _lines.size() - 1) _held -= costOf(_lines[drop++]);
  _lines.remove(0, drop);
}

}  // namespace tzm
