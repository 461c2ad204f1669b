// A layout that places its items left to right and wraps them into further rows when the width
// runs out, each row as high as its tallest item: chips and other short labels.
#pragma once

#include <QLayout>
#include <QList>

namespace tzm {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // The height the items take at `rect`'s width; places them when `apply`.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _gap;
};

}  // namespace tzm
