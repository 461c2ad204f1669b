#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tzm {

// A square widget that paints one frame of a looping animation. Its controller runs from 0 to 1
// once per cycle, linearly and without end, while the widget is on screen: it starts from 0 when
// the widget is shown and stops when it is hidden. Every tick repaints.
class LoadingAnimationWidget : public QWidget {
  Q_OBJECT

 public:
  qreal boxSize() const { return size_; }
  QColor color() const { return color_; }
  // Where the controller is in its cycle, 0 <= value < 1.
  qreal cycleValue() const;
  bool isAnimating() const;

  QSize sizeHint() const override;

 protected:
  LoadingAnimationWidget(int cycleMs, const QColor& color, qreal size, QWidget* parent);

  // Paints the frame at `cycleValue` into the size × size box at the widget's origin.
  virtual void paintFrame(QPainter& painter, qreal cycleValue) const = 0;

  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  qreal size_;
  QVariantAnimation* controller_;
};

}  // namespace tzm
