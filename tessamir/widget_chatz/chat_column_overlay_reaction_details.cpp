/*
 * Lays out a title row and, below it, either one line for the empty case or a scrolling list of
 * names, inside margins that leave room for a shadow the widget paints itself. Text fonts and
 * colours are taken from the theme in the constructor, the card's surface colour at each paint.
 * Showing the widget runs fitWindow(), which turns the window's size into maximum sizes;
 * sizeHint() then relies on the list's maximum to ask for the height the names really need.
 */
#include "tessamir/widget_chatz/chat_column_overlay_reaction_details.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kPad = 20;
constexpr int kShadow = ChatColumnOverlayReactionDetails::kShadowRoom;
}  // namespace

ChatColumnOverlayReactionDetails::ChatColumnOverlayReactionDetails(QString emoji, QStringList names,
                                                                   std::function<void()> onClose,
                                                                   QWidget* parent)
    : QWidget(parent), _title(new QLabel(this)), _close(new QToolButton(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  auto* column = new QVBoxLayout(this);
  // 20 of padding inside the card plus 8 of shadow room outside it: the contents start 28 from the
  // widget's edge.
  column->setContentsMargins(kPad + kShadow, kPad + kShadow, kPad + kShadow, kPad + kShadow);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  TextStyle titleStyle = theme.textTheme.titleLarge;
  titleStyle.fontWeight = 700;
  const QFont titleFont = theme.font(titleStyle);
  _title->setFont(titleFont);
  _title->setTextFormat(Qt::RichText);
  _title->setText(EmojiText::toRichText(emoji + QStringLiteral(" Reactions"), titleFont));
  _title->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }").arg(cssRgba(theme.color(ColorRole::onSurface))));
  // The stretch gives the title the spare width, which keeps the close button at the right edge.
  header->addWidget(_title, 1);
  _close->setAutoRaise(true);
  _close->setIcon(KitIcons::onSurface(KitIcons::close()));
  _close->setIconSize(QSize(24, 24));
  _close->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border: none; }"));
  // The callback is moved into the connection; an empty one leaves the button without effect.
  connect(_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  header->addWidget(_close, 0, Qt::AlignTop);
  column->addLayout(header);

  const QFont body = theme.font(theme.textTheme.bodyMedium);
  if (names.isEmpty()) {
    _empty = new QLabel(QStringLiteral("No reactions yet"), this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setFont(body);
    _empty->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                              .arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
    column->addWidget(_empty);
    // _area stays null from here on, which is why sizeHint() and fitWindow() test it.
    return;
  }
  _area = new QScrollArea(this);
  _area->setFrameShape(QFrame::NoFrame);
  _area->setWidgetResizable(true);
  _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The second selector reaches the list through the viewport, so the painted card shows behind
  // the names.
  _area->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: "
                     "transparent; }"));
  // Made without a parent; setWidget() below hands it to the scroll area, which then owns it and
  // its labels.
  auto* list = new QWidget();
  auto* lines = new QVBoxLayout(list);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(8);
  for (const QString& name : names) {
    auto* label = new QLabel(list);
    label->setFont(body);
    label->setTextFormat(Qt::RichText);
    label->setText(EmojiText::toRichText(name, body));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(cssRgba(theme.color(ColorRole::onSurface))));
    lines->addWidget(label);
    _nameViews.append(label);
  }
  // Takes up spare height so that a few names stay together at the top.
  lines->addStretch(1);
  _area->setWidget(list);
  column->addWidget(_area);
}

int ChatColumnOverlayReactionDetails::maxWidthFor(int windowWidth) {
  // A window 401 wide gives 360.9, cut to 360; one 500 wide gives 450, held to 400.
  return std::min(kMaxWidth, static_cast<int>(std::floor(windowWidth * kWidthShare)));
}

// A scroll area's own hint is capped by Qt and doesn't follow a long list, so its share is swapped
// for the list's height. With a layout hint of 300, of which the area is 200, names 500 high and a
// limit of 400, the result is 300 - 200 + 400 = 500.
QSize ChatColumnOverlayReactionDetails::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  if (_area && _area->widget()) {
    // The names as high as they are, up to the area's limit.
    hint.setHeight(hint.height() - _area->sizeHint().height() +
                   std::min(_area->widget()->sizeHint().height(), _area->maximumHeight()));
  }
  return hint;
}

void ChatColumnOverlayReactionDetails::fitWindow() {
  const std::optional<MediaQueryData> media = MediaQuery::of(this);
  // Without window data the earlier limits stay as they are.
  if (!media) return;
  // The card's limits, its shadow's room outside them.
  setMaximumWidth(maxWidthFor(media->size.width()) + 2 * kShadow);
  if (_area) {
    // Limits the list alone; the title row and margins come on top. A window 1000 high allows 850.
    _area->setMaximumHeight(static_cast<int>(std::floor(media->size.height() * kHeightShare)));
  }
}

void ChatColumnOverlayReactionDetails::showEvent(QShowEvent* event) {
  // Run on every show, so a window resized while the card was hidden is taken into account.
  fitWindow();
  QWidget::showEvent(event);
}

void ChatColumnOverlayReactionDetails::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
  p.setPen(Qt::NoPen);
  for (int i = 3; i >= 1; --i) {  // a soft shadow in three steps
    p.setBrush(QColor(0, 0, 0, 12));
    // The widest step goes first and reaches 3 sideways and 5 below the card, within the 8 of
    // room. The steps overlap, so the shade is darkest next to the card.
    p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 20 + i, 20 + i);
  }
  p.setBrush(KitTheme::color(ColorRole::surface));
  p.drawRoundedRect(card, 20, 20);
}

}  // namespace tzm
