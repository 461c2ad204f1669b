#include "tessamir/widgetz/cached_rich_label.h"

#include <QEvent>
#include <QPainter>

namespace tzm {

void CachedRichLabel::paintEvent(QPaintEvent* event) {
  // The label's own painting, redirected into the picture by render() below.
  if (_drawing) return QLabel::paintEvent(event);
  const Key key{size(),           devicePixelRatioF(),   text(),
                selectionStart(), selectedText().size(), hasFocus()};
  // Begun before the picture is drawn: render() redirects this widget's painting for a while,
  // and a painter begun after it would no longer reach the device this paint is meant for.
  QPainter painter(this);
  if (_picture.isNull() || !(key == _key)) {
    _picture = QPixmap(size() * key.pixelRatio);
    _picture.setDevicePixelRatio(key.pixelRatio);
    _picture.fill(Qt::transparent);
    _drawing = true;
    render(&_picture, QPoint(), QRegion(), {});
    _drawing = false;
    _key = key;
  }
  painter.drawPixmap(0, 0, _picture);
}

void CachedRichLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
      _picture = QPixmap();
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace tzm
