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
#include <QWidget>
#include <functional>
#include <optional>

namespace tzm {

class AdminButtonGridW final : public QWidget {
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
  // The button under `pos`; -1 when none.
  int indexAt(QPoint pos) const;
  // The button the keyboard is on; nullopt when the grid has no focus.
  std::optional<int> focusedButton() const;
  // Uses button `index` as a click would.
  void activate(int index);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int rows() const;
  void setHovered(int index);
  void updateButton(int index);
  void showFocused();

  QList<Button> _buttons;
  // The labels laid out once per width and font: shaping 42 labels was a frame's largest cost.
  mutable QList<QStaticText> _texts;
  mutable int _textsWidth = -1;
  mutable QFont _textsFont;
  int _hovered = -1;
  int _pressed = -1;
  int _focused = 0;
};

}  // namespace tzm
