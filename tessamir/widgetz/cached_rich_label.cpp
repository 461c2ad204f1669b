#include "tessamir/widgetz/cached_rich_label.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace tzm {

CachedRichLabel::Key CachedRichLabel::currentKey() const {
  return {size(), devicePixelRatioF(), text(), selectionStart(), selectedText().size(), hasFocus()};
}

void CachedRichLabel::setDisplayDocument(QTextDocument* document) {
  _document = document;
  _picture = QPixmap();
  update();
}

bool CachedRichLabel::_showsDocument() const {
  if (!_document || hasFocus() || hasSelectedText()) return false;
  const qreal width = contentsRect().width();
  const qreal laidOutAt = _document->textWidth();
  return laidOutAt < 0 ? _document->idealWidth() <= width : qFuzzyCompare(laidOutAt, width);
}

// As QLabel paints its rich text: its foreground colour as the text colour, placed by its vertical
// alignment, clipped to its box.
void CachedRichLabel::_paintDocument(QPainter& painter) const {
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
  const QRect box = contentsRect();
  const qreal spare = std::max(box.height() - _document->size().height(), 0.0);
  qreal top = 0;
  if (alignment() & Qt::AlignVCenter) top = spare / 2;
  if (alignment() & Qt::AlignBottom) top = spare;
  context.clip = QRectF(QPointF(0, 0), box.size());
  painter.translate(QPointF(box.topLeft()) + QPointF(0, top));
  painter.setClipRect(context.clip);
  _document->documentLayout()->draw(&painter, context);
}

void CachedRichLabel::paintEvent(QPaintEvent* event) {
  // The label's own painting, redirected into the picture by render() in _drawPicture.
  if (_drawing) return QLabel::paintEvent(event);
  if (!_picture.isNull() && currentKey() == _key) {
    QPainter(this).drawPixmap(0, 0, _picture);
    return;
  }
  // Painting a document into a picture is no repaint of this widget: drawn and shown at once.
  if (_showsDocument()) {
    _drawPicture();
    if (!_picture.isNull()) QPainter(this).drawPixmap(0, 0, _picture);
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
  if (_showsDocument()) {
    QPainter painter(&_picture);
    _paintDocument(painter);
  } else {
    _drawing = true;
    render(&_picture, QPoint(), QRegion(), {});
    _drawing = false;
  }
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
