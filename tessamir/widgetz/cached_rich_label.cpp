#include "tessamir/widgetz/cached_rich_label.h"

#include <QEvent>
#include <QPainter>

namespace tzm {

CachedRichLabel::Key CachedRichLabel::currentKey() const {
  return {size(), devicePixelRatioF(), text(), selectionStart(), selectedText().size(), hasFocus()};
}

void CachedRichLabel::paintEvent(QPaintEvent* event) {
  // The label's own painting, redirected into the picture by render() in _drawPicture.
  if (_drawing) return QLabel::paintEvent(event);
  if (!_picture.isNull() && currentKey() == _key) {
    QPainter(this).drawPixmap(0, 0, _picture);
    return;
  }
  // A widget rendering itself inside its own paint event is a recursive repaint to Qt: this frame
  // paints directly, and the picture is drawn once the paint is over.
  QLabel::paintEvent(event);
  if (_pictureQueued) return;
  _pictureQueued = true;
  QMetaObject::invokeMethod(this, &CachedRichLabel::_drawPicture, Qt::QueuedConnection);
}

void CachedRichLabel::_drawPicture() {
  _pictureQueued = false;
  const Key key = currentKey();
  if (!isVisible() || key.size.isEmpty() || (!_picture.isNull() && key == _key)) return;
  _picture = QPixmap(key.size * key.pixelRatio);
  _picture.setDevicePixelRatio(key.pixelRatio);
  _picture.fill(Qt::transparent);
  _drawing = true;
  render(&_picture, QPoint(), QRegion(), {});
  _drawing = false;
  _key = key;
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
