// The popup menu's card: rows of an icon and a label, destructive rows in the error colour. A tap
// on a row closes the menu first and then runs the row's action.
#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>

namespace tzm {

struct StyledMenuItem {
  QIcon icon;
  QString label;
  std::function<void()> action;
  bool destructive = false;
  // A disabled row is drawn faded and ignores taps.
  bool enabled = true;
  // 0: as tall as the label needs.
  int height = 0;
};

class StyledMenuItemW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 20;

  StyledMenuItemW(StyledMenuItem item, std::function<void()> close, QWidget* parent = nullptr);

  const StyledMenuItem& item() const { return _item; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont labelFont() const;

  StyledMenuItem _item;
  std::function<void()> _close;
  bool _pressed = false;
};

class StyledPopupMenuContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 200;

  StyledPopupMenuContent(QList<StyledMenuItem> items, std::function<void()> close,
                         QWidget* parent = nullptr);

  QList<StyledMenuItemW*> rows() const { return _rows; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<StyledMenuItemW*> _rows;
};

}  // namespace tzm
