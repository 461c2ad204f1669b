// The admin page's rows of buttons, three to a row, painted by one widget. As 42 style-sheet
// buttons they were most of each frame the page paints while a burst runs. Each button has a
// hover and a pressed look and a focus ring; Tab and Shift+Tab walk the buttons, Space or Enter
// uses the one the keyboard is on, and assistive tools see each as a button named by its label.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QStaticText>
#include <QString>
#include <functional>
#include <optional>

#include "tessamir/widgetz/painted_items_w.h"

namespace tzm {

class AdminButtonGridW final : public PaintedItemsW {
  Q_OBJECT

 public:
  static constexpr int kColumns = 3;
  static constexpr int kButtonHeight = 50;
  static constexpr int kRadius = 10;
  static constexpr int kGap = 10;

  struct Button {
    QString label;
    QColor colour;  // the label's
    std::function<void()> action;
  };

  explicit AdminButtonGridW(QList<Button> buttons, QWidget* parent = nullptr);
  ~AdminButtonGridW() override;

  const QList<Button>& buttons() const { return _buttons; }
  QRect buttonRect(int index) const;
  // The button the keyboard is on; nullopt when the grid has no focus.
  std::optional<int> focusedButton() const { return focusedItem(); }
  // Uses button `index` as a click would.
  void activate(int index);

  int itemCount() const override { return static_cast<int>(_buttons.size()); }
  int itemAt(QPoint pos) const override;
  QRect itemRect(int index) const override { return buttonRect(index); }
  void activateItem(int index) override { activate(index); }
  QString itemName(int index) const override { return _buttons.at(index).label; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  QRect itemDirtyRect(int index) const override;
  QRect itemScrollRect(int index) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int rows() const;

  QList<Button> _buttons;
  // The labels laid out once per width and font: shaping 42 labels was a frame's largest cost.
  mutable QList<QStaticText> _texts;
  mutable int _textsWidth = -1;
  mutable QFont _textsFont;
};

}  // namespace tzm
