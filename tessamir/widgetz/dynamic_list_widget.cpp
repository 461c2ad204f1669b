/*
 * Shows a sliding window of row views: _slots holds consecutive rows from _first on, and _firstTop
 * says where the first one lies in the content. Wheel, drag, key and spring all write the offset
 * to the controller, whose offsetChanged leads back to onOffsetChanged(). There, as after a resize
 * or a changed row, ensureBuilt() moves the window, updateExtents() reports the new range and
 * layoutRows() places the views, in that order, since each step reads what the one before it
 * settled. Heights of unbuilt rows are estimates, so the extent and _firstTop are corrected as
 * rows get built.
 */
#include "tessamir/widgetz/dynamic_list_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>

#include "tessamir/widgetz/list_scroll_controller.h"

namespace tzm {

namespace {
// The spring is stepped on the animation clock for at most this long.
constexpr int kSpringTickerMs = 10000;
}  // namespace

DynamicListWidget::DynamicListWidget(DynamicListNotifier* notifier, Options options,
                                     QWidget* parent)
    : QWidget(parent),
      _notifier(notifier),
      _options(std::move(options)),
      _controller(_options.controller ? _options.controller : new ListScrollController(this)),
      _viewport(new QWidget(this)),
      _springTicker(new QVariantAnimation(this)) {
  setProperty("restorationId", QStringLiteral("ListDynamicWidget"));
  _viewport->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  _viewport->installEventFilter(this);
  // The animated value itself is not used; the ticker serves as a clock, its current time of 500
  // ms being 0.5 s for the spring.
  _springTicker->setStartValue(0);
  _springTicker->setEndValue(kSpringTickerMs);
  _springTicker->setDuration(kSpringTickerMs);
  connect(_springTicker, &QVariantAnimation::valueChanged, this, [this] {
    if (!_spring) return;
    const double t = _springTicker->currentTime() / 1000.0;
    if (_spring->isDone(t)) {
      // The position at a very late time is the spring's resting place. It is read before
      // stopSpring(), which discards the spring.
      const double rest = _spring->x(1e9);
      stopSpring();
      _controller->setOffset(rest);
      return;
    }
    _controller->setOffset(_spring->x(t));
  });
  // The ticker ran out before the spring counted as done: go straight to its rest, so the list is
  // not left past an end.
  connect(_springTicker, &QVariantAnimation::finished, this, [this] {
    if (!_spring) return;
    const double rest = _spring->x(1e9);
    _spring.reset();
    _controller->setOffset(rest);
  });
  connect(_controller, &ListScrollController::offsetChanged, this,
          &DynamicListWidget::onOffsetChanged);
  if (_notifier) connect(_notifier, &ChangeNotifier::changed, this, &DynamicListWidget::rebuild);
  // Attached before the first rebuild(), which reads the offset and sets the extents.
  _controller->attach(0, 0);
  rebuild();
}

DynamicListWidget::~DynamicListWidget() {
  // A controller the list made is its child and goes with it; one handed in may live on, so it is
  // told that the list is gone.
  if (_controller->parent() != this) _controller->detach();
}

DynamicListNotifier* DynamicListWidget::notifierOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* list = qobject_cast<const DynamicListWidget*>(w)) return list->notifier();
  }
  return nullptr;
}

// With _first at 9, row 12 is slot 3; rows outside the window give null.
QWidget* DynamicListWidget::rowWidget(int index) const {
  const int at = index - _first;
  return at >= 0 && at < _slots.size() ? _slots[at].widget.data() : nullptr;
}

bool DynamicListWidget::isSpringing() const {
  return _spring.has_value();
}

int DynamicListWidget::rowWidth() const {
  return std::max(0, _viewport->width() - _options.listPadding.left() -
                         _options.listPadding.right() - _options.rowPadding.left() -
                         _options.rowPadding.right());
}

// An empty widget without a layout hints at -1, which counts as 0, so such a row takes up just its
// padding.
int DynamicListWidget::measure(QWidget* widget) const {
  const int width = rowWidth();
  const int height =
      widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  return std::max(0, height) + _options.rowPadding.top() + _options.rowPadding.bottom();
}

// The view is taken out of `reusable`, so what is left there after a rebuild belongs to rows no
// longer placed. A view deleted elsewhere reads as null here and is made anew.
QWidget* DynamicListWidget::viewFor(int index, int count,
                                    QHash<const void*, QPointer<QWidget>>& reusable) {
  const void* key = _notifier->rowKey(index);
  QPointer<QWidget> widget = reusable.take(key);
  if (widget) {
    _notifier->updateWidget(widget, index, _options.options, count);
  } else {
    widget = _notifier->genWidget(this, index, _options.options, count);
    // A row without a view gets an empty one, so that slots and row indexes stay in step.
    if (!widget) widget = new QWidget();
    widget->setParent(_viewport);
    // Sized before it is shown: a widget shown unsized is fitted to its size hint at the default
    // width first, a whole layout of its content thrown away when the list places it.
    widget->resize(rowWidth(), widget->height());
  }
  widget->show();
  return widget;
}

int DynamicListWidget::appendRow(int index, int count,
                                 QHash<const void*, QPointer<QWidget>>& reusable) {
  QWidget* widget = viewFor(index, count, reusable);
  const int height = measure(widget);
  _slots.append({_notifier->rowKey(index), widget, height});
  // The sum and the count cover every row laid so far, a row built again counting again; releasing
  // a row does not lower them.
  _measuredSum += height;
  ++_measuredCount;
  return height;
}

int DynamicListWidget::prependRow(int count) {
  QHash<const void*, QPointer<QWidget>> none;
  const int index = _first - 1;
  QWidget* widget = viewFor(index, count, none);
  const int height = measure(widget);
  _slots.prepend({_notifier->rowKey(index), widget, height});
  _measuredSum += height;
  ++_measuredCount;
  _first = index;
  // The new row grows upwards, so the rows already built keep their place in the content. If the
  // heights assumed for the rows above were wrong, row 0 ends up off 0, which ensureBuilt()
  // corrects.
  _firstTop -= height;
  return height;
}

double DynamicListWidget::meanHeight() const {
  return _measuredCount > 0 ? _measuredSum / _measuredCount : 0;
}

double DynamicListWidget::heightOf(int index) const {
  const auto it = _heights.constFind(_notifier->rowKey(index));
  return it != _heights.constEnd() ? *it : meanHeight();
}

void DynamicListWidget::release(const Slot& slot, bool now) {
  // Stored even when the view is already gone, so a later walk in jumpWindow() can use the
  // measured height rather than the mean.
  _heights.insert(slot.key, slot.height);
  if (!slot.widget) return;
  slot.widget->hide();
  // A view may be releasing itself from one of its own callbacks: then it goes later.
  if (now) {
    delete slot.widget.data();
  } else {
    slot.widget->deleteLater();
  }
}

void DynamicListWidget::rebuild() {
  if (!_notifier) return;
  const int count = _notifier->rowCount();
  // Every view made so far, by its row; those not placed again go at the end.
  QHash<const void*, QPointer<QWidget>> views;
  for (const Slot& slot : std::as_const(_slots)) views.insert(slot.key, slot.widget);
  QHash<const void*, int> heights;
  for (const Slot& slot : std::as_const(_slots)) heights.insert(slot.key, slot.height);
  const int previouslyBuilt = builtCount();
  const void* firstKey = _slots.isEmpty() ? nullptr : _slots.first().key;
  _slots.clear();
  // Keys of departed rows pile up here: with 100 rows the map is emptied once it holds more than
  // 1224. That costs only precision, as heightOf() then falls back to the mean.
  if (_heights.size() > 2 * count + 1024) _heights.clear();  // rows long gone

  // The built rows start again at the same row wherever it moved; from the start when it left.
  int first = 0;
  if (_first > 0 && firstKey) {
    // Used when the old first row is not found: the window keeps its index, cut to the count. With
    // _first at 9 and 5 rows left it becomes 5, nothing is built below, and ensureBuilt() restarts
    // at row 0.
    first = std::min(_first, count);
    for (int i = 0; i < count; ++i) {
      if (_notifier->rowKey(i) == firstKey) {
        first = i;
        break;
      }
    }
  }
  _first = first;
  if (_first == 0) _firstTop = 0;

  const double needed = _controller->offset() + 2.0 * _viewport->height();
  double built = _options.listPadding.top() + _firstTop;
  // Lays at least as many rows as before, so that their views are reused, and goes on to one
  // viewport past the visible area: at offset 0 and 800 high, up to 1600, or 40 rows of 40.
  for (int i = _first; i < count && (i - _first < previouslyBuilt || built < needed); ++i) {
    built += appendRow(i, count, views);
  }
  for (auto it = views.begin(); it != views.end(); ++it) {
    release({it.key(), it.value(), heights.value(it.key())}, false);
  }
  ensureBuilt(false);
  updateExtents();
  // The content may have shrunk under the offset.
  if (!_spring && !_dragLastY && _controller->offset() > maxExtent()) {
    // A drag or a running spring may hold the offset past the end; the spring brings it back then.
    _controller->setOffset(maxExtent());
  }
  layoutRows();
}

// Walks from the nearer edge of the old window by remembered or mean heights, building nothing on
// the way. With rows of 40 and a window ending at 1600 before row 40, a `top` of 159200 lands on
// row 3980.
void DynamicListWidget::jumpWindow(double top) {
  const int count = _notifier->rowCount();
  double end = _firstTop;
  for (const Slot& slot : std::as_const(_slots)) end += slot.height;
  int index;
  double pos;
  if (!_slots.isEmpty() && top >= end) {
    index = _first + builtCount();
    pos = end;
    while (index < count - 1 && pos + heightOf(index) <= top) pos += heightOf(index++);
  } else {
    index = _first;
    pos = _firstTop;
    while (index > 0 && pos > top) pos -= heightOf(--index);
  }
  for (const Slot& slot : std::as_const(_slots)) release(slot, true);
  _slots.clear();
  _first = std::clamp(index, 0, std::max(0, count - 1));
  // Row 0 starts at 0 whatever the estimates added up to.
  _firstTop = _first == 0 ? 0 : std::max(0.0, pos);
}

void DynamicListWidget::ensureBuilt(bool releaseNow) {
  if (!_notifier) return;
  const int count = _notifier->rowCount();
  // The list shrank to before the window: start again at row 0.
  if (_first > 0 && _first >= count) {
    for (const Slot& slot : std::as_const(_slots)) release(slot, releaseNow);
    _slots.clear();
    _first = 0;
    _firstTop = 0;
  }
  const double view = _viewport->height();
  const double offset = _controller->offset();
  const double pad = _options.listPadding.top();
  // Built: one viewport either side of the visible area; kept: two.
  const double buildLo = offset - view;
  // With 800 in view at offset 2000, rows are built from 1200 to 3600 and kept from 400 to 4400.
  // The gap between the two ranges keeps small moves back and forth from deleting and rebuilding
  // the same rows.
  const double buildHi = offset + 2 * view;
  const double keepLo = offset - 2 * view;
  const double keepHi = offset + 3 * view;

  double top = pad + _firstTop;
  double bottom = top;
  for (const Slot& slot : std::as_const(_slots)) bottom += slot.height;
  // The window lies wholly outside the kept range: move it, rather than build every row in
  // between.
  if (!_slots.isEmpty() && (bottom < keepLo || top > keepHi)) {
    jumpWindow(std::max(0.0, buildLo - pad));
    top = bottom = pad + _firstTop;
  }
  // Rows built from none (a list shown, a jump): those in view now, the viewport beyond them one
  // event-loop turn later, so that the frame waits only for the rows it shows.
  double buildTo = buildHi;
  if (_slots.isEmpty() && view > 0 && count > 0) {
    buildTo = offset + view;
  }
  // One queued call at a time is enough, as it reads the offset afresh when it runs. By then there
  // are slots, so it builds the full range. With `this` as context it is dropped if the list is
  // deleted first.
  if (buildTo < buildHi && !_aheadPending) {
    _aheadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          _aheadPending = false;
          ensureBuilt(false);
          updateExtents();
          layoutRows();
        },
        Qt::QueuedConnection);
  }
  QHash<const void*, QPointer<QWidget>> none;
  while (_first + builtCount() < count && bottom < buildTo) {
    bottom += appendRow(_first + builtCount(), count, none);
  }
  while (_first > 0 && top > buildLo) top -= prependRow(count);
  // At least one slot stays, since an empty window would count as a list built from none.
  while (builtCount() > 1 && bottom - _slots.last().height > keepHi) {
    bottom -= _slots.last().height;
    release(_slots.takeLast(), releaseNow);
  }
  while (builtCount() > 1 && top + _slots.first().height < keepLo) {
    const Slot slot = _slots.takeFirst();
    top += slot.height;
    // The rows that remain keep their place: releasing nine rows of 40 from the start moves
    // _firstTop from 0 to 360.
    _firstTop += slot.height;
    ++_first;
    release(slot, releaseNow);
  }
  // Heights guessed for rows never built put the first row elsewhere than 0: start the content
  // there again, keeping what is on screen in place.
  if (_first == 0 && _firstTop != 0) {
    // If row 0 came out at -60 with the offset at 100, it moves to 0 and the offset to 160: still
    // 160 apart. _firstTop is cleared first, so that ensureBuilt(), entered again through the
    // offset change, does not shift twice.
    const double shift = _firstTop;
    _firstTop = 0;
    _controller->setOffset(offset - shift);
  }
}

double DynamicListWidget::contentExtent() const {
  double extent = _options.listPadding.top() + _options.listPadding.bottom() + _firstTop;
  for (const Slot& slot : _slots) extent += slot.height;
  const int count = _notifier ? _notifier->rowCount() : 0;
  // With 500 rows of which the first 40 are built at 40 each, 1600 is measured and 460 * 40
  // estimated: 20000 without padding.
  const int after = count - _first - builtCount();
  // The unbuilt rest, at the mean height of the rows measured.
  if (after > 0) extent += meanHeight() * after;
  return extent;
}

double DynamicListWidget::maxExtent() const {
  return std::max(0.0, contentExtent() - _viewport->height());
}

void DynamicListWidget::updateExtents() {
  _controller->setExtents(maxExtent(), _viewport->height());
}

void DynamicListWidget::layoutRows() {
  const int width = rowWidth();
  const int x = _options.listPadding.left() + _options.rowPadding.left();
  const double offset = _controller->offset();
  // In a reversed list `edge` is the bottom of the next row and moves up, otherwise its top and
  // moves down. Reversed, 800 high and at offset 100 without padding, row 0 has its bottom at 900
  // and is partly below the view.
  double edge = _options.reverse
                    ? _viewport->height() - _options.listPadding.bottom() + offset - _firstTop
                    : _options.listPadding.top() + _firstTop - offset;
  for (const Slot& slot : std::as_const(_slots)) {
    if (!slot.widget) continue;
    const double top = _options.reverse ? edge - slot.height : edge;
    slot.widget->setGeometry(
        x, static_cast<int>(std::lround(top)) + _options.rowPadding.top(), width,
        slot.height - _options.rowPadding.top() - _options.rowPadding.bottom());
    edge = _options.reverse ? edge - slot.height : edge + slot.height;
  }
}

bool DynamicListWidget::eventFilter(QObject* watched, QEvent* event) {
  // A row view asked to be measured again (its content grew or shrank).
  if (watched == _viewport && event->type() == QEvent::LayoutRequest) {
    bool changed = false;
    for (Slot& slot : _slots) {
      if (!slot.widget) continue;
      const int height = measure(slot.widget);
      changed = changed || height != slot.height;
      slot.height = height;
    }
    // Requests that change no height end here, after the measuring alone.
    if (changed) {
      ensureBuilt(false);
      updateExtents();
      layoutRows();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DynamicListWidget::resizeEvent(QResizeEvent*) {
  // The viewport comes first: rowWidth() reads its width, and a new width can change the height of
  // each built row, which ensureBuilt() then relies on.
  _viewport->setGeometry(rect().marginsRemoved(_options.padding));
  for (Slot& slot : _slots) {
    if (slot.widget) slot.height = measure(slot.widget);
  }
  ensureBuilt(true);
  updateExtents();
  layoutRows();
}

void DynamicListWidget::onOffsetChanged() {
  ensureBuilt(true);
  updateExtents();
  layoutRows();
}

void DynamicListWidget::scrollBy(double delta) {
  const double offset = _controller->offset();
  const double max = maxExtent();
  double target = offset + delta;
  // Inside the extents the content follows the pointer; past them it lags behind.
  if (target < 0 && delta < 0) {
    // Only the part of the step beyond the end is slowed: from offset 30 a delta of -100 takes 30
    // in full and 70 at half, ending at -35. A step back towards the content is not slowed.
    const double inside = std::max(0.0, offset);
    target = offset - std::min(inside, -delta) -
             (-delta - std::min(inside, -delta)) * kOverscrollFriction;
  } else if (target > max && delta > 0) {
    const double inside = std::max(0.0, max - offset);
    target =
        offset + std::min(inside, delta) + (delta - std::min(inside, delta)) * kOverscrollFriction;
  }
  _controller->setOffset(target);
  if (target < 0) Q_EMIT overscrolled(target);
  if (target > max) Q_EMIT overscrolled(target - max);
}

void DynamicListWidget::springBack() {
  stopSpring();
  _spring = _physics.springBack(_controller->offset(), 0, 0, maxExtent());
  // Within the extents there may be nothing to spring back from; the ticker then stays still. A
  // start after the stop counts from 0 again, as the new spring expects.
  if (_spring) _springTicker->start();
}

void DynamicListWidget::stopSpring() {
  _spring.reset();
  _springTicker->stop();
}

void DynamicListWidget::wheelEvent(QWheelEvent* event) {
  Q_EMIT scrollStarted();
  stopSpring();
  _controller->stopAnimation();
  // Exact pixels are preferred where the device gives them; otherwise 120 units are one notch, so
  // 60 move the list by 25 pixels.
  const double pixels = !event->pixelDelta().isNull()
                            ? event->pixelDelta().y()
                            : event->angleDelta().y() / 120.0 * kWheelNotchPx;
  // Wheel up shows what lies above: older rows in a reversed list.
  scrollBy(_options.reverse ? pixels : -pixels);
  // A wheel has no release to wait for, so each step past an end starts its own way back.
  springBack();
  event->accept();
}

void DynamicListWidget::keyPressEvent(QKeyEvent* event) {
  // A page leaves one notch of the old view visible, 750 of 800, and is never less than a notch in
  // a very low viewport.
  const double page = std::max(kWheelNotchPx, _viewport->height() - kWheelNotchPx);
  // Steps towards the top as shown: in a reversed list, towards the larger offsets.
  double up = 0;
  switch (event->key()) {
    case Qt::Key_Up:
      up = kWheelNotchPx;
      break;
    case Qt::Key_Down:
      up = -kWheelNotchPx;
      break;
    case Qt::Key_PageUp:
      up = page;
      break;
    case Qt::Key_PageDown:
      up = -page;
      break;
    case Qt::Key_Home:
    case Qt::Key_End: {
      stopSpring();
      // The far end is the one at the largest offset: Home in a reversed list, End in any other.
      const bool farEnd = (event->key() == Qt::Key_Home) == _options.reverse;
      // The far end's extent is an estimate until its rows are built: follow it as it settles.
      for (int i = 0; i < 3; ++i) {
        const double edge = farEnd ? maxExtent() : 0;
        if (_controller->offset() == edge) break;
        _controller->jumpTo(edge);
      }
      event->accept();
      return;
    }
    default:
      return QWidget::keyPressEvent(event);
  }
  stopSpring();
  // From offset 200, Up leads to 250 in a reversed list and to 150 otherwise.
  _controller->jumpTo(_controller->offset() + (_options.reverse ? up : -up));
  event->accept();
}

void DynamicListWidget::mousePressEvent(QMouseEvent* event) {
  stopSpring();
  _controller->stopAnimation();
  // Holding a value also marks a drag in progress: moves are ignored without it, and rebuild()
  // leaves the offset alone while it is set.
  _dragLastY = event->position().y();
  _dragMoved = false;
  event->accept();
}

void DynamicListWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragLastY) return;
  const double dy = event->position().y() - *_dragLastY;
  // Reported once per drag, at the first vertical movement; a press alone or a sideways move does
  // not count.
  if (!_dragMoved && dy != 0) {
    _dragMoved = true;
    Q_EMIT scrollStarted();
  }
  _dragLastY = event->position().y();
  // The content follows the pointer: dragging down shows what lies above.
  scrollBy(_options.reverse ? dy : -dy);
  event->accept();
}

void DynamicListWidget::mouseReleaseEvent(QMouseEvent* event) {
  _dragLastY.reset();
  springBack();
  event->accept();
}

}  // namespace tzm
