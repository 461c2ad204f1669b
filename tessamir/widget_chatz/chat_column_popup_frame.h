// The box of the column's own popups (alias card, delete confirmation, export chooser): at most a
// share of the window's width and 400 wide (or less), in the surface colour, corner radius 20,
// over a shadow of black at 30 % offset (0, 10) and blurred over 20. The frame includes room for
// the shadow around the box.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tzm {

class ChatColumnPopupFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr int kRadius = 20;
  static constexpr int kShadowBlur = 20;
  static constexpr int kShadowDy = 10;

  // Takes `child`; the box is at most `widthShare` of the window's width and `maxWidth` wide.
  ChatColumnPopupFrame(QWidget* child, double widthShare, QWidget* parent = nullptr,
                       int maxWidth = kMaxWidth);

  QWidget* child() const { return _child; }
  // Takes `child` as the box's content.
  void setChild(QWidget* child);
  // The box within the frame.
  QRect box() const;
  int boxWidth() const;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> _child;
  double _widthShare;
  int _maxWidth;
};

}  // namespace tzm
