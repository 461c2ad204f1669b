// A chip: a short label in a rounded box, drawn filled in the secondary container colour with a
// check mark while selected, outlined otherwise; a tap runs its action.
#pragma once

#include <QWidget>

class QPainter;
#include <functional>

namespace tzm {

class ChipW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 32;
  static constexpr int kRadius = 8;

  ChipW(QString label, bool selected, std::function<void()> tapped, QWidget* parent = nullptr);

  const QString& label() const { return _label; }
  bool isSelected() const { return _selected; }
  void setSelected(bool selected);
  // What a tap does, for the views that rebuild around it.
  void tap();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {kHeight, kHeight}; }

  // A chip's size and picture, measured on `device`: for views that paint many chips themselves.
  static QSize chipSize(const QString& label, bool selected, QPaintDevice* device);
  static void paintChip(QPainter& painter, const QRect& rect, const QString& label, bool selected,
                        QPaintDevice* device);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static QFont labelFont(bool selected);

  QString _label;
  bool _selected;
  std::function<void()> _tapped;
};

}  // namespace tzm
