/*
 * Paints an invite code, a copy button and three facts in a single widget without child widgets.
 * geometryFor works out every text rectangle for a width and caches the result; size queries and
 * painting both read it, so the measured and the drawn layout agree. The button is just a
 * rectangle from copyButtonRect, which the mouse, tooltip and paint code share. The caches rest on
 * the code, facts and fonts staying as the constructor set them.
 */
#include "tessamir/channelz/invite_card_w.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr QMargins kPadding(10, 8, 6, 8);
constexpr int kRadius = 8;
constexpr int kRowGap = 6;
constexpr int kLineGap = 2;
constexpr int kFactGap = 8;
constexpr int kWrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
constexpr QSize kButton(32, 32);
constexpr int kButtonIcon = 20;

}  // namespace

// Resolved from the theme once per card, so measuring and painting use the same fonts without
// building them on each call.
struct InviteCardW::Fonts {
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

InviteCardW::InviteCardW(QString code, std::array<Fact, 3> facts, const QIcon& copyIcon,
                         std::function<void()> copy, QWidget* parent)
    : QWidget(parent),
      _code(std::move(code)),
      _facts(std::move(facts)),
      _copyIcon(copyIcon),
      _copy(std::move(copy)),
      _fonts(std::make_shared<const Fonts>()) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout wouldn't ask heightForWidth, and wrapped values would get no extra
  // height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Tab reaches the card but a click doesn't focus it, so the focus circle doesn't linger after a
  // mouse press.
  setFocusPolicy(Qt::TabFocus);
  // Delivers move events with no button held, which the hover state needs.
  setMouseTracking(true);
}

// Anchored to the right edge: in a card 360 wide the button starts at x = 360 - 6 - 32 = 322 and y
// = 8.
QRect InviteCardW::copyButtonRect() const {
  return {QPoint(width() - kPadding.right() - kButton.width(), kPadding.top()), kButton};
}

const InviteCardW::Geometry& InviteCardW::geometryFor(int width) const {
  // Noted before the cache lookup, so sizeHint follows the latest width even on a hit.
  _laidOutWidth = width;
  if (auto found = _geometries.constFind(width); found != _geometries.cend()) return *found;
  const Fonts& fonts = *_fonts;
  auto* self = const_cast<InviteCardW*>(this);
  const QFontMetrics small(fonts.small, self);
  const QFontMetrics mono(fonts.code, self);
  const QFontMetrics value(fonts.value, self);
  const QSize button = kButton;
  // The lower bound of 1 keeps widths positive in a very narrow card. At 360 the inner width is
  // 344, leaving 344 - 6 - 32 = 306 for the code.
  const int inner = std::max(1, width - kPadding.left() - kPadding.right());
  Geometry g;
  int y = kPadding.top();
  // The code beside the copy button.
  const int codeWidth = std::max(1, inner - kRowGap - button.width());
  g.codeLabel = QRect(kPadding.left(), y, codeWidth, small.height());
  // Short texts fit one line; only longer ones need the costlier wrapped measure.
  if (_advances[0] < 0) {
    _advances[0] = mono.horizontalAdvance(_code);
    for (int i = 0; i < 3; ++i) _advances[i + 1] = value.horizontalAdvance(_facts[i].value);
  }
  // The box is given a huge height so that the width alone decides how the text wraps.
  auto textHeight = [](const QFontMetrics& metrics, int advance, int width, const QString& text) {
    if (advance <= width) return metrics.height();
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), kWrap, text).height();
  };
  // At most two lines are reserved; paintEvent clips whatever a longer code would draw beyond
  // them.
  const int codeHeight =
      std::min(textHeight(mono, _advances[0], codeWidth, _code), mono.lineSpacing() * 2);
  g.code = QRect(kPadding.left(), g.codeLabel.bottom() + 1 + kLineGap, codeWidth, codeHeight);
  // The row is as high as the taller of text and button. With a label 15 high and a code 17 high,
  // the text takes 15 + 2 + 17 = 34, more than the button's 32, so the facts start at 8 + 34 + 6 =
  // 48.
  y += std::max(g.code.bottom() + 1 - y, button.height()) + kRowGap;
  // The facts in three equal columns.
  const int column = std::max(1, (inner - 2 * kFactGap) / 3);
  // The tallest value is found first, so all three columns can share its height.
  int valuesHeight = 0;
  for (int i = 0; i < 3; ++i) {
    valuesHeight =
        std::max(valuesHeight, textHeight(value, _advances[i + 1], column, _facts[i].value));
  }
  for (int i = 0; i < 3; ++i) {
    // At width 360 a column is (344 - 16) / 3 = 109 wide, so the columns start at 10, 127 and 244.
    const int x = kPadding.left() + i * (column + kFactGap);
    g.factLabels[i] = QRect(x, y, column, small.height());
    g.factValues[i] = QRect(x, y + small.height() + kLineGap, column, valuesHeight);
  }
  g.height = y + small.height() + kLineGap + valuesHeight + kPadding.bottom();
  // The reference points into the cache; callers finish with it before asking for another width.
  return *_geometries.insert(width, g);
}

int InviteCardW::heightForWidth(int width) const {
  return geometryFor(width).height;
}

QSize InviteCardW::sizeHint() const {
  // Until some width has been laid out, 360 serves as the starting guess.
  const int width = _laidOutWidth > 0 ? _laidOutWidth : 360;
  return {width, heightForWidth(width)};
}

QSize InviteCardW::minimumSizeHint() const {
  // Room for the button and side padding, 10 + 6 + 32 = 48; the height is left to heightForWidth.
  return {kPadding.left() + kPadding.right() + kButton.width(), 0};
}

bool InviteCardW::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (copyButtonRect().contains(help->pos())) {
      QToolTip::showText(help->globalPos(), QStringLiteral("Copy to clipboard"), this,
                         copyButtonRect());
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void InviteCardW::setHovered(bool hovered) {
  // Moves arrive constantly, so an unchanged state returns before touching the cursor or
  // repainting.
  if (_hovered == hovered) return;
  _hovered = hovered;
  if (hovered) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  update(copyButtonRect());
}

void InviteCardW::mouseMoveEvent(QMouseEvent* event) {
  setHovered(copyButtonRect().contains(event->position().toPoint()));
  QWidget::mouseMoveEvent(event);
}

void InviteCardW::leaveEvent(QEvent* event) {
  // No further move event comes once the pointer has left the card, so the hover must be cleared
  // here.
  setHovered(false);
  QWidget::leaveEvent(event);
}

void InviteCardW::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && copyButtonRect().contains(event->position().toPoint())) {
    _pressed = true;
    update(copyButtonRect());
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void InviteCardW::mouseReleaseEvent(QMouseEvent* event) {
  // The exchange reads and clears the press in one step. It is skipped for other buttons, so
  // releasing the right button doesn't cancel a left press in progress.
  if (event->button() != Qt::LeftButton || !std::exchange(_pressed, false)) {
    return QWidget::mouseReleaseEvent(event);
  }
  update(copyButtonRect());
  // A press that slides off the button before its release does nothing, as on a real button.
  if (copyButtonRect().contains(event->position().toPoint()) && _copy) _copy();
}

void InviteCardW::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The copy button is the card's one action, so these keys trigger it wherever the pointer is.
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (_copy) _copy();
    return;
  }
  QWidget::keyPressEvent(event);
}

void InviteCardW::focusInEvent(QFocusEvent* event) {
  // Focus is shown by the same circle as hover, so the button area alone needs repainting.
  update(copyButtonRect());
  QWidget::focusInEvent(event);
}

void InviteCardW::focusOutEvent(QFocusEvent* event) {
  update(copyButtonRect());
  QWidget::focusOutEvent(event);
}

void InviteCardW::paintEvent(QPaintEvent*) {
  const TzmTheme& theme = KitTheme::current();
  const Geometry& g = geometryFor(width());
  const Fonts& fonts = *_fonts;
  const QColor muted = theme.color(ColorRole::onSurfaceVariant);
  const QColor ink = theme.color(ColorRole::onSurface);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.color(ColorRole::surfaceContainerHighest));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  const QRect button = copyButtonRect();
  if (_pressed || _hovered || hasFocus()) {
    // The state layer of an icon button: the ink, faint.
    QColor layer = ink;
    // A press takes precedence over hover and focus when more than one applies.
    layer.setAlphaF(_pressed ? 0.12f : 0.08f);
    painter.setBrush(layer);
    painter.drawEllipse(button);
  }
  // The centre of an even-sized rectangle rounds down, and the -1 makes up for it: for a button at
  // x = 322 the centre is 337 and the icon starts at 328, with 6 pixels on either side.
  const QRect icon(button.center() - QPoint(kButtonIcon / 2 - 1, kButtonIcon / 2 - 1),
                   QSize(kButtonIcon, kButtonIcon));
  _copyIcon.paint(&painter, icon);
  painter.setFont(fonts.small);
  painter.setPen(muted);
  painter.drawText(g.codeLabel, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Invite Code"));
  for (int i = 0; i < 3; ++i) {
    painter.drawText(g.factLabels[i], Qt::AlignLeft | Qt::AlignVCenter, _facts[i].label);
  }
  painter.setPen(ink);
  // Save and restore limit the clip to the code, so the facts below are still drawn.
  painter.save();
  painter.setClipRect(g.code);
  painter.setFont(fonts.code);
  painter.drawText(g.code, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _code);
  painter.restore();
  painter.setFont(fonts.value);
  for (int i = 0; i < 3; ++i) {
    painter.drawText(g.factValues[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     _facts[i].value);
  }
}

}  // namespace tzm
