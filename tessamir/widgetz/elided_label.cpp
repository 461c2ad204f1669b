/*
 * Keeps the full string apart from what QLabel displays. Changes of text, line limit, size and
 * font end in refit(), which breaks the full string again at the present width and gives QLabel
 * the result. heightForWidth() runs the same line breaking, so the height a layout asks for
 * matches the rows that will be shown.
 */
#include "tessamir/widgetz/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

namespace tzm {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored lets a layout make the label narrower than sizeHint(), which is as wide as the whole
  // text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(std::move(text));
}

void ElidedLabel::setFullText(QString text) {
  // One line: a line break in data would otherwise start a second one.
  _full = std::move(text);
  refit();
  // Size hints depend on the text, so the parent layout has to ask for them again.
  updateGeometry();
}

void ElidedLabel::setMaxLines(int lines) {
  _maxLines = std::max(1, lines);
  refit();
  updateGeometry();
}

int ElidedLabel::heightForWidth(int width) const {
  bool elided = false;
  const auto lines = linesFor(width, &elided).size();
  // Never less than one row, even if no line comes back.
  return QFontMetrics(font()).lineSpacing() * static_cast<int>(std::max<qsizetype>(1, lines));
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QFontMetrics(font()).height()};
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(_full) + 2, metrics.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) refit();
}

QStringList ElidedLabel::linesFor(int width, bool* elided) const {
  return elidedLines(_full, font(), width, _maxLines, elided);
}

QStringList ElidedLabel::elidedLines(QString text, const QFont& font, int width, int maxLines,
                                     bool* elided) {
  // A line break in data would otherwise start a line of its own.
  text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  const QFontMetrics metrics(font);
  width = std::max(0, width);
  QStringList lines;
  bool cut = false;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // lines.size() + 1 is the number of the line being made. With maxLines 2 the first line wraps
    // normally; the second takes all the text from its start, so that elidedText() sees everything
    // that is left and cuts it.
    if (lines.size() + 1 == std::max(1, maxLines)) {
      const QString rest = text.mid(line.textStart());
      const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
      cut = shown != rest;
      lines << shown;
      break;
    }
    // Drops the blank that wrapping leaves at the end of a row.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (elided) *elided = cut;
  return lines;
}

void ElidedLabel::refit() {
  // linesFor() overwrites _elided, so the old value is read first.
  const bool wasElided = _elided;
  setText(linesFor(width(), &_elided).join(QLatin1Char('\n')));
  // The whole text on hover when it is cut; a tooltip of the label's own is left alone.
  if (_elided) {
    setToolTip(_full);
  } else if (wasElided && toolTip() == _full) {
    setToolTip({});
  }
}

}  // namespace tzm
