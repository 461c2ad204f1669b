// The most recent lines of a text that arrives in pieces (a child's standard error), kept within
// a byte budget: what a report of the child's end needs, never its whole output.
//
//   LineTail tail(256 * 1024);
//   tail.append(bytes, [](const QString& line) { ... });  // each complete line, once, in order
//   tail.flush(onLine);                                   // what waits without its newline
//   QStringList kept = tail.lines();                      // oldest first, within the budget
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

namespace tzm {

class LineTail {
 public:
  using LineSink = std::function<void(const QString& line)>;

  // What a kept line costs besides its UTF-16 text: the list's entry and the string's header.
  static constexpr qsizetype kLineOverheadBytes = 32;
  // Text without a newline leaves in pieces of at most this many bytes (cut before a UTF-8
  // sequence): a writer that never ends its line holds no more than this.
  static constexpr qsizetype kMaxLineBytes = 16 * 1024;

  explicit LineTail(qsizetype budgetBytes) : _budget(budgetBytes) {}

  // Splits what arrived into lines; each complete one is kept and handed to onLine.
  void append(QByteArrayView bytes, const LineSink& onLine);
  // Keeps and hands on what waits without its newline (the writer has ended).
  void flush(const LineSink& onLine);
  // Keeps a line of the reader's own among the others.
  void add(const QString& line);
  void clear();

  // The newest lines whose cost fits the budget, oldest first; the newest line always.
  [[nodiscard]] QStringList lines() const;
  // What the kept lines cost now: trimmed in bulk, so at most twice the budget and one line.
  [[nodiscard]] qsizetype heldBytes() const { return _held; }

  [[nodiscard]] static qsizetype costOf(const QString& line) {
    return kLineOverheadBytes + line.size() * static_cast<qsizetype>(sizeof(QChar));
  }

 private:
  void _keep(QString line, const LineSink& onLine);

  const qsizetype _budget;
  QStringList _lines;
  qsizetype _held = 0;
  QByteArray _partial;  // the start of a line whose newline has not come yet
};

}  // namespace tzm
