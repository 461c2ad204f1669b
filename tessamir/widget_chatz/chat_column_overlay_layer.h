// The chat column's overlay layer: at most one overlay open, drawn over the column's list, header
// and composer above a dimming barrier (black at 32 % in a dark theme, 54 % in a light one). A
// sheet slides up into the area from 20 below the column's top to its bottom; a popup fades in
// the middle; a placed box (menu, reaction popup) fades where it places itself. Opening runs the
// 250 ms animation forward from 0; closing runs it back and then resets the state, unless an
// opening came first.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/widget_chatz/chat_overlay_type.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

class AnimationController;
class ChannelStateUI;
class MsgDataUI;
class SomebodyStateUI;

// What the open overlay shows, and what a close resets (see reset()).
struct ChatOverlayState {
  ChatOverlayType kind = ChatOverlayType::none;
  std::optional<QPoint> menuPosition;  // global
  bool somebodyFirst = false;
  bool somebodyExpanded = true;
  bool detailsExpanded = false;
  // The alias card.
  bool aliasCannotClose = false;
  bool aliasShowOptions = true;  // kept over a close
  std::shared_ptr<ChannelStateUI> aliasChannel;
  std::shared_ptr<SomebodyStateUI> aliasSomebody;  // kept over a close, dropped after a save
  // The reaction popup and its details.
  std::optional<QPoint> reactionPosition;
  std::shared_ptr<MsgDataUI> reactionMessage;
  std::shared_ptr<ChannelStateUI> reactionChannel;
  bool reactionExpanded = false;
  std::optional<QString> reactionEmoji;
  std::optional<QStringList> reactionMembers;
  // The edit sheet's hand-over to the tags sheet; both kept over a close.
  std::optional<OrderedVariantMap> editFormValues;
  bool returnAfterTags = false;
  // The attachment picker holds files: a tap outside does not close it.
  bool pickerHasContent = false;

  // What a finished close leaves.
  void reset();
};

// A placed box's content tells where it sits in the column; an empty rectangle draws nothing.
class ChatOverlayPlaced {
 public:
  virtual ~ChatOverlayPlaced() = default;
  virtual QRect placementIn(const QWidget* column) const = 0;
};

// A sheet's content that sizes itself from the space the sheet area offers.
class ChatOverlaySheetSized {
 public:
  virtual ~ChatOverlaySheetSized() = default;
  virtual int sheetHeight(int width, int available) const = 0;
};

class ChatColumnOverlayLayer : public QWidget {
  Q_OBJECT

 public:
  static constexpr auto kDuration = std::chrono::milliseconds(250);
  static constexpr int kSheetTop = 20;
  static constexpr int kSheetSide = 16;
  static constexpr int kSheetMaxWidth = 400;
  static constexpr double kBarrierDark = 0.32;
  static constexpr double kBarrierLight = 0.54;

  // The content of the open kind, made anew at every opening and switch (none: nothing drawn,
  // the barrier stays). The layer owns it.
  using ContentFactory = std::function<QWidget*(const ChatOverlayState&)>;

  // Covers `column` and follows its size; hidden while closed.
  ChatColumnOverlayLayer(QWidget* column, ContentFactory factory);

  ChatOverlayState& state() { return _state; }
  const ChatOverlayState& state() const { return _state; }
  bool isOpen() const { return _state.kind != ChatOverlayType::none; }
  QWidget* content() const { return _content; }
  AnimationController* animation() const { return _anim; }
  // The fade (ease-out) and the sheet's share of its height still below its place (ease-out
  // cubic), from the animation.
  double fadeValue() const;
  double sheetOffsetShare() const;
  QColor barrierColor() const;

  void _showOverlay(ChatOverlayType kind, std::optional<QPoint> menuPosition = std::nullopt,
                    bool somebodyFirst = false);
  void _switchOverlay(ChatOverlayType kind, bool somebodyFirst = false,
                      bool somebodyExpanded = true, bool detailsExpanded = false);
  void _hideOverlay();
  // A tap outside the overlay closes it, except for the alias card that cannot be closed and
  // the picker holding files.
  bool _canDismissActiveOverlayByBarrier() const;

  // Called after a close's reset.
  std::function<void()> onReset;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void open();
  void rebuildContent();
  void placeContent();
  void applyAnimation();
  void finishClose();
  void barrierTapped();

  ContentFactory _factory;
  ChatOverlayState _state;
  AnimationController* _anim;
  // The sliding area of a sheet (none for the other frames).
  QPointer<QWidget> _sheetArea;
  QPointer<QWidget> _content;
  bool _pressed = false;
};

}  // namespace tzm
