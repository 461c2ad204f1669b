/*
 * Draws the centred notice rows and the large emoji row of a chat. A notice class builds its
 * sentence and hands it to showText() in the base class, whose constructor has made the label and
 * the layout by then. showText() passes the sentence through EmojiText as rich text, while the
 * large emoji skips that path and sets a plain-text label itself.
 */
#include "tessamir/widget_chatz/chat_notices.h"

#include <QHBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widget_chatz/chat_colors.h"
#include "tessamir/widgetz/cached_rich_label.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

QFont boldBody() {
  const TzmTheme& theme = KitTheme::current();
  TextStyle style = theme.textTheme.bodyMedium;
  style.fontWeight = 700;
  return theme.font(style);
}

}  // namespace

ChatNoticeW::ChatNoticeW(QWidget* parent) : QWidget(parent), _label(new CachedRichLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 4, 20, 4);
  // The label spans the row and centres its lines, so a long notice wraps instead of being cut.
  layout->addWidget(_label);
  _label->setTextFormat(Qt::RichText);
  _label->setTextInteractionFlags(Qt::NoTextInteraction);
  _label->setWordWrap(true);
  _label->setAlignment(Qt::AlignCenter);
}

void ChatNoticeW::showText(const QString& text, const QFont& font, const QColor& color) {
  _label->setFont(font);
  _label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(color)));
  // The label reads its text as rich text, so `text` has to pass through toRichText(), which
  // escapes markup: a name such as "<b>x</b>" shows as typed.
  _label->setText(EmojiText::toRichText(text, font));
}

AliasChangedWidget::AliasChangedWidget(std::shared_ptr<MsgDataUI> message, QWidget* parent)
    : ChatNoticeW(parent) {
  showText(textFor(*message), boldBody(), chatcolors::grey());
}

QString AliasChangedWidget::textFor(const MsgDataUI& message) {
  const MsgData& m = message.msgData;
  // `content2` holds the old name: with "Ana" there and "Ann" in `content` the notice reads "Ana
  // ->  Ann". Without it `content` is the name of someone joining.
  if (!m.content2) return m.content + QStringLiteral(" joined the chat space");
  return *m.content2 + QStringLiteral("  ->  ") + m.content;
}

ChatLeaveChannelW::ChatLeaveChannelW(std::shared_ptr<MsgDataUI> message, QWidget* parent)
    : ChatNoticeW(parent) {
  showText(message->alias() + QStringLiteral(" left the chat space"), boldBody(),
           chatcolors::grey());
}

ChatDeletedChannelW::ChatDeletedChannelW(QWidget* parent) : ChatNoticeW(parent) {
  // The cast relies on the QHBoxLayout set by the base constructor; these margins replace the ones
  // given there.
  static_cast<QHBoxLayout*>(layout())->setContentsMargins(20, 60, 20, 4);
  QFont font = boldBody();
  font.setPointSizeF(12);
  showText(QString::fromUtf8(kText), font, chatcolors::redAccent());
}

EmojiLargeWidget::EmojiLargeWidget(std::shared_ptr<MsgDataUI> message, QWidget* parent)
    : QWidget(parent), _label(new CachedRichLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kSpace, 0, kSpace, 0);
  layout->addWidget(_label);
  const TzmTheme& theme = KitTheme::current();
  QFont font = EmojiText::emojiFont(theme.font(theme.textTheme.bodyMedium));
  font.setPixelSize(static_cast<int>(kFontPx));
  _label->setFont(font);
  // Plain text keeps markup in a message's content from being interpreted.
  _label->setTextFormat(Qt::PlainText);
  _label->setText(message->msgData.content);
  _label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }").arg(cssRgba(theme.color(ColorRole::onSurface))));
}

}  // namespace tzm
