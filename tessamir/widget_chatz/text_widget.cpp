/*
 * Shows a message as selectable rich text in a rounded bubble, with a reaction strip along its
 * outer edge. refresh() turns the message into HTML, loads it into the label and into a measuring
 * document, and drops the cached sizes. layoutFor() then works out the bubble and text rectangles
 * for a width; the height queries and resizeEvent() share its result, and paintEvent() fills the
 * bubble that resizeEvent() stored. Links carry just an index into `_links`, which a tap turns
 * back into text for _onTap().
 */
#include "tessamir/widget_chatz/text_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <cmath>

#include "platform/ui/url_launcher.h"
#include "tessamir/attachmentz/reaction_bar_w.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widget_chatz/chat_links.h"
#include "tessamir/widgetz/cached_rich_label.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/utilz/zlog.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// colorsFor() fills these by position and they are all QColor, so a changed order here would swap
// colours without a compile error.
struct BubbleColors {
  QColor background;
  QColor text;
  QColor link;
  QColor selection;
  QColor strip;
};

// Reads the current theme on each call, so a repaint picks up a new theme. An own bubble's links
// are its text colour at 80%, while another's use the primary colour at 90%.
BubbleColors colorsFor(bool me) {
  const TzmTheme& t = KitTheme::current();
  if (me) {
    const QColor text = t.color(ColorRole::onPrimaryContainer);
    return {t.color(ColorRole::primaryContainer), text, withAlpha(text, 0.8),
            withAlpha(t.color(ColorRole::surfaceContainerHighest), 0.4),
            withAlpha(t.color(ColorRole::tertiary), 0.4)};
  }
  return {t.color(ColorRole::surfaceContainerHighest), t.color(ColorRole::onSurfaceVariant),
          withAlpha(t.color(ColorRole::primary), 0.9), withAlpha(t.color(ColorRole::primary), 0.4),
          withAlpha(t.color(ColorRole::secondary), 0.4)};
}

}  // namespace

// The parameters are moved from first, so the later initializers use the members `_message` and
// `_channel`. The bar starts with an invalid colour, which refresh() replaces.
TextWidget::TextWidget(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
                       QWidget* parent)
    : QWidget(parent),
      _message(std::move(message)),
      _channel(std::move(channel)),
      _text(new CachedRichLabel(this)),
      _bar(new ReactionBarW(_message, _channel, _message->me, QColor(), 16, 8, this)) {
  _text->setTextFormat(Qt::RichText);
  _text->setWordWrap(true);
  // With this off, a click arrives as linkActivated and Qt does not open the href, which is just a
  // number.
  _text->setOpenExternalLinks(false);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  _text->setContextMenuPolicy(Qt::DefaultContextMenu);
  connect(_text, &QLabel::linkActivated, this, [this](const QString& href) {
    bool ok = false;
    // toInt() gives 0 on failure, which is also the first link's index, so `ok` has to be checked
    // along with the range.
    const int index = href.toInt(&ok);
    if (ok && index >= 0 && index < _links.size()) _onTap(_links.at(index));
  });
  refresh();
}

// Defined here because the header only declares QTextDocument, and deleting `_measure` needs the
// full type.
TextWidget::~TextWidget() = default;

QLabel* TextWidget::textView() const { return _text; }

void TextWidget::refresh() {
  // Makes resizeEvent() and changeEvent() skip their work while colours, text and measurements do
  // not yet match.
  _refreshing = true;
  const TzmTheme& theme = KitTheme::current();
  const BubbleColors c = colorsFor(_message->me);
  QFont font = theme.font(theme.textTheme.bodyMedium);
  _text->setFont(font);
  QPalette pal = _text->palette();
  pal.setColor(QPalette::WindowText, c.text);
  pal.setColor(QPalette::Text, c.text);
  pal.setColor(QPalette::Highlight, c.selection);
  pal.setColor(QPalette::HighlightedText, c.text);
  pal.setColor(QPalette::Link, c.link);
  _text->setPalette(pal);
  _text->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: transparent; }").arg(cssRgba(c.text)));
  _bar->setColor(c.strip);

  // Escaped pieces and emoji spans, each link wrapped in an anchor naming its index only.
  const QString& content = _message->msgData.content;
  _links.clear();
  // pre-wrap keeps the message's own line breaks and runs of spaces, which HTML would otherwise
  // collapse.
  QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
  qsizetype at = 0;
  // `at` is the end of what has been copied, so the matches must come in order and not overlap. In
  // a text of 12 characters with a link at 3 of length 5, the pieces are 0 to 3, the link, and 8
  // to 12.
  for (const ChatLinks::Match& m : ChatLinks::find(content)) {
    EmojiText::appendRich(html, QStringView(content).mid(at, m.start - at), font);
    html += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">")
                .arg(_links.size())
                .arg(cssRgba(c.link));
    EmojiText::appendRich(html, m.text, font);
    html += QStringLiteral("</a>");
    // Added after its anchor was written, so the size used there was this link's index: 0 for the
    // first.
    _links.append(m.text);
    at = m.start + m.length;
  }
  // The rest after the last link, or the whole text when there is none.
  EmojiText::appendRich(html, QStringView(content).mid(at), font);
  html += QStringLiteral("</span>");
  _text->setText(html);
  // As the label lays its text out: its font, no margin, wrapped at word boundaries only.
  _measure = std::make_unique<QTextDocument>();
  _measure->setUndoRedoEnabled(false);
  _measure->setDefaultFont(font);
  _measure->setDocumentMargin(0);
  QTextOption option = _measure->defaultTextOption();
  option.setWrapMode(QTextOption::WordWrap);
  _measure->setDefaultTextOption(option);
  _measure->setHtml(html);
  // The label gets a bare pointer, and this widget keeps ownership. It has to be handed over on
  // each refresh, as the assignment above has deleted the previous document.
  _text->setDisplayDocument(_measure.get());
  _idealTextWidth.reset();
  _layout.reset();
  // Must be cleared before the direct resizeEvent() call below, which would otherwise return
  // without placing anything.
  _refreshing = false;
  updateGeometry();
  // A widget never placed yet gets its resize event once it is: a layout at its default size
  // would be thrown away.
  if (testAttribute(Qt::WA_Resized)) resizeEvent(nullptr);
  update();
}

// Finds both rectangles for a row of this width. It is const but fills the mutable caches and may
// lay `_measure` out again, so the caches must be reset whenever the text changes.
TextWidget::Geometry TextWidget::layoutFor(int width) const {
  if (_layout && _layout->first == width) return _layout->second;
  const int avail = std::max(0, width - 2 * kOuterSide);
  // Up to a width of 400 the side margins decide: at 300, min(260, 270) = 260. Beyond that the 90%
  // share does: at 1000, min(960, 900) = 900.
  const int maxBubble = std::min(avail, static_cast<int>(std::floor(width * kMaxWidthShare)));
  const int sides = kInnerMiddle + kInnerStrip;
  const int maxText = std::max(1, maxBubble - sides);
  // The text's natural width, wrapped only when the bubble would pass its limit.
  if (!_idealTextWidth) {
    // Rounded up with a pixel to spare, so that rounding cannot wrap a line that should fit.
    _idealTextWidth = static_cast<int>(std::ceil(_measure->idealWidth())) + 1;
  }
  const int textW = std::min(*_idealTextWidth, maxText);
  // Unwrapped where it fits: the layout the natural width was taken from gives the height too.
  const double wrapAt = textW < *_idealTextWidth ? textW : -1;
  // Setting the width lays the document out again, so it is skipped when the width is already
  // right; -1 means no wrapping.
  if (_measure->textWidth() != wrapAt) _measure->setTextWidth(wrapAt);
  const int textH = static_cast<int>(std::ceil(_measure->size().height()));
  const int bubbleW = textW + sides;
  const int bubbleH = std::max(0, textH) + 2 * kInnerVertical;
  // Own bubbles stand against the right margin, others against the left. At width 400 with text
  // 100 wide, the bubble is 136 wide and an own one starts at 400 - 20 - 136 = 244.
  const int x = _message->me ? width - kOuterSide - bubbleW : kOuterSide;
  const QRect bubble(x, kOuterVertical, bubbleW, bubbleH);
  // The wider padding, 20, goes on the strip's side: right of an own text, left of another's.
  const int textX = _message->me ? bubble.x() + kInnerMiddle : bubble.x() + kInnerStrip;
  const Geometry g{bubble, QRect(textX, bubble.y() + kInnerVertical, textW, std::max(0, textH))};
  _layout = std::make_pair(width, g);
  return g;
}

int TextWidget::heightForWidth(int width) const {
  // The bubble plus 4 above and 4 below: text 20 high gives a bubble of 40 and a row of 48.
  return layoutFor(width).bubble.height() + 2 * kOuterVertical;
}

QSize TextWidget::sizeHint() const {
  // A width of 0 would measure the text wrapped at one pixel, so 400 is used instead.
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

// The event is not read, which lets refresh() pass a null pointer.
void TextWidget::resizeEvent(QResizeEvent*) {
  if (_refreshing) return;
  const Geometry g = layoutFor(width());
  _bubble = g.bubble;
  _text->setGeometry(g.text);
  // QRect::right() is the last pixel inside, hence the + 1: a bubble at 244, 136 wide, has right()
  // 379 and ends at 380.
  const int barX = _message->me ? _bubble.right() + 1 - _bar->width() : _bubble.x();
  _bar->setGeometry(barX, _bubble.y(), _bar->width(), _bubble.height());
}

void TextWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !_refreshing) {
    const BubbleColors c = colorsFor(_message->me);
    // The bar keeps the colour it was given and needs the new one, while the background is read
    // from the theme on painting.
    _bar->setColor(c.strip);
    update();
  }
}

void TextWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colorsFor(_message->me).background);
  p.drawRoundedRect(QRectF(_bubble), kRadius, kRadius);
}

void TextWidget::_onTap(const QString& link) {
  // A std::exception is logged here, so that it does not pass up into Qt's event handling.
  try {
    Zlog::log()->info(QStringLiteral("Tapped URL: ") + ChatLinks::forLog(link));
    const bool email = ChatLinks::isEmail(link);
    const std::optional<QUrl> url = ChatLinks::urlFor(link);
    UrlLauncher& launcher = UrlLauncher::instance();
    // Checked from left to right: launch() is tried only for a link that gave a URL and that the
    // launcher accepts. If any step fails, control falls through to the warning.
    if (url && launcher.canLaunch(*url) && launcher.launch(*url)) return;
    Zlog::log()->warning(
        (email ? QStringLiteral("Cannot launch email: ") : QStringLiteral("Cannot launch URL: ")) +
        ChatLinks::forLog(link));
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("Error handling link tap: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace tzm
