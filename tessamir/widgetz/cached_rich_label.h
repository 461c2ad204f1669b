// A rich-text label that draws its text once and copies the picture on later frames. Qt lays a
// rich text out again on every paint, and colour emoji are decoded from their font each time,
// so a scroll that repaints a screen of message texts paid that on every frame. The picture is
// drawn again when anything it shows changes: size, pixel ratio, text, font, palette, the
// selection or the focus. A frame after such a change paints directly; the picture is drawn
// right after it, outside the paint event.
#pragma once

#include <QLabel>
#include <QPixmap>

namespace tzm {

class CachedRichLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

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

  QPixmap _picture;
  Key _key;
  bool _drawing = false;
  bool _pictureQueued = false;
};

}  // namespace tzm
