// Chips in rows that wrap like a flow layout, painted by one widget: a view with thousands of
// chips builds and lays out as quickly as one with a few. Each chip looks and reacts as a ChipW;
// a tap runs the action with the chip's index.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace tzm {

class ChipFlowW : public QWidget {
  Q_OBJECT

 public:
  struct Chip {
    QString label;
    bool selected = false;
  };

  ChipFlowW(QList<Chip> chips, std::function<void(int)> tapped, QWidget* parent = nullptr,
            int spacing = 8);

  const QList<Chip>& chips() const { return _chips; }
  // What a tap on the chip at `index` does.
  void tap(int index);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const std::vector<QRect>& placed(int width) const;
  int chipAt(const QPoint& point) const;

  QList<Chip> _chips;
  std::function<void(int)> _tapped;
  int _gap;
  int _pressed = -1;
  // Chip sizes, measured once; placements per width asked.
  mutable std::vector<QSize> _sizes;
  mutable QHash<int, std::vector<QRect>> _placements;
};

}  // namespace tzm
