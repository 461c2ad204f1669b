/*
 * Paints a centred card with an icon and the shared alias, then fades it out and collapses to no
 * height. The constructor starts two independent timers: one begins the fade, whose ticks only
 * repaint, and the other ends the notice. Layout and painting share one text document, wrapped on
 * demand by fitText(), so the height given to the parent and the card drawn come from the same
 * measurement. Once either the widget's own flag or the message's hidden flag says so, nothing is
 * painted.
 */
#include "tessamir/widget_chatz/alias_response_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <cmath>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {
constexpr int kIcon = 24;
constexpr int kGap = 12;
constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr int kMargin = 8;  // around the card, room for its shadow
}  // namespace

AliasResponseWidget::AliasResponseWidget(std::shared_ptr<MsgDataUI> message,
                                         std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), _message(std::move(message)), _onDismiss(std::move(onDismiss)) {
  // A message that is already hidden gets no text, fade or timer. _fade stays null, which
  // opacity() and the destructor check for.
  if (_message->hidden) {
    _visible = false;
    return;
  }
  _fade = new AnimationController(kFade, this);
  connect(_fade, &AnimationController::ticked, this, [this] { update(); });
  _text.setDocumentMargin(0);
  rebuildText();
  // Not kept: after disposal the context is gone and the start is dropped.
  uiSingleShot(kFadeStart, this, [this] {
    if (_visible) _fade->forward(0);
  });
  _goneTimer = UiRuntime::timers().start(kGone, UiTimers::once, [this] {
    if (!_visible) return;
    _visible = false;
    _message->hidden = true;
    updateGeometry();
    update();
    // The callback comes last, when isShown() is already false and heightForWidth() gives 0, so a
    // host that measures the row from it sees the final state.
    if (_onDismiss) _onDismiss();
  });
}

AliasResponseWidget::~AliasResponseWidget() {
  if (_fade) _fade->stop();
  _goneTimer.reset();
  _message->hidden = true;
}

bool AliasResponseWidget::isShown() const {
  return _visible && !_message->hidden;
}

double AliasResponseWidget::opacity() const {
  return _fade ? 1.0 - _fade->value() : 0.0;
}

void AliasResponseWidget::rebuildText() {
  const TzmTheme& theme = KitTheme::current();
  const QColor fg = theme.color(ColorRole::onPrimaryContainer);
  QFont big = theme.font(theme.textTheme.bodyMedium);
  big.setPointSizeF(18);
  big.setBold(true);
  QFont small = theme.font(theme.textTheme.bodyMedium);
  small.setPointSizeF(12);
  _text.setDefaultFont(big);
  QTextOption option = _text.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  _text.setDefaultTextOption(option);
  QString html =
      QStringLiteral("<span style=\"white-space: pre-wrap; color: %1;\">").arg(cssRgba(fg));
  EmojiText::appendRich(html, _message->msgData.content, big);
  html += QStringLiteral("<span style=\"font-size: 12pt; font-weight: 400;\">");
  EmojiText::appendRich(html, u"    alias shared with you", small);
  html += QStringLiteral("</span></span>");
  _text.setHtml(html);
  // No widget has a negative width, so the next fitText() must lay out the new text even at an
  // unchanged width.
  _fittedWidth = -1;
}

void AliasResponseWidget::fitText(int width) const {
  // Each paint of the fade asks again: the text is laid out once per width.
  if (width == _fittedWidth) return;
  _fittedWidth = width;
  // A widget 400 wide leaves 400 - 16 - 32 - 24 - 12 = 316 for the text. The floor of 1 keeps a
  // narrow widget from passing a negative width, which would mean no wrapping.
  const int room = std::max(1, width - 2 * kMargin - 2 * kPadH - kIcon - kGap);
  // Wrapping is lifted first so that idealWidth() measures the unwrapped text; only text wider
  // than the room gets a fixed width.
  _text.setTextWidth(-1);
  if (_text.idealWidth() > room) _text.setTextWidth(room);
}

QRect AliasResponseWidget::cardRect() const {
  fitText(width());
  const QSizeF t(_text.idealWidth(), _text.size().height());
  // Rounded up so that no part of a pixel is cut: text 100.4 wide gives a card of 32 + 24 + 12 +
  // 101 = 169.
  const int w = kPadH * 2 + kIcon + kGap + static_cast<int>(std::ceil(t.width()));
  const int h = kPadV * 2 + std::max(kIcon, static_cast<int>(std::ceil(t.height())));
  const int cw = std::min(w, std::max(0, width() - 2 * kMargin));
  return {(width() - cw) / 2, kMargin, cw, h};
}

int AliasResponseWidget::heightForWidth(int width) const {
  if (!isShown()) return 0;
  fitText(width);
  // Must stay equal to the height in cardRect() plus both margins. Text 20 high gives 24 + 24 + 16
  // = 64, as the icon is taller; text 40 high gives 80.
  return kPadV * 2 + std::max(kIcon, static_cast<int>(std::ceil(_text.size().height()))) +
         2 * kMargin;
}

QSize AliasResponseWidget::sizeHint() const {
  return {width(), heightForWidth(width())};
}

void AliasResponseWidget::paintEvent(QPaintEvent*) {
  if (!isShown()) return;
  const TzmTheme& theme = KitTheme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  const QRect card = cardRect();
  // A light shadow, then the card with its primary border.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 30));
  p.drawRoundedRect(QRectF(card).translated(0, 2), 8, 8);
  p.setBrush(theme.color(ColorRole::primaryContainer));
  p.setPen(QPen(theme.color(ColorRole::primary), 1));
  // The half-pixel inset puts the 1-pixel border wholly inside the card instead of across its
  // edge.
  p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  const QRect icon(card.x() + kPadH, card.center().y() - kIcon / 2, kIcon, kIcon);
  KitIcons::paintTinted(p, KitIcons::glyph(MaterialGlyph::personAdd), icon,
                        theme.color(ColorRole::onPrimaryContainer));
  p.save();
  // QRect::right() is the last pixel inside the icon, hence the extra 1 before the gap.
  p.translate(icon.right() + 1 + kGap, card.center().y() - _text.size().height() / 2);
  p.setClipRect(QRectF(QPointF(0, 0),
                       QSizeF(card.right() - icon.right() - kGap - kPadH, _text.size().height())));
  _text.drawContents(&p);
  p.restore();
}

}  // namespace tzm
