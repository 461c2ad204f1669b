// A rich-text label that draws its text once and copies the picture on later frames. Qt lays a
// rich text out again on every paint, and colour emoji are decoded from their font each time,
// so a scroll that repaints a screen of message texts paid that on every frame. The picture is
// drawn again when anything it shows changes: size, pixel ratio, text, font, palette, the
// selection or the focus. A frame after such a change paints directly; the picture is drawn
// right after it, outside the paint event.
//
// The owner may hand it a document holding the same text, laid out at the label's width (the one
// it measured with): the label then draws that one. Qt lays a label's own document out about four
// times before its first paint, each time loading every colour emoji's picture again; the label's
// own still takes over for a selection or the focus, and for a width the document is not laid out
// at.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTextDocument>

namespace tzm {

class CachedRichLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  void setDisplayDocument(QTextDocument* document);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Key {
    QSize size;
    qreal pixelRatio = 0;
    QString text;
    int selectionStart = -1;
    qsizetype selectionLength = 0;
    bool focus = false;
    bool operator==(const Key&) const = default;
  };

  Key currentKey() const;
  void _drawPicture();
  bool _showsDocument() const;
  void _paintDocument(QPainter& painter) const;

  QPointer<QTextDocument> _document;
  QPixmap _picture;
  Key _key;
  bool _drawing = false;
  bool _pictureQueued = false;
};

}  // namespace tzm
