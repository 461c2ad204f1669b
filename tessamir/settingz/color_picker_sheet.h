// The colour picker: one colour of the current theme's 128-colour palette (light or dark by the
// theme mode), 16 by 8 cells, taken once when the sheet opens. "Shuffle colors" reorders the
// cells and drops the selection; "Save" (only with a selection) closes with the colour shown in
// the selected cell, "Cancel" or a dismissal with nothing.
//
//   std::optional<QColor> chosen = co_await showColorPickerSheet(notifier, this);
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QWidget>
#include <optional>

class QPushButton;
class QToolButton;

namespace tzm {

class AppNotifier;

QCoro::Task<std::optional<QColor>> showColorPickerSheet(AppNotifier* notifier, QWidget* context);

// Black on a colour whose relative luminance is above 0.5, else white.
QColor _getContrastingColor(const QColor& color);

// The 16-column grid of cells; a tap selects the cell under it.
class ColorGridW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 16;
  static constexpr int kSpacing = 4;
  static constexpr int kCheckSize = 16;

  explicit ColorGridW(QWidget* parent = nullptr);

  void setColors(QList<QColor> colors, std::optional<int> selected);
  // The cell's rectangle at the current width.
  QRect cellRect(int index) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void cellTapped(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double cellSize(int width) const;
  int rows() const;

  QList<QColor> _colors;
  std::optional<int> _selected;
};

class ColorPickerSheetContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;

  explicit ColorPickerSheetContent(AppNotifier* notifier, QWidget* parent = nullptr);

  const QList<QColor>& colors() const { return _colors; }
  std::optional<int> selectedIndex() const { return _selected; }
  void select(int index);
  void _shuffleColors();

  ColorGridW* grid() const { return _grid; }
  QToolButton* shuffleButton() const { return _shuffle; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* cancelButton() const { return _cancel; }

 private:
  void _redraw();

  QList<QColor> _colors;
  std::optional<int> _selected;
  ColorGridW* _grid;
  QToolButton* _shuffle;
  QPushButton* _cancel;
  QPushButton* _save;
};

}  // namespace tzm
