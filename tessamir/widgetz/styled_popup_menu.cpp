/*
 * Works out where a menu goes for a tap and opens it there as a modal route. show() measures the
 * screen, asks placement() for the corner and returns the pushed route's result.
 */
#include "tessamir/widgetz/styled_popup_menu.h"

#include <QPointer>

#include "platform/ui/haptic_feedback.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/modal_push.h"

namespace tzm {

QPointF StyledPopupMenu::placement(QPointF tap, QSizeF screen, int itemCount) {
  qreal left = tap.x() - 100;
  if (left < kEdge) left = kEdge;
  if (left + kMenuWidth > screen.width() - kEdge) left = screen.width() - kMenuWidth - kEdge;
  const qreal menuHeight = itemCount * kItemHeight + 16;
  // Three rows are 3 * 48 + 16 = 160 high: from a tap at 750 on an 800 high screen they would pass
  // 792, so the menu starts at 750 - 160 - 8 = 582.
  qreal top = tap.y();
  if (tap.y() + menuHeight > screen.height() - kEdge) top = tap.y() - menuHeight - kEdge;
  if (top < kEdge) top = kEdge;
  return {left, top};
}

RouteResult StyledPopupMenu::show(QWidget* context, QList<StyledMenuItem> items,
                                  QPointF tapPosition) {
  HapticFeedback::mediumImpact();
  const std::optional<MediaQueryData> media = MediaQuery::of(context);
  const QSizeF screen = media ? QSizeF(media->size) : QSizeF();
  const QPoint topLeft = placement(tapPosition, screen, static_cast<int>(items.size())).toPoint();
  // The card needs its close callback before the card itself exists, so both share this slot,
  // filled just afterwards.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* menu = new StyledPopupMenuContent(std::move(items), [holder] {
    if (*holder) closeModalOf(*holder);
  });
  *holder = menu;
  return pushModalFor(context, menu,
                      {.kind = RouteKind::popup,
                       .barrierColor = QColor::fromRgba(0x8A000000),
                       .barrierDismissible = true,
                       .placement = [topLeft](const QRect& area, QWidget* content) {
                         return QRect(area.topLeft() + topLeft, content->sizeHint());
                       }});
}

}  // namespace tzm
