/*
 * Lays three round buttons and an optional chip over the chat list and masks the widget to their
 * shapes, so that taps between them reach the list. The controller's flags become one of three
 * arrow looks; the tap handler is renewed on every update, the button's content only when the look
 * changes. Showing or hiding the chip and resizing both end in the same placing step, which keeps
 * the mask in line with the children.
 */
#include "tessamir/widget_chatz/chat_column_header.h"

#include <QPainter>
#include <QRegion>

#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/widget_chatz/chat_circle_button.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tzm_loading_animations/dots_triangle.h"
#include "tzm_loading_animations/loading_animations.h"

namespace tzm {

namespace {

// A pill in the error container colours: the crossed-out cloud and "Offline"; its tooltip says what
// it means and what to do.
class OfflineChip : public QWidget {
 public:
  static constexpr int kHeight = 28;
  static constexpr int kPad = 12;
  static constexpr int kIcon = 16;

  explicit OfflineChip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-header-offline"));
    setToolTip(QStringLiteral(
        "No relay of this chat space's pool is connected: messages are sent once one is. "
        "Check the relays in Relays."));
    setAccessibleName(text());
    setFont(KitLabels::pixelFont(13, true));
    // An explicit hide keeps the chip hidden when the header is shown; otherwise Qt would show it
    // along with the other children.
    hide();
  }
  static QString text() { return QStringLiteral("Offline"); }
  QSize sizeHint() const override {
    // Padding, icon, a gap of 6, text, padding: 12 + 16 + 6 + 12 = 46 plus the text's width. The
    // painting below uses the same offsets, so the two must change together.
    return {kPad + kIcon + 6 + fontMetrics().horizontalAdvance(text()) + kPad, kHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitTheme::color(ColorRole::errorContainer));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QColor ink = KitTheme::color(ColorRole::onErrorContainer);
    KitIcons::paintTinted(painter, KitIcons::glyph(MaterialGlyph::cloudOff),
                          QRect(kPad, (height() - kIcon) / 2, kIcon, kIcon), ink);
    painter.setPen(ink);
    // The text starts at 12 + 16 + 6 = 34, just past the icon and its gap.
    painter.drawText(rect().adjusted(kPad + kIcon + 6, 0, -kPad, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};

}  // namespace

ChatColumnHeader::ChatColumnHeader(QWidget* parent)
    : QWidget(parent),
      _person(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::person), this)),
      _arrow(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::arrowUpward), this)),
      _menu(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::moreVert), this)),
      _offline(new OfflineChip(this)) {
  setObjectName(QStringLiteral("chat-header"));
  _person->setObjectName(QStringLiteral("chat-header-person"));
  _arrow->setObjectName(QStringLiteral("chat-header-arrow"));
  _menu->setObjectName(QStringLiteral("chat-header-menu"));
  _menu->setAlwaysPrimary(true);
  _arrow->setDimOpacity(kArrowDimOpacity);
}

// Loading wins over everything else. Near the top the arrow is dimmed only when nothing more can
// be loaded; with `hasMore` set it stays active.
ChatColumnHeader::ArrowLook ChatColumnHeader::lookFor(const ChatWidgetController& flags) {
  if (flags.isLoading) return ArrowLook::loading;
  if (flags.isNearTop && !flags.hasMore) return ArrowLook::dimmed;
  return ArrowLook::active;
}

void ChatColumnHeader::setArrowLook(const ChatWidgetController& flags,
                                    std::function<void()> onArrow) {
  const ArrowLook look = lookFor(flags);
  if (look == ArrowLook::active) {
    // Set again even if the look is unchanged, so a tap runs the callback of the latest call.
    _arrow->setOnTap([onArrow = std::move(onArrow)](QPoint) {
      if (onArrow) onArrow();
    });
  } else {
    _arrow->setOnTap({});
  }
  // `_look` starts as active, so without `_lookSet` a first call with that look would be taken for
  // a repeat.
  if (_lookSet && look == _look) return;
  _lookSet = true;
  _look = look;
  // The loading animation keeps running across rebuilds: made only when the look changes.
  _arrow->setContent(look == ArrowLook::loading
                         ? LoadingAnimations::dotsTriangle(KitTheme::color(ColorRole::primary),
                                                           kLoadingSize)
                         : nullptr);
}

void ChatColumnHeader::setOffline(bool offline) {
  // Compares with the chip's own hidden flag, so a repeated call does no layout work.
  if (offline == !_offline->isHidden()) return;
  _offline->setVisible(offline);
  // Has to follow `setVisible`, since the placing reads whether the chip is hidden. A resize event
  // may not come if the header keeps its size.
  _placeAndMask();
  // The column places the header by its size hint.
  updateGeometry();
}

bool ChatColumnHeader::isOfflineShown() const {
  // `isVisible` would be false whenever a parent is hidden; this tells the chip's own state even
  // before the window shows.
  return !_offline->isHidden();
}

QSize ChatColumnHeader::sizeHint() const {
  // With the chip the header grows by 8 + 28 = 36.
  const int chip = _offline->isHidden() ? 0 : kChipGap + OfflineChip::kHeight;
  return {3 * ChatCircleButton::kSize + 2 * kSide, ChatCircleButton::kSize + chip};
}

void ChatColumnHeader::resizeEvent(QResizeEvent*) {
  _placeAndMask();
}

void ChatColumnHeader::_placeAndMask() {
  const int size = ChatCircleButton::kSize;
  _person->move(0, 0);
  _arrow->move((width() - size) / 2, 0);
  _menu->move(width() - size, 0);
  // Only the buttons (and the chip) take taps: between them the list shows and scrolls.
  QRegion taps;
  for (const QWidget* b : {static_cast<QWidget*>(_person), static_cast<QWidget*>(_arrow),
                           static_cast<QWidget*>(_menu)}) {
    // An ellipse rather than the full rectangle leaves the corners around each round button to the
    // list.
    taps += QRegion(b->geometry(), QRegion::Ellipse);
  }
  if (!_offline->isHidden()) {
    // In a narrow column the chip is cut to the header's width instead of running past its edges.
    const int chipWidth = std::min(_offline->sizeHint().width(), width());
    _offline->setGeometry((width() - chipWidth) / 2, size + kChipGap, chipWidth,
                          OfflineChip::kHeight);
    taps += QRegion(_offline->geometry());
  }
  // A mask clips painting as well as taps, so a child added later must join `taps` or it will not
  // be seen.
  setMask(taps);
}

}  // namespace tzm
