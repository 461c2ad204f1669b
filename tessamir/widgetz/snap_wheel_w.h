// A wheel of numbers that scrolls by dragging or with the mouse wheel and comes to rest with one
// entry in its centre: that entry is the selection. Entries show at least two digits (05, 364);
// the selected one is larger and bold.
#pragma once

#include <QList>
#include <QWidget>
#include <optional>

namespace tzm {

class SnapWheelW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 36;
  static constexpr int kVisible = 3;

  SnapWheelW(QList<int> values, int selectedIndex, QWidget* parent = nullptr);

  const QList<int>& values() const { return _values; }
  int selectedIndex() const { return _selected; }
  int value() const { return _values.value(_selected); }
  // Brings entry `index` to rest in the centre, as a scroll that ends there would.
  void settleAt(int index);

  static QString entryText(int value);

  QSize sizeHint() const override { return {72, kItemHeight * kVisible}; }
  QSize minimumSizeHint() const override { return {56, kItemHeight * kVisible}; }

 Q_SIGNALS:
  // An entry came to rest in the centre (also when it was already the selection).
  void settled(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QList<int> _values;
  int _selected;
  // Scroll position in entries; whole numbers at rest.
  double _offset;
  std::optional<double> _dragFrom;
  double _dragStartOffset = 0;
  int _wheelRemainder = 0;
};

}  // namespace tzm
