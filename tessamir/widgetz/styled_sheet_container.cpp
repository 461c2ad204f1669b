/*
 * Wraps a child widget in a card, the card in a route widget, and pushes that as a modal whose
 * slide starts only after the push. Each animation tick works out the resting rectangle afresh
 * from the parent's size, the safe-area padding and the keyboard height, then moves the route by
 * the part of the way still to go. When the route leaves, a snapshot in a separate widget takes
 * over, so the exit slide does not depend on the route content staying alive.
 */
#include "tessamir/widgetz/styled_sheet_container.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/std_widgetz.h"

namespace tzm {

namespace {

// Room above the sheet for its shadow, which falls upwards.
constexpr int kShadowBand = 15;

// Callers give only the two control points; the curve has to end at (1, 1) to be a complete easing
// curve.
QEasingCurve cubic(QPointF a, QPointF b) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(a, b, QPointF(1, 1));
  return c;
}

// A picture of a sheet that left, sliding one screen height down and then gone.
class LeavingSheetW final : public QWidget {
 public:
  LeavingSheetW(QWidget* area, const QRect& geometry, QPixmap picture)
      : QWidget(area),
        _picture(std::move(picture)),
        _rest(geometry),
        _slide(new AnimationController(StyledSheetContainer::kTransition, this)) {
    // Clicks go through the sliding picture to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(geometry);
    connect(_slide, &AnimationController::ticked, this, [this] {
      // The controller runs backwards from 1 to 0, so 1 - value is the progress. In an area 800
      // high, gone = 0.5 puts the picture 400 px below its resting place.
      static const QEasingCurve out = cubic({0.55, 0.055}, {0.675, 0.19});  // ease-in cubic
      const double gone = out.valueForProgress(1 - _slide->value());
      if (QWidget* a = parentWidget()) {
        move(_rest.left(), _rest.top() + static_cast<int>(gone * a->height()));
      }
    });
    show();
    raise();
    // The picture ends its own life. Deletion is deferred because this callback comes from the
    // controller, which is itself a child of this widget.
    _slide->reverse(1.0, [this] { deleteLater(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, _picture); }

 private:
  QPixmap _picture;
  QRect _rest;
  AnimationController* _slide;
};

// The sheet's route content: the shadow band, the sheet and, under it, a strip in the surface
// colour over the safe area's bottom inset. Slides up from a screen's height below.
class SheetRouteW final : public QWidget {
 public:
  // Takes ownership of the sheet by reparenting it. The bottom inset is fixed here and does not
  // follow later changes of the padding.
  SheetRouteW(StyledSheetContainer* sheet, int bottomInset)
      : _sheet(sheet),
        _bottomInset(bottomInset),
        _slide(new AnimationController(StyledSheetContainer::kTransition, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    _sheet->setParent(this);
    connect(_slide, &AnimationController::ticked, this, [this] { follow(); });
  }

  // Used both as the route's placement function and by follow(), so both agree on the resting
  // place; content must be a SheetRouteW, as the cast is unchecked. In a 500 x 800 area with 24
  // top padding, no keyboard and no inset, the available space is 468 x 700 from (16, 100). A 300
  // high sheet then gets 400 x 315 at (50, 485).
  static QRect placement(const QRect& area, QWidget* content) {
    auto* self = static_cast<SheetRouteW*>(content);
    const std::optional<MediaQueryData> media = MediaQuery::of(content);
    const QMargins padding = media ? media->padding : QMargins();
    const int keyboard = media ? media->keyboardHeight : 0;
    const QRect available = area.adjusted(StyledSheetContainer::kSideMargin,
                                          padding.top() + StyledSheetContainer::kTopMargin,
                                          -StyledSheetContainer::kSideMargin, -keyboard);
    const int width = std::min(StyledSheetContainer::kMaxWidth, available.width());
    const int sheetHeight = self->_sheet->heightFor(width, available.height());
    const int height = kShadowBand + sheetHeight + self->_bottomInset;
    // QRect::bottom() is the last row inside the rectangle, so the 1 is added to reach its true
    // lower edge.
    return QRect(available.left() + (available.width() - width) / 2,
                 available.bottom() + 1 - height, width, height);
  }

  void slideIn() { _slide->forward(0.0); }

 protected:
  void hideEvent(QHideEvent*) override {
    // Its route has left (not merely covered): the sheet slides away as a picture.
    QWidget* area = parentWidget();
    // Without a parent there is nowhere to slide, a widget that still has a route is only covered,
    // and an empty one has nothing to show. _left limits the exit to one picture even if further
    // hide events come.
    if (!area || routeOf(this) || size().isEmpty() || _left) return;
    _left = true;
    new LeavingSheetW(area, geometry(), grab());
  }
  void resizeEvent(QResizeEvent*) override {
    _sheet->setGeometry(0, kShadowBand, width(), height() - kShadowBand - _bottomInset);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One shadow of black at 0.2, 5 px up, blurred over 10 px: rings fading outwards.
    const QRectF sheet = QRectF(_sheet->geometry()).translated(0, -5);
    painter.setPen(Qt::NoPen);
    // Ten stacked shapes of alpha 5 each, the largest first: next to the card all ten overlap to
    // about 0.18, while the outermost edge has just one. The widest ring reaches 10 px above the
    // card, which fits in the 15 px band; at the sides the widget's own edge cuts the rings off.
    for (int ring = 10; ring >= 1; --ring) {
      painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.2 * 255 / 10)));
      const qreal grow = ring / 2.0;
      painter.drawRoundedRect(sheet.adjusted(-grow, -grow, grow, 0),
                              StyledSheetContainer::kTopRadius + grow,
                              StyledSheetContainer::kTopRadius + grow);
    }
    if (_bottomInset > 0) {
      painter.fillRect(QRectF(0, height() - _bottomInset, width(), _bottomInset),
                       KitTheme::color(ColorRole::surface));
    }
  }

 private:
  // Only the position is changed, not the size. At value 0 the sheet is a full area height below
  // its resting place, and at 1 it is exactly there.
  void follow() {
    QWidget* area = parentWidget();
    if (!area) return;
    static const QEasingCurve in = cubic({0.215, 0.61}, {0.355, 1.0});  // ease-out cubic
    const QRect rest = placement(area->rect(), this);
    const double shown = in.valueForProgress(_slide->value());
    move(rest.left(), rest.top() + static_cast<int>((1 - shown) * area->height()));
  }

  StyledSheetContainer* _sheet;
  int _bottomInset;
  AnimationController* _slide;
  bool _left = false;
};

}  // namespace

StyledSheetContainer::StyledSheetContainer(QWidget* child, std::optional<int> maxHeight,
                                           QWidget* parent)
    : QWidget(parent), _child(child), _maxHeight(maxHeight) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The sheet becomes the child's owner. The member is a QPointer, so a child deleted elsewhere
  // reads as null and the methods below skip it.
  if (_child) _child->setParent(this);
}

int StyledSheetContainer::heightFor(int width, int available) const {
  // The 20 px held back cover the shadow band of 15 that placement() adds on top. With a maximum
  // of 600 and 700 available, the limit is min(600, 680) = 600.
  const int limit = std::min(_maxHeight.value_or(StdWidgetz::sheetMaxHeight(this)), available - 20);
  int wanted = 0;
  if (_child) {
    const int childWidth = std::max(0, width - 2 * kChildInset);
    // A child whose height depends on its width, such as wrapped text, is asked at the width it
    // will really get: 380 for a sheet of 400.
    wanted = _child->hasHeightForWidth() ? _child->heightForWidth(childWidth)
                                         : _child->sizeHint().height();
  }
  // The outer bound turns a negative limit (less than 20 available) or an invalid size hint of -1
  // into 0.
  return std::max(0, std::min(wanted, limit));
}

void StyledSheetContainer::resizeEvent(QResizeEvent*) {
  if (_child) _child->setGeometry(kChildInset, 0, std::max(0, width() - 2 * kChildInset), height());
}

void StyledSheetContainer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath path;
  path.moveTo(box.bottomLeft());
  path.lineTo(box.left(), box.top() + kTopRadius);
  // Qt measures angles counterclockwise from three o'clock, so 180 with a sweep of -90 runs from
  // the left side clockwise to the top. The bottom corners stay square to join the strip below.
  path.arcTo(QRectF(box.left(), box.top(), 2 * kTopRadius, 2 * kTopRadius), 180, -90);
  path.lineTo(box.right() - kTopRadius, box.top());
  path.arcTo(QRectF(box.right() - 2 * kTopRadius, box.top(), 2 * kTopRadius, 2 * kTopRadius), 90,
             -90);
  path.lineTo(box.bottomRight());
  path.closeSubpath();
  painter.fillPath(path, KitTheme::color(ColorRole::surface));
}

RouteResult StyledSheetContainer::show(QWidget* context, QWidget* child) {
  // The limit is taken once, from the opening context.
  const int maxHeight = StdWidgetz::sheetMaxHeight(context);
  auto* sheet = new StyledSheetContainer(child, maxHeight);
  const std::optional<MediaQueryData> media = MediaQuery::of(context);
  auto* route = new SheetRouteW(sheet, media ? media->padding.bottom() : 0);
  // Goes null if the route is destroyed during the push; then there is nothing left to name or to
  // slide.
  QPointer<SheetRouteW> guarded = route;
  RouteResult result = pushModalFor(context, route,
                                    {.kind = RouteKind::sheet,
                                     .barrierColor = QColor::fromRgba(0x8A000000),
                                     .barrierDismissible = true,
                                     .placement = &SheetRouteW::placement});
  if (guarded) {
    // The barrier belongs to the host's entry, so it is found through the entry that holds this
    // route. The name is what assistive technology reads for it.
    if (OverlayHost* host = overlayOf(guarded)) {
      for (OverlayEntry* entry : host->entries()) {
        if (entry->content() == guarded && entry->barrier()) {
          entry->barrier()->setAccessibleName(QStringLiteral("Dismiss"));
        }
      }
    }
    // Has to follow the push: follow() places the sheet relative to its parent and does nothing
    // while there is none.
    guarded->slideIn();
  }
  return result;
}

}  // namespace tzm
