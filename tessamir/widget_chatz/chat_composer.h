// The chat column's composer: the text field (1 to 4 visible lines, Return sends, Shift+Return
// and the keypad's Enter go into the text), the expanded composer around it with its send
// button, and the collapsed bar with the attach-or-down and keyboard buttons.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tessamir/widget_chatz/chat_circle_button.h"

namespace tzm {

class ChatComposerField : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kMinLines = 1;
  static constexpr int kMaxLines = 4;

  explicit ChatComposerField(QWidget* parent = nullptr);

  // A read-only chat space: the field is disabled and its keys are left alone.
  void setChatReadOnly(bool readOnly);
  bool isChatReadOnly() const { return _readOnly; }
  // Lines shown at the current width: the text's lines, kept within 1 to 4.
  int visibleLines() const { return _lines; }
  int heightForLines(int lines) const;

  std::function<void()> onSubmit;
  std::function<void(bool)> onFocusChanged;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Lays the text out at the viewport's width, counting lines up to the maximum.
  int countLines() const;
  void fitLines();

  bool _readOnly = false;
  int _lines = kMinLines;
};

// The expanded composer: the field in a filled, rounded box that shows a primary border while the
// field has the focus, and a send button at its right end.
class ChatComposerExpanded : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 24;
  static constexpr int kSendSize = 40;

  explicit ChatComposerExpanded(QWidget* parent = nullptr);

  ChatComposerField* field() const { return _field; }
  ChatCircleButton* sendButton() const { return _send; }
  void setChatReadOnly(bool readOnly);
  std::function<void()> onSend;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ChatComposerField* _field;
  ChatCircleButton* _send;
};

// The collapsed composer: an outlined rounded bar with the attach-or-down button at the left and
// the keyboard button at the right; a tap on the bar itself expands like the keyboard button.
class ChatComposerCollapsed : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 60;

  explicit ChatComposerCollapsed(QWidget* parent = nullptr);

  ChatCircleButton* attachOrDown() const { return _attachOrDown; }
  ChatCircleButton* keyboard() const { return _keyboard; }
  // Without `onExpand` (a read-only chat space) the bar and the keyboard button do nothing.
  void setOnExpand(std::function<void()> onExpand);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ChatCircleButton* _attachOrDown;
  ChatCircleButton* _keyboard;
  std::function<void()> _onExpand;
};

}  // namespace tzm
