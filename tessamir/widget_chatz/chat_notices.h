// The centred one-line notices of a chat: an alias change or join, a member leaving, the chat
// space deleted by its creator, and the large emoji. Names come from peers: they are shown through
// the emoji text helper, never as markup.
#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>

namespace tzm {

class MsgDataUI;

// A label centred in its row, its text plain or from the emoji helper.
class ChatNoticeW : public QWidget {
  Q_OBJECT

 public:
  QLabel* label() const { return _label; }

 protected:
  explicit ChatNoticeW(QWidget* parent);
  // Shows `text` (plain) in `font` and `color`, with colour emoji.
  void showText(const QString& text, const QFont& font, const QColor& color);

  QLabel* _label;
};

// "<alias> joined the chat space", or "<old>  ->  <new>".
class AliasChangedWidget : public ChatNoticeW {
  Q_OBJECT

 public:
  explicit AliasChangedWidget(std::shared_ptr<MsgDataUI> message, QWidget* parent = nullptr);
  static QString textFor(const MsgDataUI& message);
};

// "<alias> left the chat space".
class ChatLeaveChannelW : public ChatNoticeW {
  Q_OBJECT

 public:
  explicit ChatLeaveChannelW(std::shared_ptr<MsgDataUI> message, QWidget* parent = nullptr);
};

// The fixed two-line notice in the red accent colour, 60 below the row's top.
class ChatDeletedChannelW : public ChatNoticeW {
  Q_OBJECT

 public:
  static constexpr const char* kText =
      "The creator of this chat space has deleted it.\nYou can view it locally in read-only mode.";
  explicit ChatDeletedChannelW(QWidget* parent = nullptr);
};

// `content` at 100 px with 60 on each side, on the sender's side of the row.
class EmojiLargeWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kFontPx = 100;
  static constexpr int kSpace = 60;
  explicit EmojiLargeWidget(std::shared_ptr<MsgDataUI> message, QWidget* parent = nullptr);
  QLabel* label() const { return _label; }

 private:
  QLabel* _label;
};

}  // namespace tzm
