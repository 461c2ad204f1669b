#include "tessamir/widgetz/dynamic_list_widget.h"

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
  _springTicker->setStartValue(0);
  _springTicker->setEndValue(kSpringTickerMs);
  _springTicker->setDuration(kSpringTickerMs);
  connect(_springTicker, &QVariantAnimation::valueChanged, this, [this] {
    if (!_spring) return;
    const double t = _springTicker->currentTime() / 1000.0;
    if (_spring->isDone(t)) {
      const double rest = _spring->x(1e9);
      stopSpring();
      _controller->setOffset(rest);
      return;
    }
    _controller->setOffset(_spring->x(t));
  });
  connect(_springTicker, &QVariantAnimation::finished, this, [this] {
    if (!_spring) return;
    const double rest = _spring->x(1e9);
    _spring.reset();
    _controller->setOffset(rest);
  });
  connect(_controller, &ListScrollController::offsetChanged, this,
          &DynamicListWidget::onOffsetChanged);
  if (_notifier) connect(_notifier, &ChangeNotifier::changed, this, &DynamicListWidget::rebuild);
  _controller->attach(0, 0);
  rebuild();
}

DynamicListWidget::~DynamicListWidget() {
  if (_controller->parent() != this) _controller->detach();
}

DynamicListNotifier* DynamicListWidget::notifierOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* list = qobject_cast<const DynamicListWidget*>(w)) return list->notifier();
  }
  return nullptr;
}

QWidget* DynamicListWidget::rowWidget(int index) const {
  return index >= 0 && index < _slots.size() ? _slots[index].widget.data() : nullptr;
}

bool DynamicListWidget::isSpringing() const {
  return _spring.has_value();
}

int DynamicListWidget::rowWidth() const {
  return std::max(0, _viewport->width() - _options.listPadding.left() -
                         _options.listPadding.right() - _options.rowPadding.left() -
                         _options.rowPadding.right());
}

int DynamicListWidget::measure(QWidget* widget) const {
  const int width = rowWidth();
  const int height =
      widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  return std::max(0, height) + _options.rowPadding.top() + _options.rowPadding.bottom();
}

int DynamicListWidget::appendRow(int index, int count,
                                 QHash<const void*, QPointer<QWidget>>& reusable) {
  const void* key = _notifier->rowKey(index);
  QPointer<QWidget> widget = reusable.take(key);
  if (widget) {
    _notifier->updateWidget(widget, index, _options.options, count);
  } else {
    widget = _notifier->genWidget(this, index, _options.options, count);
    if (!widget) widget = new QWidget();
    widget->setParent(_viewport);
  }
  widget->show();
  const int height = measure(widget);
  _slots.append({key, widget, height});
  return height;
}

void DynamicListWidget::rebuild() {
  if (!_notifier) return;
  const int count = _notifier->rowCount();
  // Every view made so far, by its row; those whose row left go at the end.
  QHash<const void*, QPointer<QWidget>> views = std::exchange(_kept, {});
  const int previouslyBuilt = builtCount();
  for (const Slot& slot : std::as_const(_slots)) views.insert(slot.key, slot.widget);
  _slots.clear();

  QSet<const void*> present;
  for (int i = 0; i < count; ++i) present.insert(_notifier->rowKey(i));

  const double needed = _controller->offset() + 2.0 * _viewport->height();
  double built = _options.listPadding.top() + _options.listPadding.bottom();
  for (int i = 0; i < count && (i < previouslyBuilt || built < needed); ++i) {
    built += appendRow(i, count, views);
  }
  for (auto it = views.begin(); it != views.end(); ++it) {
    if (!it.value()) continue;
    if (present.contains(it.key())) {
      it.value()->hide();
      _kept.insert(it.key(), it.value());
    } else {
      it.value()->hide();
      it.value()->deleteLater();
    }
  }
  ensureBuilt();
  updateExtents();
  // The content may have shrunk under the offset.
  if (!_spring && !_dragLastY && _controller->offset() > maxExtent()) {
    _controller->setOffset(maxExtent());
  }
  layoutRows();
}

void DynamicListWidget::ensureBuilt() {
  if (!_notifier) return;
  const int count = _notifier->rowCount();
  const double needed = std::max(0.0, _controller->offset()) + 2.0 * _viewport->height();
  double built = _options.listPadding.top() + _options.listPadding.bottom();
  for (const Slot& slot : std::as_const(_slots)) built += slot.height;
  while (builtCount() < count && built < needed) {
    const int i = builtCount();
    built += appendRow(i, count, _kept);
  }
}

double DynamicListWidget::contentExtent() const {
  double extent = _options.listPadding.top() + _options.listPadding.bottom();
  for (const Slot& slot : _slots) extent += slot.height;
  const int count = _notifier ? _notifier->rowCount() : 0;
  if (count > builtCount() && builtCount() > 0) {
    // The unbuilt rest, at the built rows' mean height.
    double rows = 0;
    for (const Slot& slot : _slots) rows += slot.height;
    extent += rows / builtCount() * (count - builtCount());
  }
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
  double edge = _options.reverse ? _viewport->height() - _options.listPadding.bottom() + offset
                                 : _options.listPadding.top() - offset;
  for (const Slot& slot : std::as_const(_slots)) {
    if (!slot.widget) continue;
    const double top = _options.reverse ? edge - slot.height : edge;
    slot.widget->setGeometry(
        x, static_cast<int>(std::lround(top)) + _options.rowPadding.top(), width,
        slot.height - _options.rowPadding.top() - _options.rowPadding.bottom());
    edge = _options.reverse ? edge - slot.height : edge + slot.height;
  }
}

void DynamicListWidget::resizeEvent(QResizeEvent*) {
  _viewport->setGeometry(rect().marginsRemoved(_options.padding));
  for (Slot& slot : _slots) {
    if (slot.widget) slot.height = measure(slot.widget);
  }
  ensureBuilt();
  updateExtents();
  layoutRows();
}

void DynamicListWidget::onOffsetChanged() {
  ensureBuilt();
  updateExtents();
  layoutRows();
}

void DynamicListWidget::scrollBy(double delta) {
  const double offset = _controller->offset();
  const double max = maxExtent();
  double target = offset + delta;
  // Inside the extents the content follows the pointer; past them it lags behind.
  if (target < 0 && delta < 0) {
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
  if (_spring) _springTicker->start();
}

void DynamicListWidget::stopSpring() {
  _spring.reset();
  _springTicker->stop();
}

void DynamicListWidget::wheelEvent(QWheelEvent* event) {
  stopSpring();
  _controller->stopAnimation();
  const double pixels = !event->pixelDelta().isNull()
                            ? event->pixelDelta().y()
                            : event->angleDelta().y() / 120.0 * kWheelNotchPx;
  // Wheel up shows what lies above: older rows in a reversed list.
  scrollBy(_options.reverse ? pixels : -pixels);
  springBack();
  event->accept();
}

void DynamicListWidget::mousePressEvent(QMouseEvent* event) {
  stopSpring();
  _controller->stopAnimation();
  _dragLastY = event->position().y();
  event->accept();
}

void DynamicListWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragLastY) return;
  const double dy = event->position().y() - *_dragLastY;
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
