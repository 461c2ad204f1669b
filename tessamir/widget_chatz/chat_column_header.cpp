#include "tessamir/widget_chatz/chat_column_header.h"

#include <QRegion>

#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/widget_chatz/chat_circle_button.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tzm_loading_animations/dots_triangle.h"
#include "tzm_loading_animations/loading_animations.h"

namespace tzm {

ChatColumnHeader::ChatColumnHeader(QWidget* parent)
    : QWidget(parent),
      _person(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::person), this)),
      _arrow(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::arrowUpward), this)),
      _menu(new ChatCircleButton(KitIcons::glyph(MaterialGlyph::moreVert), this)) {
  setObjectName(QStringLiteral("chat-header"));
  _person->setObjectName(QStringLiteral("chat-header-person"));
  _arrow->setObjectName(QStringLiteral("chat-header-arrow"));
  _menu->setObjectName(QStringLiteral("chat-header-menu"));
  _menu->setAlwaysPrimary(true);
  _arrow->setDimOpacity(kArrowDimOpacity);
}

ChatColumnHeader::ArrowLook ChatColumnHeader::lookFor(const ChatWidgetController& flags) {
  if (flags.isLoading) return ArrowLook::loading;
  if (flags.isNearTop && !flags.hasMore) return ArrowLook::dimmed;
  return ArrowLook::active;
}

void ChatColumnHeader::setArrowLook(const ChatWidgetController& flags,
                                    std::function<void()> onArrow) {
  const ArrowLook look = lookFor(flags);
  if (look == ArrowLook::active) {
    _arrow->setOnTap([onArrow = std::move(onArrow)](QPoint) {
      if (onArrow) onArrow();
    });
  } else {
    _arrow->setOnTap({});
  }
  if (_lookSet && look == _look) return;
  _lookSet = true;
  _look = look;
  // The loading animation keeps running across rebuilds: made only when the look changes.
  _arrow->setContent(look == ArrowLook::loading
                         ? LoadingAnimations::dotsTriangle(KitTheme::color(ColorRole::primary),
                                                           kLoadingSize)
                         : nullptr);
}

QSize ChatColumnHeader::sizeHint() const {
  return {3 * ChatCircleButton::kSize + 2 * kSide, ChatCircleButton::kSize};
}

void ChatColumnHeader::resizeEvent(QResizeEvent*) {
  const int size = ChatCircleButton::kSize;
  _person->move(0, 0);
  _arrow->move((width() - size) / 2, 0);
  _menu->move(width() - size, 0);
  // Only the buttons take taps: between them the list shows and scrolls.
  QRegion buttons;
  for (const QWidget* b : {static_cast<QWidget*>(_person), static_cast<QWidget*>(_arrow),
                           static_cast<QWidget*>(_menu)}) {
    buttons += QRegion(b->geometry(), QRegion::Ellipse);
  }
  setMask(buttons);
}

}  // namespace tzm
