/*
 * Shows a message as a tinted card: a plain notice, or an error whose diagnostics open below it.
 * The message's content2 decides which, and the constructor returns early for a notice, so the
 * arrow, the details and the copy button exist only on an error card. Code that uses them has to
 * stay behind the same check. A tap on the header reaches toggle through the event filter; the
 * details are shown or hidden at once, and the controller then moves the widget's height from the
 * old value to the new one.
 */
#include "tessamir/widget_chatz/chat_decrypt_error_w.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widget_chatz/chat_colors.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

QColor foreground(bool info) {
  return KitTheme::color(info ? ColorRole::onTertiaryContainer : ColorRole::error);
}

}  // namespace

ChatDecryptErrorW::ChatDecryptErrorW(std::shared_ptr<MsgDataUI> message, QWidget* parent)
    : QWidget(parent),
      _message(std::move(message)),
      _card(new QWidget(this)),
      _header(new QWidget(_card)),
      _icon(new QLabel(_header)),
      _text(new QLabel(_header)),
      _resize(new AnimationController(kResize, this)) {
  const TzmTheme& theme = KitTheme::current();
  const bool info = _isInfo();
  const QColor fg = foreground(info);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kSide, 4, kSide, 4);
  outer->addWidget(_card);
  auto* column = new QVBoxLayout(_card);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(0);
  column->addWidget(_header);

  auto* row = new QHBoxLayout(_header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  _icon->setPixmap(
      KitIcons::tinted(info ? MaterialGlyph::sync : MaterialGlyph::errorOutline, 16, fg));
  _icon->setFixedSize(16, 16);
  row->addWidget(_icon);
  TextStyle style = theme.textTheme.bodyMedium;
  style.fontWeight = 500;
  QFont font = theme.font(style);
  font.setPointSizeF(13);
  _text->setFont(font);
  _text->setTextFormat(Qt::RichText);
  _text->setWordWrap(true);
  // The markup is built with the same font as the label, so the font needs its final size before
  // this call.
  _text->setText(EmojiText::toRichText(_message->msgData.content, font));
  _text->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssRgba(fg)));
  row->addWidget(_text, 1);
  // A notice ends here, with no event filter and no details, so its header doesn't react to taps.
  if (info) return;

  _expandIcon = new QLabel(_header);
  _expandIcon->setFixedSize(18, 18);
  _expandIcon->setPixmap(KitIcons::tinted(MaterialGlyph::expandMore, 18, fg));
  row->addWidget(_expandIcon);
  _header->setCursor(Qt::PointingHandCursor);
  _header->installEventFilter(this);
  // Without this the labels would be the targets of the mouse events, and the filter, which
  // watches only the header, would miss taps on the icon or the text.
  for (QWidget* w : {static_cast<QWidget*>(_icon), static_cast<QWidget*>(_text),
                     static_cast<QWidget*>(_expandIcon)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  _details = new QWidget(_card);
  auto* details = new QVBoxLayout(_details);
  details->setContentsMargins(0, 8, 0, 0);
  details->setSpacing(6);
  _area = new QScrollArea(_details);
  // With the bar always there, the text wraps at the same width whether it overflows or not.
  _area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _area->setFrameShape(QFrame::NoFrame);
  _area->setWidgetResizable(true);
  _area->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: "
                     "transparent; }"));
  auto* diagnostics = new QLabel();
  // Diagnostics may contain characters such as "<", which have to appear as they are and not be
  // read as markup.
  diagnostics->setTextFormat(Qt::PlainText);
  diagnostics->setWordWrap(true);
  diagnostics->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(11);
  diagnostics->setFont(mono);
  diagnostics->setText(_message->msgData.content2.value_or(QString()));
  diagnostics->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                 .arg(cssRgba(theme.color(ColorRole::onErrorContainer))));
  // The scroll area takes ownership of the label, which was created without a parent.
  _area->setWidget(diagnostics);
  _area->setMaximumHeight(kMaxDiagnostics);
  details->addWidget(_area);
  _copy = new QPushButton(QStringLiteral("Copy details"), _details);
  _copy->setFlat(true);
  _copy->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::contentCopy, 16, fg)));
  _copy->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                           .arg(cssRgba(fg)));
  connect(_copy, &QPushButton::clicked, this, &ChatDecryptErrorW::copyDetails);
  details->addWidget(_copy, 0, Qt::AlignRight);
  column->addWidget(_details);
  // The card starts closed; a hidden widget adds nothing to the layout's size hint.
  _details->hide();

  connect(_resize, &AnimationController::ticked, this, [this](double t) {
    // The target is read again at each tick, so the run still ends at the right height if the
    // content's hint changes on the way. From 40 to 240, t = 0.25 gives 90.
    const int to = sizeHint().height();
    setFixedHeight(static_cast<int>(_fromHeight + (to - _fromHeight) * t));
  });
}

// Only a missing content2 makes a notice. One that is present but empty still makes an error card,
// with nothing in its diagnostics.
bool ChatDecryptErrorW::_isInfo() const {
  return !_message->msgData.content2.has_value();
}

void ChatDecryptErrorW::toggle() {
  if (_isInfo()) return;
  // Has to be read before the details change visibility, as it is where the animation starts.
  // During a run it is the height reached so far, so turning back doesn't jump.
  _fromHeight = height();
  _expanded = !_expanded;
  _details->setVisible(_expanded);
  _expandIcon->setPixmap(KitIcons::tinted(
      _expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore, 18, foreground(false)));
  // A run that was cut short leaves the height fixed at its last tick; both limits are lifted
  // before the new run starts.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  _resize->forward(0, [this] {
    // The last tick has fixed the height again. Lifting the limits lets the card follow its layout
    // later, for example when a new width wraps the text differently.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    updateGeometry();
  });
}

void ChatDecryptErrorW::copyDetails() {
  // Takes the text from the message, so all of it is copied, including what is scrolled out of
  // view.
  QApplication::clipboard()->setText(_message->msgData.content2.value_or(QString()));
  StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("Diagnostics copied"),
                                           QColor::fromRgba(0xFF323232),
                                           AlertSeverity::success, this, kSnackHold);
}

bool ChatDecryptErrorW::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _header) {
    // Taking the press keeps it from passing on to the widgets around the card. The header still
    // gets the matching release, which decides about the tap.
    if (event->type() == QEvent::MouseButtonPress) return true;
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      // Letting go outside the header cancels the tap.
      if (_header->rect().contains(e->position().toPoint())) toggle();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// In this widget's own coordinates, as the card is its direct child; paintEvent relies on that.
QRect ChatDecryptErrorW::cardRect() const {
  return _card->geometry();
}

void ChatDecryptErrorW::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The card widget has no background of its own. Its colour is painted here, beneath the
  // children, and at 60 % lets what lies behind show through.
  p.setBrush(chatcolors::withAlpha(
      KitTheme::color(_isInfo() ? ColorRole::tertiaryContainer : ColorRole::errorContainer), 0.6));
  p.drawRoundedRect(QRectF(cardRect()), 8, 8);
}

}  // namespace tzm
