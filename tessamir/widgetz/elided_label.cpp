#include "tessamir/widgetz/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace tzm {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(std::move(text));
}

void ElidedLabel::setFullText(QString text) {
  // One line: a line break in data would otherwise start a second one.
  _full = std::move(text);
  refit();
  updateGeometry();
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

void ElidedLabel::refit() {
  QString line = _full;
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  setText(QFontMetrics(font()).elidedText(line, Qt::ElideRight, std::max(0, width())));
}

}  // namespace tzm
