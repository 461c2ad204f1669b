// The reaction popup's card: two rows of nine quick emojis, each row ending in a button (copy or
// share; expand or collapse), and when expanded the emoji picker under them. Choosing an emoji
// reacts and closes; the first row's button closes and then copies the text or, for an
// attachment message, shares the attachments.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/widget_chatz/message_reaction_menu.h"
#include "tessamir/widgetz/kit_icons.h"

class QToolButton;

namespace tzm {

class ChannelStateUI;
class MsgDataUI;
class _EmojiPickerBody;

// One row: quick emojis [start, end) in 30 x 30 cells, then an outlined 30 x 30 button; the items
// wrap when the width is short, each line centred.
class _ReactionActionsRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCell = 30;
  static constexpr double kEmojiPoints = 19;
  static constexpr int kIconSize = 16;

  _ReactionActionsRow(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
                      std::function<void()> close, int start, int end, MaterialGlyph icon,
                      std::function<void()> action, QWidget* parent = nullptr);

  QList<QToolButton*> cells() const { return _cells; }
  QToolButton* button() const { return _button; }
  void setIcon(MaterialGlyph icon);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the items for `width`; the height they take.
  int flow(int width, bool apply) const;

  QList<QToolButton*> _cells;
  QToolButton* _button;
};

class _QuickActionsRow : public _ReactionActionsRow {
  Q_OBJECT

 public:
  _QuickActionsRow(const std::shared_ptr<MsgDataUI>& message,
                   const std::shared_ptr<ChannelStateUI>& channel, std::function<void()> close,
                   std::function<void()> share, QWidget* parent = nullptr);
};

class _SecondaryActionsRow : public _ReactionActionsRow {
  Q_OBJECT

 public:
  _SecondaryActionsRow(const std::shared_ptr<MsgDataUI>& message,
                       const std::shared_ptr<ChannelStateUI>& channel,
                       std::function<void()> close, std::function<void()> toggle,
                       QWidget* parent = nullptr);
};

// The popup's own state: its expanded flag and the catalogue's pending result.
struct _ReactionPopupContentState {
  bool expanded = false;
  OneShot<EmojiCatalogResult> _emojiCatalogFuture;
};

class ReactionPopupContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 320;
  static constexpr int kCollapsedHeight = 120;
  static constexpr int kPadding = 8;
  static constexpr int kRowGap = 4;
  static constexpr int kPickerGap = 8;
  static constexpr double kRadius = 8;

  ReactionPopupContent(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
                       double expandedHeight, std::function<void(bool)> expandedChanged,
                       std::function<void()> close, std::function<void()> share,
                       QWidget* parent = nullptr);

  const _ReactionPopupContentState& state() const { return _state; }
  _QuickActionsRow* quickRow() const { return _quick; }
  _SecondaryActionsRow* secondaryRow() const { return _secondary; }
  _EmojiPickerBody* picker() const { return _picker; }
  // The expand button's press.
  void toggleExpanded();
  // The height the card takes when expanded (the column's area gives it).
  void setExpandedHeight(double height);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutParts();
  void onEmojiChosen(const QString& emoji);

  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  std::function<void(bool)> _expandedChanged;
  std::function<void()> _close;
  double _expandedHeight;
  _ReactionPopupContentState _state;
  _QuickActionsRow* _quick;
  _SecondaryActionsRow* _secondary;
  _EmojiPickerBody* _picker = nullptr;
};

}  // namespace tzm
