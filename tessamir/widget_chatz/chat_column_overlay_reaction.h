// Where the reaction popup stands in its chat column: beside the press (to its left for an own
// message, to its right for another's), 60 above it, kept 12 inside the column. A new place (the
// popup expanded or collapsed, the column resized) is reached in 180 ms, easing out; the fade is
// the column's overlay animation.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/widget_chatz/chat_column_overlay_layer.h"

namespace tzm {

class AnimationController;
class ChannelStateUI;
class MsgDataUI;
class ReactionPopupContent;

class ChatColumnOverlayReaction : public QWidget, public ChatOverlayPlaced {
  Q_OBJECT

 public:
  static constexpr double kWidth = 320;
  static constexpr double kMargin = 12;
  static constexpr double kAbove = 60;
  static constexpr double kMinExpanded = 120;
  static constexpr double kMaxExpanded = 320;
  static constexpr auto kMove = std::chrono::milliseconds(180);

  struct Placement {
    double left = 0;
    double top = 0;
    double width = kWidth;
    double height = 0;
    double expandedHeight = 0;
  };
  // The popup's box for a press at `tap` (column coordinates) in an area of `area`; none while
  // the area has no size.
  static std::optional<Placement> placement(QPointF tap, QSizeF area, bool me, bool expanded);

  struct Callbacks {
    std::function<void(bool)> expandedChanged;
    std::function<void()> close;
    std::function<void()> share;
  };

  // `position` is on the screen; `column` is the area the popup is placed in.
  ChatColumnOverlayReaction(QPoint position, std::shared_ptr<MsgDataUI> message,
                            std::shared_ptr<ChannelStateUI> channel, bool expanded,
                            AnimationController* overlayAnimation, Callbacks callbacks,
                            QWidget* column, QWidget* parent = nullptr);

  QRect placementIn(const QWidget* column) const override;
  // The column's flag changed: the popup moves to its new place.
  void setExpanded(bool expanded);
  ReactionPopupContent* popup() const { return _popup; }
  // The place the popup is moving to.
  std::optional<Placement> target() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void retarget();

  QPoint _position;
  std::shared_ptr<MsgDataUI> _message;
  bool _expanded;
  QPointer<QWidget> _column;
  ReactionPopupContent* _popup;
  AnimationController* _move;
  // The move runs from this box to the target; none before the first placement.
  std::optional<QRectF> _from;
  QRectF _to;
};

}  // namespace tzm
