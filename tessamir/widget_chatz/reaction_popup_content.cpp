/*
 * Lays out a card of two emoji rows with an optional picker below, and routes each press to
 * `MessageReactionMenu` or to the callbacks it was given. Both rows are one class,
 * `_ReactionActionsRow`, differing only in emoji range, glyph and button action. The card itself
 * does not change its height: `toggleExpanded` creates or drops the picker and reports the new
 * flag, and the owner is expected to resize the card, which brings control back through
 * `resizeEvent` to `layoutParts`. Everything that depends on size is placed there.
 */
#include "tessamir/widget_chatz/reaction_popup_content.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widget_chatz/emoji_picker_body.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

// Ten 30-wide items fill the 304 inside the card: no gap between them.
constexpr int kItemGap = 0;

// The glyph is drawn at 64 and scaled down to the button's icon size, 16.
QIcon tintedGlyph(MaterialGlyph glyph, const QColor& color) {
  return QIcon(KitIcons::tinted(glyph, 64, color));
}

}  // namespace

// The range from `start` up to but not including `end` must lie within `quickEmojis()`. Each
// cell's closure keeps its own copies of the message, channel and `close`, so it does not depend
// on the row's arguments.
_ReactionActionsRow::_ReactionActionsRow(std::shared_ptr<MsgDataUI> message,
                                         std::shared_ptr<ChannelStateUI> channel,
                                         std::function<void()> close, int start, int end,
                                         MaterialGlyph icon, std::function<void()> action,
                                         QWidget* parent)
    : QWidget(parent), _button(new QToolButton(this)) {
  const TzmTheme& theme = KitTheme::current();
  QFont body = theme.font(theme.textTheme.bodyMedium);
  body.setPointSizeF(kEmojiPoints);
  const QFont emojiFont = EmojiText::emojiFont(body);
  QColor splash = theme.color(ColorRole::onSurface);
  splash.setAlphaF(0.12f);
  const QString cellStyle =
      QStringLiteral("QToolButton { border: none; padding: 0; background: transparent;"
                     " border-radius: 15px; } QToolButton:pressed { background: %1; }")
          .arg(cssRgba(splash));
  for (int i = start; i < end; ++i) {
    const QString emoji = MessageReactionMenu::quickEmojis().at(static_cast<size_t>(i));
    auto* cell = new QToolButton(this);
    cell->setFixedSize(kCell, kCell);
    cell->setFont(emojiFont);
    // Shown as its drawn pixmap: the card repaints every cell on each frame of its animations.
    cell->setText(emoji);
    // A tool button shows only its icon by default, so the text set above is not drawn but still
    // tells which emoji the cell stands for.
    cell->setIconSize(QSize(kCell, kCell));
    cell->setIcon(EmojiText::pixmap(emoji, emojiFont, QSize(kCell, kCell),
                                    theme.color(ColorRole::onSurface), devicePixelRatioF()));
    cell->setStyleSheet(cellStyle);
    cell->setCursor(Qt::PointingHandCursor);
    connect(cell, &QToolButton::clicked, this, [message, channel, close, emoji] {
      // The reaction is handed on before the popup closes.
      MessageReactionMenu::_onReactionTapped(message, channel, emoji);
      if (close) close();
    });
    _cells.append(cell);
  }
  _button->setFixedSize(kCell, kCell);
  _button->setIconSize(QSize(kIconSize, kIconSize));
  _button->setCursor(Qt::PointingHandCursor);
  _button->setStyleSheet(
      QStringLiteral("QToolButton { padding: 0; border: 1px solid %1; border-radius: 15px;"
                     " background: transparent; } QToolButton:pressed { background: %2; }")
          .arg(cssRgba(theme.color(ColorRole::outline)), cssRgba(splash)));
  setIcon(icon);
  connect(_button, &QToolButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

// The glyph is also stored as a property because a `QIcon` cannot tell which glyph it was made
// from.
void _ReactionActionsRow::setIcon(MaterialGlyph icon) {
  _button->setIcon(tintedGlyph(icon, KitTheme::color(ColorRole::onSurface)));
  _button->setProperty("glyph", static_cast<int>(icon));
}

// Measuring and placing run through the same loop, so `heightForWidth` and the real layout cannot
// disagree. For ten items, a width of 304 gives one line of 300 starting at 2; a width of 200
// gives lines of six and four, starting at 10 and 40, with a height of 60.
int _ReactionActionsRow::flow(int width, bool apply) const {
  QList<QWidget*> items;
  for (QToolButton* cell : _cells) items.append(cell);
  items.append(_button);
  // Lines of as many items as fit, each centred.
  int y = 0;
  int i = 0;
  const int count = static_cast<int>(items.size());
  while (i < count) {
    // A line takes at least one item, even when the width is below one cell; otherwise the loop
    // would not advance.
    int n = 1;
    while (i + n < count && (n + 1) * kCell + n * kItemGap <= width) ++n;
    const int lineWidth = n * kCell + (n - 1) * kItemGap;
    int x = (width - lineWidth) / 2;
    for (int k = 0; k < n; ++k) {
      if (apply) items[i + k]->move(x, y);
      x += kCell + kItemGap;
    }
    i += n;
    // The gap is added only between lines, not after the last.
    y += kCell + (i < count ? kItemGap : 0);
  }
  return y;
}

int _ReactionActionsRow::heightForWidth(int width) const { return flow(width, false); }

// The hint is for a single unwrapped line: nine emojis and the button ask for 300 x 30.
QSize _ReactionActionsRow::sizeHint() const {
  const int n = static_cast<int>(_cells.size()) + 1;
  return {n * kCell + (n - 1) * kItemGap, kCell};
}

void _ReactionActionsRow::resizeEvent(QResizeEvent*) { flow(width(), true); }

// `message` must not be null: its type is read while the base class is being built. The glyph is
// fixed at that point, whereas the action looks at the type again on each press.
_QuickActionsRow::_QuickActionsRow(const std::shared_ptr<MsgDataUI>& message,
                                   const std::shared_ptr<ChannelStateUI>& channel,
                                   std::function<void()> close, std::function<void()> share,
                                   QWidget* parent)
    : _ReactionActionsRow(
          message, channel, close, 0, 9,
          message->msgData.type == MsgType::attachment ? MaterialGlyph::share
                                                       : MaterialGlyph::contentCopy,
          [message, close, share] {
            if (close) close();
            if (message->msgData.type == MsgType::attachment) {
              if (share) share();
            } else {
              MessageReactionMenu::_onCopyTapped(message);
            }
          },
          parent) {}

// Continues where the quick row stops, so the two rows together show the emojis up to
// `kQuickCount` without overlap.
_SecondaryActionsRow::_SecondaryActionsRow(const std::shared_ptr<MsgDataUI>& message,
                                           const std::shared_ptr<ChannelStateUI>& channel,
                                           std::function<void()> close,
                                           std::function<void()> toggle, QWidget* parent)
    : _ReactionActionsRow(message, channel, std::move(close), 9, MessageReactionMenu::kQuickCount,
                          MaterialGlyph::add, std::move(toggle), parent) {}

// The rows are built from `_message`, `_channel` and `_close`, not from the moved-from parameters,
// so those members must stay declared before `_quick` and `_secondary`. The catalogue's pending
// result is taken here as well, before the card is first expanded.
ReactionPopupContent::ReactionPopupContent(std::shared_ptr<MsgDataUI> message,
                                           std::shared_ptr<ChannelStateUI> channel,
                                           double expandedHeight,
                                           std::function<void(bool)> expandedChanged,
                                           std::function<void()> close,
                                           std::function<void()> share, QWidget* parent)
    : QWidget(parent),
      _message(std::move(message)),
      _channel(std::move(channel)),
      _expandedChanged(std::move(expandedChanged)),
      _close(std::move(close)),
      _expandedHeight(expandedHeight),
      _state{false, MessageReactionMenu::emojiCatalogFuture()},
      _quick(new _QuickActionsRow(_message, _channel, _close, std::move(share), this)),
      _secondary(new _SecondaryActionsRow(_message, _channel, _close,
                                          [p = QPointer(this)] {
                                            // The guarded pointer turns a press into nothing once
                                            // the card is gone.
                                            if (p) p->toggleExpanded();
                                          },
                                          this)) {
  setObjectName(QStringLiteral("reaction-popup"));
  setMaximumWidth(kMaxWidth);
}

void ReactionPopupContent::setExpandedHeight(double height) {
  _expandedHeight = height;
  layoutParts();
}

// The flag, the glyph, the picker and the layout are all up to date before the owner is told, so
// the callback sees a finished state.
void ReactionPopupContent::toggleExpanded() {
  _state.expanded = !_state.expanded;
  _secondary->setIcon(_state.expanded ? MaterialGlyph::expandLess : MaterialGlyph::add);
  if (_state.expanded) {
    // Each expansion builds a new picker, so it gets the recent emojis as they are now.
    _picker = new _EmojiPickerBody(
        _state._emojiCatalogFuture, MessageReactionMenu::recentEmojis(),
        [p = QPointer(this)](const QString& emoji) {
          if (p) p->onEmojiChosen(emoji);
        },
        this);
    // A child added to a parent already on screen stays hidden until it is shown explicitly.
    _picker->show();
  } else if (_picker) {
    // Deletion waits for the event loop, so the picker is hidden at once and the pointer cleared,
    // which makes `layoutParts` skip it.
    _picker->hide();
    _picker->deleteLater();
    _picker = nullptr;
  }
  layoutParts();
  // The callback runs from a local copy, which outlives the card should the call destroy it. The
  // same is done with `close` in `onEmojiChosen`.
  auto changed = _expandedChanged;
  if (changed) changed(_state.expanded);
}

void ReactionPopupContent::onEmojiChosen(const QString& emoji) {
  MessageReactionMenu::_onReactionTapped(_message, _channel, emoji);
  auto close = _close;
  if (close) close();
}

// At a width of 320 the inner width is 304: the quick row sits at y 8, the secondary row at 42,
// and the picker starts at 80. If a row wraps, its greater height pushes down what follows.
void ReactionPopupContent::layoutParts() {
  const int inner = std::max(0, width() - 2 * kPadding);
  int y = kPadding;
  const int quickHeight = _quick->heightForWidth(inner);
  _quick->setGeometry(kPadding, y, inner, quickHeight);
  y += quickHeight + kRowGap;
  const int secondaryHeight = _secondary->heightForWidth(inner);
  _secondary->setGeometry(kPadding, y, inner, secondaryHeight);
  y += secondaryHeight;
  if (_picker) {
    y += kPickerGap;
    // The picker takes what is left; while the card grows it keeps its final size, clipped.
    const int bottom = std::max(height(), static_cast<int>(_expandedHeight)) - kPadding;
    // With an expanded height of 320 the picker ends at 312 and is 232 high, even while the card
    // has only reached 180. A card too short for it gives height 0, not a negative one.
    _picker->setGeometry(kPadding, y, inner, std::max(0, bottom - y));
  }
}

void ReactionPopupContent::resizeEvent(QResizeEvent*) { layoutParts(); }

void ReactionPopupContent::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half the pen's width so that the outline is not cut off at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, kRadius, kRadius);
  p.fillPath(path, KitTheme::color(ColorRole::surface));
  // The raised card's edge; its shadow is the column's barrier below it.
  p.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
  p.drawPath(path);
}

}  // namespace tzm
