/*
 * Shows one overlay at a time above the chat column and handles its barrier, placement and
 * animation. Opening or switching stores the new kind in the state, has the factory build the
 * content from it, and runs the animation from 0. Each tick moves a sheet or fades any other
 * content and repaints the barrier. A tap outside leads to barrierTapped, which may start the
 * closing run; the state is reset only when that run ends. Callers must therefore fill the state
 * the factory reads before they open.
 */
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widget_chatz/chat_column_channel_views.h"
#include "tessamir/widget_chatz/chat_column_popup_frame.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"

namespace tzm {

// The fields not named here, such as aliasSomebody and editFormValues, outlive the close. Setting
// kind to none is what makes isOpen() false.
void ChatOverlayState::reset() {
  kind = ChatOverlayType::none;
  menuPosition.reset();
  somebodyFirst = false;
  somebodyExpanded = true;
  detailsExpanded = false;
  aliasCannotClose = false;
  aliasChannel.reset();
  reactionPosition.reset();
  reactionMessage.reset();
  reactionChannel.reset();
  reactionExpanded = false;
  reactionEmoji.reset();
  reactionMembers.reset();
  pickerHasContent = false;
}

namespace {

// The area a sheet slides in: a tap on it outside the sheet is a tap outside the overlay. Under
// the sheet, over the window's bottom inset, a strip in the surface colour.
class SheetAreaW final : public QWidget {
 public:
  SheetAreaW(QWidget* parent, std::function<void()> tapped)
      : QWidget(parent), _tapped(std::move(tapped)) {}

  QRect strip;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (strip.isEmpty()) return;
    QPainter(this).fillRect(strip, KitTheme::color(ColorRole::surface));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press on the sheet that its widgets leave comes up here: it is not outside the sheet.
    _pressed = event->button() == Qt::LeftButton && !onSheet(event->position().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap needs both its press and its release with the left button, and the press must have
    // begun outside the sheet.
    if (!_pressed || event->button() != Qt::LeftButton) return;
    _pressed = false;
    // The copy keeps the function alive should the call destroy this area.
    auto tapped = _tapped;
    tapped();
  }

 private:
  bool onSheet(QPoint pos) const {
    // Only direct children count: their geometry is in this widget's coordinates, as is the
    // position.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible() && child->geometry().contains(pos)) return true;
    }
    return false;
  }

  std::function<void()> _tapped;
  bool _pressed = false;
};

// A timing curve from (0,0) to (1,1) with a and b as its control points.
QEasingCurve cubic(QPointF a, QPointF b) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(a, b, QPointF(1, 1));
  return c;
}

// Creates the opacity effect on first need and reuses it on later ticks. Replacing it with null
// makes Qt delete it.
void setFade(QWidget* widget, double opacity) {
  if (!widget) return;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    // At rest no effect: it would redraw the content through a picture at every change.
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

}  // namespace

ChatColumnOverlayLayer::ChatColumnOverlayLayer(QWidget* column, ContentFactory factory)
    : QWidget(column),
      _factory(std::move(factory)),
      _anim(new AnimationController(kDuration, this)) {
  setObjectName(QStringLiteral("chat-overlay-layer"));
  hide();
  // The filter reports the column's resizes, which no layout passes on to this layer.
  column->installEventFilter(this);
  setGeometry(column->rect());
  connect(_anim, &AnimationController::ticked, this, [this] { applyAnimation(); });
}

double ChatColumnOverlayLayer::fadeValue() const {
  static const QEasingCurve easeOut = cubic({0.0, 0.0}, {0.58, 1.0});
  return easeOut.valueForProgress(_anim->value());
}

// Runs from 1 (the sheet fully below its place) at animation value 0 down to 0 at value 1.
double ChatColumnOverlayLayer::sheetOffsetShare() const {
  static const QEasingCurve easeOutCubic = cubic({0.215, 0.61}, {0.355, 1.0});
  return 1.0 - easeOutCubic.valueForProgress(_anim->value());
}

// The barrier fades along with the content: in a light theme a fade value of 0.5 gives an alpha of
// 0.27.
QColor ChatColumnOverlayLayer::barrierColor() const {
  const bool dark = KitTheme::current().brightness == Brightness::dark;
  QColor color(Qt::black);
  color.setAlphaF(static_cast<float>((dark ? kBarrierDark : kBarrierLight) * fadeValue()));
  return color;
}

void ChatColumnOverlayLayer::_showOverlay(ChatOverlayType kind, std::optional<QPoint> menuPosition,
                                          bool somebodyFirst) {
  _state.kind = kind;
  _state.menuPosition = menuPosition;
  _state.somebodyFirst = somebodyFirst;
  _state.somebodyExpanded = true;
  _state.detailsExpanded = false;
  // A new picker starts without files, so a tap outside can close it until pickerHasContent is set
  // again.
  if (kind == ChatOverlayType::attachmentPicker) _state.pickerHasContent = false;
  open();
}

// Replaces the content of an open overlay. It goes through open(), so the animation, barrier
// included, starts again from 0.
void ChatColumnOverlayLayer::_switchOverlay(ChatOverlayType kind, bool somebodyFirst,
                                            bool somebodyExpanded, bool detailsExpanded) {
  _state.kind = kind;
  _state.menuPosition.reset();
  _state.somebodyFirst = somebodyFirst;
  _state.somebodyExpanded = somebodyExpanded;
  _state.detailsExpanded = detailsExpanded;
  open();
}

void ChatColumnOverlayLayer::open() {
  rebuildContent();
  show();
  raise();
  // A pending close's reset goes with the run it belonged to.
  _anim->forward(0.0);
  // Applied at once, so the new content takes its starting offset or fade without waiting for a
  // tick.
  applyAnimation();
}

void ChatColumnOverlayLayer::_hideOverlay() {
  if (!isOpen()) return;
  // The kind and the content stay until the run ends, so isOpen() is still true while the overlay
  // is closing.
  _anim->reverse(std::nullopt, [this] { finishClose(); });
}

// Deletion is deferred, as an event handler of the content may still be on the stack. onReset
// comes last and finds the state reset and the layer hidden.
void ChatColumnOverlayLayer::finishClose() {
  _state.reset();
  if (_content) {
    _content->hide();
    _content->deleteLater();
  }
  if (_sheetArea) {
    _sheetArea->hide();
    _sheetArea->deleteLater();
  }
  hide();
  if (onReset) onReset();
}

// Guards taps on the barrier only; _hideOverlay closes without asking. A share sheet counts as
// idle if no isSharing function is installed or the content is not a StyledSheetContainer.
bool ChatColumnOverlayLayer::_canDismissActiveOverlayByBarrier() const {
  switch (_state.kind) {
    case ChatOverlayType::aliasSelector:
      return !_state.aliasCannotClose;
    case ChatOverlayType::attachmentPicker:
      return !_state.pickerHasContent;
    case ChatOverlayType::shareChannel: {
      // A share in flight keeps its sheet.
      auto* sheet = qobject_cast<StyledSheetContainer*>(_content);
      const auto& isSharing = ChatColumnChannelViews::installed().isSharing;
      return !sheet || !isSharing || !isSharing(sheet->child());
    }
    default:
      return true;
  }
}

void ChatColumnOverlayLayer::barrierTapped() {
  if (isOpen() && _canDismissActiveOverlayByBarrier()) _hideOverlay();
}

void ChatColumnOverlayLayer::rebuildContent() {
  // The old content may be running the handler that led here: it goes after the event.
  if (_content) {
    _content->hide();
    _content->deleteLater();
  }
  if (_sheetArea) {
    _sheetArea->hide();
    _sheetArea->deleteLater();
  }
  // The factory may return null. A sheet then still gets its area, so taps on it keep reaching
  // barrierTapped.
  QWidget* content = _factory ? _factory(_state) : nullptr;
  if (chatOverlayFrameOf(_state.kind) == ChatOverlayFrame::bottomSheet) {
    _sheetArea = new SheetAreaW(this, [this] { barrierTapped(); });
    if (content) content->setParent(_sheetArea);
    _sheetArea->show();
  } else if (content) {
    content->setParent(this);
  }
  _content = content;
  if (_content) {
    // A content whose size hint changes (a panel opening) is placed again.
    _content->installEventFilter(this);
    // Needed because setParent hides a widget, even one that was visible before.
    _content->show();
  }
  placeContent();
}

// Places the content for the current frame. It runs on opening, on a column resize, on a layout
// request of the content and, for sheets, at every tick, so it must give the same result when
// repeated.
void ChatColumnOverlayLayer::placeContent() {
  const QRect area = rect();
  switch (chatOverlayFrameOf(_state.kind)) {
    case ChatOverlayFrame::none:
      break;
    case ChatOverlayFrame::bottomSheet: {
      if (!_sheetArea) break;
      const int areaHeight = std::max(0, area.height() - kSheetTop);
      // The area keeps its full height and slides past the bottom edge: in a layer 600 high it is
      // 580 high, and at an offset share of 0.5 its top is at 20 + 290 = 310.
      const int offset = static_cast<int>(sheetOffsetShare() * areaHeight);
      _sheetArea->setGeometry(0, kSheetTop + offset, area.width(), areaHeight);
      const std::optional<MediaQueryData> media = MediaQuery::of(this);
      const int inset = media ? media->padding.bottom() : 0;
      auto* sheetArea = static_cast<SheetAreaW*>(_sheetArea.data());
      const int available = std::max(0, areaHeight - inset);
      // A layer 400 wide gives a sheet of 368 at x = 16; one 1000 wide gives 400 at x = 300,
      // unless the content's own maximum is smaller.
      const int width =
          std::max(0, std::min({area.width() - 2 * kSheetSide, kSheetMaxWidth,
                                _content ? _content->maximumWidth() : kSheetMaxWidth}));
      const int left = (area.width() - width) / 2;
      // With an area of 580 and a bottom inset of 30 the sheet may use 550, and the strip fills
      // the 30 below it.
      sheetArea->strip = inset > 0 ? QRect(left, areaHeight - inset, width, inset) : QRect();
      if (!_content) break;
      int height = 0;
      if (auto* sheet = qobject_cast<StyledSheetContainer*>(_content.data())) {
        height = sheet->heightFor(width, available);
      } else if (auto* sized = dynamic_cast<ChatOverlaySheetSized*>(_content.data())) {
        height = sized->sheetHeight(width, available);
      } else {
        height = _content->hasHeightForWidth() ? _content->heightForWidth(width)
                                               : _content->sizeHint().height();
      }
      // A sheet that wants more than the space left gets just that space; a shorter one sits at
      // the bottom, directly above the inset.
      height = std::clamp(height, 0, std::min(available, _content->maximumHeight()));
      _content->setGeometry(left, available - height, width, height);
      break;
    }
    case ChatOverlayFrame::centredPopup: {
      if (!_content) break;
      QSize size = _content->sizeHint().boundedTo(area.size());
      // The width may just have been cut to fit the layer, so the height is asked again for the
      // final width.
      if (_content->hasHeightForWidth()) {
        size.setHeight(std::min(area.height(), _content->heightForWidth(size.width())));
      }
      _content->setGeometry(
          QRect(QPoint(), size).translated(area.center() - QRect(QPoint(), size).center()));
      break;
    }
    case ChatOverlayFrame::placedBox: {
      if (!_content) break;
      auto* placed = dynamic_cast<ChatOverlayPlaced*>(_content.data());
      // The column's coordinates serve for the layer too, since it covers the column from (0, 0).
      // Content that is not a ChatOverlayPlaced gets an empty rectangle and is hidden.
      const QRect where = placed ? placed->placementIn(parentWidget()) : QRect();
      _content->setGeometry(where);
      _content->setVisible(!where.isEmpty());
      break;
    }
  }
}

// Sheets slide at full opacity and other content fades in place; the update repaints the barrier
// for both.
void ChatColumnOverlayLayer::applyAnimation() {
  const ChatOverlayFrame frame = chatOverlayFrameOf(_state.kind);
  if (frame == ChatOverlayFrame::bottomSheet) {
    placeContent();
  } else {
    setFade(_content, fadeValue());
  }
  update();
}

void ChatColumnOverlayLayer::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), barrierColor());
}

void ChatColumnOverlayLayer::mousePressEvent(QMouseEvent* event) {
  // Presses the content's widgets leave come up here too: only those beside it are outside.
  bool onContent = false;
  // A sheet's content has the sheet area as its parent, and that area judges its own presses; this
  // test is for popups and placed boxes.
  if (_content && _content->isVisible() && _content->parentWidget() == this) {
    QRect hit = _content->geometry();
    // A popup's frame has room for its shadow around the box: that room is outside.
    if (auto* frame = qobject_cast<ChatColumnPopupFrame*>(_content.data())) {
      hit = frame->box().translated(frame->pos());
    }
    onContent = hit.contains(event->position().toPoint());
  }
  // Remembered for the release, so a drag that starts on the content and ends beside it does not
  // close the overlay.
  _pressed = event->button() == Qt::LeftButton && !onContent;
}

void ChatColumnOverlayLayer::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressed || event->button() != Qt::LeftButton) return;
  _pressed = false;
  barrierTapped();
}

// Only watches: the events go on to their receivers, as the base class's answer is returned.
bool ChatColumnOverlayLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    placeContent();
  } else if (watched == _content && event->type() == QEvent::LayoutRequest) {
    placeContent();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tzm
