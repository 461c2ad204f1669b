/*
 * Turns a message's reactions into a row of outlined chips, and a chip's tap into a list of names.
 * The row is built once, in the constructor, from the reactions record the widget keeps; nothing
 * here rebuilds it. The names are worked out only at the tap: the chip's closure calls
 * `_showReactionDetails`, which asks `_getUsersForEmoji` and passes the result on. Member aliases
 * are therefore read from the shared channel as it stands at that moment.
 */
#include "tessamir/widget_chatz/reaction_badges_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {

// One emoji and its count in a rounded outline; a tap runs `onTap`.
class ReactionChip : public QWidget {
 public:
  ReactionChip(const QString& emoji, qsizetype count, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), _onTap(std::move(onTap)) {
    const TzmTheme& theme = KitTheme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    auto* e = new QLabel(emoji, this);
    e->setTextFormat(Qt::PlainText);
    // The theme's body font is only the starting point: the pixel size set afterwards decides how
    // large the emoji is.
    QFont emojiFont = EmojiText::emojiFont(theme.font(theme.textTheme.bodyMedium));
    emojiFont.setPixelSize(16);
    e->setFont(emojiFont);
    auto* n = new QLabel(QString::number(count), this);
    n->setTextFormat(Qt::PlainText);
    // A copy of the theme's style, so the size 12 stays with this label.
    TextStyle small = theme.textTheme.bodyMedium;
    small.fontSize = 12;
    n->setFont(theme.font(small));
    n->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                         .arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
    row->addWidget(e);
    row->addWidget(n);
    setCursor(Qt::PointingHandCursor);
    // `ReactionChip` is local to this file, so outside code can tell the chips apart only through
    // this property.
    setProperty("emoji", emoji);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(KitTheme::color(ColorRole::outlineVariant), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole stroke inside
    // the widget: at 40 wide the path runs from 0.5 to 39.5 and the stroke from 0 to 40.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
  // Accepting the press keeps it from going on to the parent and makes the chip receive the
  // release that follows.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    // A release outside the chip does nothing, so sliding off cancels the tap.
    if (rect().contains(e->position().toPoint()) && _onTap) _onTap();
  }

 private:
  std::function<void()> _onTap;
};

}  // namespace

ReactionBadgesWidget::ReactionBadgesWidget(MsgDataReactions reactions,
                                           std::shared_ptr<ChannelStateUI> channel,
                                           ShowDetails showDetails, QWidget* parent)
    : QWidget(parent),
      _reactions(std::move(reactions)),
      _channel(std::move(channel)),
      _showDetails(std::move(showDetails)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 0, 20, 0);
  row->setSpacing(0);
  // Without reactions the widget takes no height and `chips()` stays empty.
  if (_reactions.userReactions.isEmpty()) {
    setFixedHeight(0);
    return;
  }
  for (const QString& emoji : _reactions.getEmojis()) {
    // The closure holds a plain `this` because the chip is a child of this widget and goes with
    // it; `emoji` is copied since the loop's reference ends with the loop.
    auto* chip = new ReactionChip(
        emoji, _reactions.countForEmoji(emoji),
        [this, emoji] { _showReactionDetails(this, emoji); }, this);
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(chip);
    row->addSpacing(8);
    _chips.append(chip);
  }
  // The stretch takes the spare width, so the chips stay together at the leading edge.
  row->addStretch(1);
}

QStringList ReactionBadgesWidget::_getUsersForEmoji(const QString& emoji) const {
  QStringList names;
  // Null means nobody chose this emoji, and the list of names is then empty.
  const QStringList* uuids = _reactions.userReactions.find(emoji);
  if (!uuids) return names;
  for (const QString& uuid : *uuids) {
    const std::shared_ptr<SomebodyStateUI> member =
        _channel ? _channel->othersMap.value(uuid) : nullptr;
    if (member) {
      // An alias counts as soon as it is set, even when its text is empty.
      names.append(member->alias2  ? *member->alias2
                   : member->alias ? *member->alias
                                   : member->uuid);
    } else if (_channel && _channel->me && uuid == _channel->me->uuid) {
      names.append(QStringLiteral("Me"));
    } else {
      names.append(uuid);
    }
  }
  return names;
}

void ReactionBadgesWidget::_showReactionDetails(QWidget* context, const QString& emoji) {
  const QStringList names = _getUsersForEmoji(emoji);
  if (_showDetails) {
    _showDetails(emoji, names);
    return;
  }
  // `context` matters only on this path; with a callback no dialog is made.
  pushModalFor(context, new ReactionNamesDialog(emoji, names), {.kind = RouteKind::dialog});
}

ReactionNamesDialog::ReactionNamesDialog(const QString& emoji, const QStringList& names,
                                         QWidget* parent)
    : QWidget(parent), _title(new QLabel(this)), _names(new QLabel(this)) {
  // Leaves the corners outside the rounded background of `paintEvent` see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  TextStyle titleStyle = theme.textTheme.headlineMedium;
  titleStyle.fontSize = 24;
  const QFont titleFont = theme.font(titleStyle);
  _title->setFont(titleFont);
  _title->setTextFormat(Qt::RichText);
  _title->setText(EmojiText::toRichText(emoji + QStringLiteral(" Reactions"), titleFont));
  _title->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }").arg(cssRgba(theme.color(ColorRole::onSurface))));
  const QFont body = theme.font(theme.textTheme.bodyMedium);
  _names->setFont(body);
  _names->setTextFormat(Qt::RichText);
  _names->setWordWrap(true);
  _names->setText(EmojiText::toRichText(names.join(QLatin1Char('\n')), body));
  _names->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                            .arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
  layout->addWidget(_title);
  layout->addWidget(_names);
  setMinimumWidth(280);
  setMaximumWidth(560);
}

// With no pen there is no stroke to keep inside, so the full rectangle is used without an inset.
void ReactionNamesDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.drawRoundedRect(QRectF(rect()), 28, 28);
}

}  // namespace tzm
