/*
 * Works out the popup's box from the press, the column's size, the message's side and the expanded
 * flag, and moves the popup between boxes. target() computes the box afresh; placementIn()
 * compares it with the stored _to, has retarget() start a move when they differ, and returns the
 * box for the animation's current value. The first box is taken without a move. Ticks of _move
 * feed placementIn() back into the geometry, and the popup fills this widget.
 */
#include "tessamir/widget_chatz/chat_column_overlay_reaction.h"

#include <QEasingCurve>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widget_chatz/reaction_popup_content.h"
#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

double easeOutCubic(double t) {
  static const QEasingCurve curve(QEasingCurve::OutCubic);
  return curve.valueForProgress(t);
}

QRectF boxOf(const ChatColumnOverlayReaction::Placement& p) {
  return {p.left, p.top, p.width, p.height};
}

}  // namespace

// An own message pressed at (390, 700) in a 400 x 800 column, expanded: left is 390 - 320 = 70,
// but 70 + 320 passes 388, so it becomes 68. Top is 640, but 640 + 320 passes 788, so it becomes
// 468.
std::optional<ChatColumnOverlayReaction::Placement> ChatColumnOverlayReaction::placement(
    QPointF tap, QSizeF area, bool me, bool expanded) {
  if (area.isEmpty()) return std::nullopt;
  const double w = area.width();
  const double h = area.height();
  Placement p;
  // A column 300 high gives 276; one under 144 still gives the minimum of 120.
  p.expandedHeight = std::clamp(h - 2 * kMargin, kMinExpanded, kMaxExpanded);
  // A column narrower than the card and its margins gets a narrower card inside it, rather
  // than one pushed past the left edge.
  p.width = std::min(kWidth, std::max(0.0, w - 2 * kMargin));
  p.left = me ? tap.x() - kWidth : tap.x();
  if (p.left < kMargin) p.left = kMargin;
  if (p.left + p.width > w - kMargin) p.left = w - p.width - kMargin;
  p.height = expanded ? p.expandedHeight : ReactionPopupContent::kCollapsedHeight;
  p.top = tap.y() - kAbove;
  if (p.top < kMargin) p.top = kMargin;
  // Checked last, so the bottom margin wins over the top one when both can't be kept.
  if (p.top + p.height > h - kMargin) p.top = h - p.height - kMargin;
  return p;
}

ChatColumnOverlayReaction::ChatColumnOverlayReaction(QPoint position,
                                                     std::shared_ptr<MsgDataUI> message,
                                                     std::shared_ptr<ChannelStateUI> channel,
                                                     bool expanded, AnimationController*,
                                                     Callbacks callbacks, QWidget* column,
                                                     QWidget* parent)
    : QWidget(parent),
      _position(position),
      _message(message),
      _expanded(expanded),
      _column(column),
      _move(new AnimationController(kMove, this)) {
  setObjectName(QStringLiteral("reaction-overlay"));
  // target() reads members the initializer list has already set; _message was copied there because
  // the parameter is moved away below. While the column has no size, kMinExpanded stands in until
  // retarget() passes on the real height.
  const std::optional<Placement> first = target();
  _popup = new ReactionPopupContent(std::move(message), std::move(channel),
                                    first ? first->expandedHeight : kMinExpanded,
                                    std::move(callbacks.expandedChanged),
                                    std::move(callbacks.close), std::move(callbacks.share), this);
  connect(_move, &AnimationController::ticked, this, [this] {
    if (_column) setGeometry(placementIn(_column));
  });
}

// Maps the screen position anew on every call, so a column that moved or was resized yields a new
// box. The message must not be null once there is a column.
std::optional<ChatColumnOverlayReaction::Placement> ChatColumnOverlayReaction::target() const {
  if (!_column) return std::nullopt;
  return placement(QPointF(_column->mapFromGlobal(_position)), QSizeF(_column->size()),
                   _message->me, _expanded);
}

void ChatColumnOverlayReaction::retarget() {
  const std::optional<Placement> t = target();
  if (!t) return;
  Zlog::log()->info(QStringLiteral("[REACTION-OVERLAY] me=") +
                    QLatin1String(_message->me ? "true" : "false") + QStringLiteral("  left=") +
                    QString::number(t->left, 'f', 1) + QStringLiteral("  top=") +
                    QString::number(t->top, 'f', 1) + QStringLiteral("  widgetSize=") +
                    QString::number(_column->width()) + QLatin1Char('x') +
                    QString::number(_column->height()));
  // Passed on even when the box stays the same, since a collapsed box doesn't show a change in the
  // expanded height.
  _popup->setExpandedHeight(t->expandedHeight);
  const QRectF next = boxOf(*t);
  if (!_from) {
    _from = next;
    _to = next;
    return;
  }
  if (next == _to) return;
  // Starts from where the popup stands now, so a move interrupted halfway carries on without a
  // jump. Both ends are set before forward(), because a tick calls placementIn(), which would
  // retarget again if it still saw the old _to.
  _from = QRectF(geometry());
  _to = next;
  _move->forward(0.0);
}

QRect ChatColumnOverlayReaction::placementIn(const QWidget*) const {
  // The target follows the column; a change starts the move (the layer asks after a resize).
  const std::optional<Placement> t = target();
  if (!t) return {};
  // The interface's method is const, but asking for the place may have to start a move.
  auto* self = const_cast<ChatColumnOverlayReaction*>(this);
  if (!_from || boxOf(*t) != _to) self->retarget();
  if (!_move->isAnimating()) return _to.toRect();
  // At an animation value of 0.5 the eased share is 1 - 0.5³ = 0.875, so a left edge going from 12
  // to 68 stands at 61.
  const double k = easeOutCubic(_move->value());
  const QRectF& a = *_from;
  return QRectF(a.left() + (_to.left() - a.left()) * k, a.top() + (_to.top() - a.top()) * k,
                a.width() + (_to.width() - a.width()) * k,
                a.height() + (_to.height() - a.height()) * k)
      .toRect();
}

void ChatColumnOverlayReaction::setExpanded(bool expanded) {
  if (_expanded == expanded) return;
  _expanded = expanded;
  retarget();
  if (_column) setGeometry(placementIn(_column));
}

void ChatColumnOverlayReaction::resizeEvent(QResizeEvent*) { _popup->setGeometry(rect()); }

}  // namespace tzm
