/*
 * Paints a column of invite cards in one widget, with no child widget per card. `layOut` turns a
 * width into the top of each card and the rectangles inside it, and keeps the result per width;
 * painting, hit testing, tooltips and size requests call it first and then read `_layout`. The
 * rectangles in a `CardGeometry` count from the card's own corner, and `cardRect` gives the card's
 * place in the widget, so code that mixes the two has to translate.
 */
#include "tessamir/channelz/invite_list_w.h"

#include <QHash>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr QMargins kListMargins(8, 0, 8, 8);
constexpr int kCardGap = 8;
constexpr QMargins kPadding(10, 8, 6, 8);
constexpr int kRadius = 8;
constexpr int kRowGap = 6;
constexpr int kLineGap = 2;
constexpr int kFactGap = 8;
constexpr int kWrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
constexpr QSize kButton(32, 32);
constexpr int kButtonIcon = 20;
constexpr int kCodeLines = 2;

}  // namespace

// Built once per list and used for both measuring and painting, so the text drawn takes the room
// that was reckoned for it.
struct InviteListW::Fonts {
  QFont small;
  QFont code;
  QFont value;

  Fonts() {
    const TzmTheme& theme = KitTheme::current();
    const TextStyle smallStyle = KitLabels::sized(theme.textTheme.bodyMedium, 12);
    small = theme.font(smallStyle);
    code = theme.font(theme.textTheme.bodyMedium);
    code.setFamilies({QStringLiteral("monospace")});
    value = theme.font(KitLabels::bold(smallStyle, 600));
  }
};

InviteListW::InviteListW(QList<Invite> invites, const QIcon& copyIcon,
                         std::function<void(const QString&)> copy, QWidget* parent)
    : PaintedItemsW(parent),
      _invites(std::move(invites)),
      _copyIcon(copyIcon),
      _copy(std::move(copy)),
      _fonts(std::make_shared<const Fonts>()) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout wouldn't call `heightForWidth`, and the list wouldn't grow when
  // narrow columns wrap their texts.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // An empty list has no button to reach, so Tab passes over it.
  setFocusPolicy(_invites.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
}

// Const because size requests need it; what it fills is cache. Afterwards `_layout` points to the
// layout for `width`, until a call with another width moves it.
void InviteListW::layOut(int width) const {
  if (width == _laidOutWidth) return;
  _laidOutWidth = width;
  if (auto found = _layouts.constFind(width); found != _layouts.cend()) {
    _layout = &*found;
    return;
  }
  const Fonts& fonts = *_fonts;
  auto* self = const_cast<InviteListW*>(this);
  // One-line widths don't depend on the list's width, so they are measured on the first layout and
  // serve all later ones.
  if (_advances.empty()) {
    const QFontMetrics mono(fonts.code, self);
    const QFontMetrics value(fonts.value, self);
    // The facts repeat from card to card (share types, durations): each text is measured once.
    QHash<QString, int> valueAdvances;
    auto valueAdvance = [&](const QString& text) {
      auto found = valueAdvances.constFind(text);
      if (found == valueAdvances.cend()) {
        found = valueAdvances.insert(text, value.horizontalAdvance(text));
      }
      return *found;
    };
    _advances.reserve(_invites.size());
    for (const Invite& invite : _invites) {
      // The order matters: the code comes first, so fact `i` is at `i + 1` in `cardGeometry`.
      _advances.push_back({mono.horizontalAdvance(invite.code), valueAdvance(invite.facts[0].value),
                           valueAdvance(invite.facts[1].value),
                           valueAdvance(invite.facts[2].value)});
    }
  }
  // Layouts ask a few widths in turn (with and without a scroll bar): each is laid out once.
  if (_layouts.size() >= 4) _layouts.clear();
  Layout layout;
  // One entry more than there are cards: the last is the bottom edge of the last card. Cards 90
  // and 110 high give 0, 98 and 208; an empty list gives just 0.
  layout.tops.reserve(_invites.size() + 1);
  layout.cards.reserve(_invites.size());
  int y = kListMargins.top();
  for (int i = 0; i < _invites.size(); ++i) {
    if (i > 0) y += kCardGap;
    layout.tops.push_back(y);
    layout.cards.push_back(cardGeometry(i, width - kListMargins.left() - kListMargins.right()));
    y += layout.cards.back().height;
  }
  layout.tops.push_back(y);
  // Points into the hash, where clearing or inserting can invalidate older pointers, so it is set
  // from the entry just inserted.
  _layout = &*_layouts.insert(width, std::move(layout));
}

// Needs `_advances` filled. At a list width of 360 the card is 344 wide, its inner width 328, the
// code gets 290 beside the button, and each fact column 104.
InviteListW::CardGeometry InviteListW::cardGeometry(int index, int width) const {
  const Fonts& fonts = *_fonts;
  auto* self = const_cast<InviteListW*>(this);
  const QFontMetrics small(fonts.small, self);
  const QFontMetrics mono(fonts.code, self);
  const QFontMetrics value(fonts.value, self);
  const Invite& invite = _invites.at(index);
  const std::array<int, 4>& advances = _advances[index];
  // Kept at 1 or more, as are the widths below, so a very narrow list never measures text against
  // a zero or negative width.
  const int inner = std::max(1, width - kPadding.left() - kPadding.right());
  auto textHeight = [](const QFontMetrics& metrics, int advance, int width, const QString& text) {
    // A text that fits on one line skips the costlier wrapped measurement, whose huge height only
    // keeps the rectangle from limiting the result.
    if (advance <= width) return metrics.height();
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), kWrap, text).height();
  };
  CardGeometry g;
  int y = kPadding.top();
  // The code, under its label, beside the copy button.
  const int codeWidth = std::max(1, inner - kRowGap - kButton.width());
  g.codeLines =
      advances[0] <= codeWidth
          ? QStringList{invite.code}
          : ElidedLabel::elidedLines(invite.code, fonts.code, codeWidth, kCodeLines, &g.codeElided);
  const int codeHeight = mono.lineSpacing() * static_cast<int>(g.codeLines.size());
  g.code = QRect(kPadding.left(), y + small.height() + kLineGap, codeWidth, codeHeight);
  // `bottom()` is the last pixel inside the rectangle, hence the + 1. The row is as high as the
  // taller of text and button: a 15-pixel label, the gap of 2 and a 17-pixel code line make 34,
  // more than the button's 32, so the facts start at 8 + 34 + 6 = 48.
  y += std::max(g.code.bottom() + 1 - y, kButton.height()) + kRowGap;
  // The facts in three equal columns.
  const int column = std::max(1, (inner - 2 * kFactGap) / 3);
  // The tallest value sets the height for all three, so the columns end level.
  int valuesHeight = 0;
  for (int i = 0; i < 3; ++i) {
    valuesHeight =
        std::max(valuesHeight, textHeight(value, advances[i + 1], column, invite.facts[i].value));
  }
  for (int i = 0; i < 3; ++i) {
    const int x = kPadding.left() + i * (column + kFactGap);
    g.factLabels[i] = QRect(x, y, column, small.height());
    g.factValues[i] = QRect(x, y + small.height() + kLineGap, column, valuesHeight);
  }
  g.height = y + small.height() + kLineGap + valuesHeight + kPadding.bottom();
  return g;
}

QRect InviteListW::cardRect(int index) const {
  layOut(width());
  // An index out of range gives a null rectangle, which `copyButtonRect` passes on.
  if (index < 0 || index >= _invites.size()) return {};
  return {kListMargins.left(), _layout->tops[index],
          width() - kListMargins.left() - kListMargins.right(), _layout->cards[index].height};
}

QRect InviteListW::copyButtonRect(int index) const {
  const QRect card = cardRect(index);
  if (card.isNull()) return {};
  // `right()` is one short of the card's edge, hence the + 1. At a list width of 360 the button
  // starts at 352 - 6 - 32 = 314, just past the code's end at 308 and the gap of 6.
  return {
      QPoint(card.right() + 1 - kPadding.right() - kButton.width(), card.top() + kPadding.top()),
      kButton};
}

int InviteListW::heightForWidth(int width) const {
  layOut(width);
  // The last top is the bottom of the last card: 208 gives a height of 216. An empty list takes no
  // height at all.
  return _layout->tops.back() + (_invites.isEmpty() ? 0 : kListMargins.bottom());
}

QSize InviteListW::sizeHint() const {
  // The width laid out last, so a hint asks no new layout of every card.
  const int width = _laidOutWidth > 0 ? _laidOutWidth : 360;
  return {width, heightForWidth(width)};
}

QSize InviteListW::minimumSizeHint() const {
  return {kListMargins.left() + kListMargins.right() + kPadding.left() + kPadding.right() +
              kButton.width(),
          0};
}

int InviteListW::itemAt(QPoint pos) const {
  layOut(width());
  // The card at or below `pos`, by its top.
  const auto after = std::upper_bound(_layout->tops.begin(), _layout->tops.end() - 1, pos.y());
  if (after == _layout->tops.begin()) return -1;
  // The search leaves out the closing entry and finds the first card starting below `pos`, so the
  // one before it is meant. With tops 0 and 98, y = 100 gives card 1, while y = 94 gives card 0,
  // whose button then fails the test below.
  const int index = static_cast<int>(after - _layout->tops.begin()) - 1;
  return copyButtonRect(index).contains(pos) ? index : -1;
}

void InviteListW::activateItem(int index) {
  // Passes on the full code, not the lines shortened for display.
  if (_copy && index >= 0 && index < _invites.size()) _copy(_invites.at(index).code);
}

bool InviteListW::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return PaintedItemsW::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  layOut(width());
  for (int i = 0; i < _invites.size(); ++i) {
    // The code's rectangle counts from its card, while the help position counts from the widget.
    const QRect code = _layout->cards[i].code.translated(cardRect(i).topLeft());
    if (_layout->cards[i].codeElided && code.contains(help->pos())) {
      // The rectangle passed last makes the tooltip vanish once the pointer leaves the code.
      QToolTip::showText(help->globalPos(), _invites.at(i).code, this, code);
      return true;
    }
  }
  return PaintedItemsW::event(event);
}

void InviteListW::paintEvent(QPaintEvent* event) {
  layOut(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  // The first card reaching into the dirty area; cards are in top order.
  auto first = std::upper_bound(_layout->tops.begin(), _layout->tops.end() - 1, dirty.top());
  // The card that starts above the dirty area may still reach into it.
  if (first != _layout->tops.begin()) --first;
  // Stops before the closing entry, which is no card; an empty list therefore paints nothing.
  for (auto it = first; it + 1 < _layout->tops.end(); ++it) {
    if (*it > dirty.bottom()) break;
    paintCard(painter, static_cast<int>(it - _layout->tops.begin()));
  }
}

void InviteListW::paintCard(QPainter& painter, int index) const {
  const TzmTheme& theme = KitTheme::current();
  const Fonts& fonts = *_fonts;
  const Invite& invite = _invites.at(index);
  const CardGeometry& g = _layout->cards[index];
  const QRect card = cardRect(index);
  const QColor muted = theme.color(ColorRole::onSurfaceVariant);
  const QColor ink = theme.color(ColorRole::onSurface);
  painter.save();
  painter.translate(card.topLeft());
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.color(ColorRole::surfaceContainerHighest));
  painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(card.size())), kRadius, kRadius);
  // Moved back into the card's coordinates, as the painter is already translated to its corner.
  const QRect button = copyButtonRect(index).translated(-card.topLeft());
  paintIconButtonLayer(painter, button, index, ink);
  // For an even size `center()` lies half a pixel to the left and above, which the - 1 makes up
  // for: in a 32-pixel button it is at 15, and 15 - 9 = 6 leaves 6 pixels on each side of the
  // 20-pixel icon.
  const QRect icon(button.center() - QPoint(kButtonIcon / 2 - 1, kButtonIcon / 2 - 1),
                   QSize(kButtonIcon, kButtonIcon));
  _copyIcon.paint(&painter, icon);
  painter.setFont(fonts.small);
  painter.setPen(muted);
  // The label's rectangle isn't stored: it is the space between the top padding and the gap above
  // the code.
  const QRect codeLabel(g.code.left(), kPadding.top(), g.code.width(),
                        g.code.top() - kLineGap - kPadding.top());
  painter.drawText(codeLabel, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Invite Code"));
  for (int i = 0; i < 3; ++i) {
    painter.drawText(g.factLabels[i], Qt::AlignLeft | Qt::AlignVCenter, invite.facts[i].label);
  }
  painter.setPen(ink);
  painter.save();
  painter.setFont(fonts.code);
  const int lineSpacing = QFontMetrics(fonts.code, this).lineSpacing();
  for (int i = 0; i < g.codeLines.size(); ++i) {
    // Steps by the line spacing that `cardGeometry` used for the code's height, so the last line
    // ends within its rectangle.
    painter.drawText(g.code.adjusted(0, i * lineSpacing, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     g.codeLines[i]);
  }
  painter.restore();
  painter.setFont(fonts.value);
  for (int i = 0; i < 3; ++i) {
    // Wraps as in the measurement, and aligns to the top so that a short value starts level with a
    // taller neighbour.
    painter.drawText(g.factValues[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     invite.facts[i].value);
  }
  painter.restore();
}

}  // namespace tzm
