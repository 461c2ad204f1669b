/*
 * Shows a line of text beside an emoji that is painted by hand, all driven by one animation value.
 * The constructor fills the label and starts the controller; each tick only asks for a repaint,
 * and `paintEvent` then derives opacity, scale and shift from `progress()`. The label is placed in
 * `resizeEvent` and stays put while the emoji moves. Measuring and painting share `emojiFont()`,
 * so the two agree on the emoji's width.
 */
#include "tessamir/widget_chatz/reaction_notification_widget.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {
constexpr int kSide = 20;
constexpr int kTop = 10;
constexpr int kBottom = 20;

// Slow at both ends and point-symmetric about the middle: 0.25 gives 0.0625, 0.5 gives 0.5, 1
// gives 1.
double easeInOut(double t) {
  static const QEasingCurve curve(QEasingCurve::InOutCubic);
  return curve.valueForProgress(t);
}
}  // namespace

ReactionNotificationWidget::ReactionNotificationWidget(QString emoji, QString name,
                                                       std::chrono::milliseconds duration,
                                                       std::function<void()> onComplete,
                                                       QWidget* parent)
    : QWidget(parent),
      _emoji(std::move(emoji)),
      _name(std::move(name)),
      _onComplete(std::move(onComplete)),
      _controller(new AnimationController(duration, this)),
      _text(new QLabel(this)) {
  // The parameters have been moved from by now, so `logTail()` reads the members.
  Zlog::log()->debug(QStringLiteral("[RNW] initState called for ") + logTail());
  const TzmTheme& theme = KitTheme::current();
  TextStyle small = theme.textTheme.bodyMedium;
  small.fontSize = 12;
  const QFont font = theme.font(small);
  _text->setFont(font);
  _text->setTextFormat(Qt::RichText);
  _text->setText(EmojiText::toRichText(_name + QStringLiteral(" sent reaction "), font));
  _text->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                           .arg(cssRgba(theme.color(ColorRole::onSurfaceVariant))));
  connect(_controller, &AnimationController::ticked, this, [this] { update(); });
  _controller->forward(0, [this] {
    // The controller is this widget's child: it ends only while the notice is on screen.
    Zlog::log()->debug(QStringLiteral("[RNW] animation complete for ") + logTail() +
                       QStringLiteral(", mounted=true"));
    Zlog::log()->debug(QStringLiteral("[RNW] calling onComplete"));
    // The callback comes last because it may take the notice down; no member is used after it.
    if (_onComplete) _onComplete();
  });
}

ReactionNotificationWidget::~ReactionNotificationWidget() {
  Zlog::log()->debug(QStringLiteral("[RNW] dispose called for ") + logTail());
  // The controller is a child and is deleted only in the base destructor, after this class's
  // members are gone, so it is stopped while they still exist.
  _controller->stop();
}

QString ReactionNotificationWidget::logTail() const {
  return peerTextForLog(_name) + QLatin1Char(' ') + peerTextForLog(_emoji, 16);
}

double ReactionNotificationWidget::progress() const {
  return _controller->value();
}

// Full until the middle, then linear: 0.75 gives 0.5 and 1 gives 0.
double ReactionNotificationWidget::emojiOpacity() const {
  const double t = progress();
  return t <= 0.5 ? 1.0 : std::max(0.0, 1.0 - (t - 0.5) / 0.5);
}

double ReactionNotificationWidget::emojiScale() const {
  return 1.0 + 2.0 * easeInOut(progress());
}

// Uses the unscaled width: an emoji 30 wide has moved 60 at the middle and 120 at the end.
double ReactionNotificationWidget::emojiShift() const {
  return 4.0 * QFontMetricsF(emojiFont()).horizontalAdvance(_emoji) * easeInOut(progress());
}

QFont ReactionNotificationWidget::emojiFont() const {
  const TzmTheme& theme = KitTheme::current();
  QFont font = EmojiText::emojiFont(theme.font(theme.textTheme.titleLarge));
  font.setPixelSize(static_cast<int>(kEmojiPx));
  return font;
}

// Reserves room for the emoji at rest only, not for its growth or drift. Text of 100 x 16 with an
// emoji of 30 x 28 gives 170 x 58.
QSize ReactionNotificationWidget::sizeHint() const {
  const QFontMetricsF fm(emojiFont());
  const QSize text = _text->sizeHint();
  return {kSide * 2 + text.width() + static_cast<int>(fm.horizontalAdvance(_emoji)),
          kTop + kBottom + std::max(text.height(), static_cast<int>(fm.height()))};
}

// Centres text and resting emoji as one block, but never left of the side margin. For a block of
// 130, a width of 400 puts the text at 135; a width of 160 would give 15 and is raised to 20.
void ReactionNotificationWidget::resizeEvent(QResizeEvent*) {
  const QFontMetricsF fm(emojiFont());
  const QSize text = _text->sizeHint();
  const int total = text.width() + static_cast<int>(fm.horizontalAdvance(_emoji));
  const int band = height() - kTop - kBottom;
  _text->setGeometry(std::max(kSide, (width() - total) / 2), kTop + (band - text.height()) / 2,
                     text.width(), text.height());
}

void ReactionNotificationWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont font = emojiFont();
  const QFontMetricsF fm(font);
  const QSizeF size(fm.horizontalAdvance(_emoji), fm.height());
  // `QRect::right()` is the last column inside the rectangle, hence the 1 added to reach the
  // text's outer edge.
  const QPointF centre(_text->geometry().right() + 1 + size.width() / 2 + emojiShift(),
                       kTop + (height() - kTop - kBottom) / 2.0);
  p.setOpacity(emojiOpacity());
  // Moving before scaling makes the emoji grow about its own centre and keeps the shift from being
  // multiplied by the scale.
  p.translate(centre);
  p.scale(emojiScale(), emojiScale());
  p.setFont(font);
  p.setPen(KitTheme::color(ColorRole::onSurface));
  p.drawText(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), Qt::AlignCenter, _emoji);
}

}  // namespace tzm
