/*
 * Draws a row of pages shifted by one scroll offset, with page i at i × width - offset. Drags
 * write the offset directly, while releases, wheel turns and jumps choose a target page, make it
 * current through setIndex() and then move the offset there. Making a page current also drops and
 * builds pages around it. Decoded pictures come back from the thread pool through a poster and are
 * accepted only if the page still has the generation the decode started with. Zoom and pan are
 * kept per page and reset when it stops being current.
 */
#include "tessamir/widgetz/zoom_gallery_w.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QThreadPool>
#include <QWheelEvent>
#include <cmath>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir_core/asyncz/thread_executor.h"

namespace tzm {

namespace {

constexpr int kSpinnerSize = 36;

// turn is a share of one full turn. drawArc() counts sixteenths of a degree counterclockwise, so
// the minus sign makes it run clockwise: 0.25 starts the arc at -90 degrees. The arc covers 270
// degrees, leaving a quarter open.
void paintSpinner(QPainter& painter, QPointF centre, double turn) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
  const QRectF ring(centre.x() - kSpinnerSize / 2.0, centre.y() - kSpinnerSize / 2.0, kSpinnerSize,
                    kSpinnerSize);
  painter.drawArc(ring, static_cast<int>(-turn * 360 * 16), 270 * 16);
  painter.restore();
}

// Turns for as long as it is shown.
class GallerySpinnerW final : public QWidget {
 public:
  explicit GallerySpinnerW(QWidget* parent)
      : QWidget(parent), _turn(new AnimationController(ZoomGalleryW::kSpinnerTurn, this)) {
    setObjectName(QStringLiteral("gallery-spinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_turn, &AnimationController::ticked, this, [this] { update(); });
  }

 protected:
  void showEvent(QShowEvent*) override { spin(); }
  void hideEvent(QHideEvent*) override { _turn->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintSpinner(painter, QRectF(rect()).center(), _turn->value());
  }

 private:
  // Each finished turn starts the next. The angles at 1 and 0 are the same, so the restart does
  // not show.
  void spin() {
    _turn->forward(0.0, [this] { spin(); });
  }
  AnimationController* _turn;
};

double easeOutCubic(double t) {
  static const QEasingCurve curve(QEasingCurve::OutCubic);
  return curve.valueForProgress(t);
}

}  // namespace

// The start index is clamped, so 7 of 3 pages becomes 2, and an empty gallery stays at 0. The
// offset remains 0 until resizeEvent() sets it from the width.
ZoomGalleryW::ZoomGalleryW(int count, int initialIndex, ItemBuilder builder, QWidget* parent)
    : QWidget(parent),
      _count(std::max(0, count)),
      _index(std::clamp(initialIndex, 0, std::max(0, count - 1))),
      _builder(std::move(builder)),
      _snap(new AnimationController(kSnapDuration, this)),
      _spin(new AnimationController(kSpinnerTurn, this)),
      _executor(std::make_unique<ThreadExecutor>()) {
  setObjectName(QStringLiteral("zoom-gallery"));
  // paintEvent() fills the whole widget with black, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents);
  // The sine is 0 at both ends of the animation, so a bounce shifts only the way, not the start or
  // the goal. With equal start and goal and a bounce of 60, the row is 60 px off halfway through
  // and then returns.
  connect(_snap, &AnimationController::ticked, this, [this](double t) {
    _offset =
        _animFrom + (_animTo - _animFrom) * easeOutCubic(t) + _animBounce * std::sin(M_PI * t);
    placeWidgets();
    update();
  });
  connect(_spin, &AnimationController::ticked, this, [this] { update(); });
  keepPages();
}

// Defined here because the header only forward-declares ThreadExecutor, and unique_ptr needs the
// complete type to delete it.
ZoomGalleryW::~ZoomGalleryW() = default;

QWidget* ZoomGalleryW::makeSpinner(QWidget* parent) {
  return new GallerySpinnerW(parent);
}

bool ZoomGalleryW::isDecoding(int index) const {
  auto it = _pages.find(index);
  return it != _pages.end() && it->second.decoding;
}

bool ZoomGalleryW::hasPicture(int index) const {
  auto it = _pages.find(index);
  return it != _pages.end() && !it->second.image.isNull();
}

QImage ZoomGalleryW::picture(int index) const {
  auto it = _pages.find(index);
  return it != _pages.end() ? it->second.image : QImage();
}

QWidget* ZoomGalleryW::pageWidget(int index) const {
  auto it = _pages.find(index);
  return it != _pages.end() ? it->second.widget.data() : nullptr;
}

// The scale at which the whole picture is visible. A 1600 x 900 picture in an 800 x 600 widget
// gives min(0.5, 0.667) = 0.5, where coverOf() gives 0.667. Both return 0 for a null picture or an
// empty widget, which also avoids dividing by zero.
double ZoomGalleryW::fitOf(const QImage& image) const {
  if (image.isNull() || width() <= 0 || height() <= 0) return 0;
  const QSizeF size = image.deviceIndependentSize();
  return std::min(width() / size.width(), height() / size.height());
}

double ZoomGalleryW::coverOf(const QImage& image) const {
  if (image.isNull() || width() <= 0 || height() <= 0) return 0;
  const QSizeF size = image.deviceIndependentSize();
  return std::max(width() / size.width(), height() / size.height());
}

double ZoomGalleryW::fitScale(int index) const {
  return fitOf(picture(index));
}

double ZoomGalleryW::maxScale(int index) const {
  return kMaxCoverFactor * coverOf(picture(index));
}

double ZoomGalleryW::scaleOf(int index) const {
  auto it = _pages.find(index);
  if (it == _pages.end()) return 0;
  return fitOf(it->second.image) * it->second.zoom;
}

QPointF ZoomGalleryW::panOf(int index) const {
  auto it = _pages.find(index);
  return it != _pages.end() ? it->second.pan : QPointF();
}

double ZoomGalleryW::maxOffset() const {
  return std::max(0, _count - 1) * double(width());
}

bool ZoomGalleryW::isZoomed() const {
  auto it = _pages.find(_index);
  // The small tolerance keeps rounding errors from counting as zoom, which would make drags pan
  // instead of turning pages.
  return it != _pages.end() && !it->second.image.isNull() && it->second.zoom > 1.0001;
}

void ZoomGalleryW::keepPages() {
  for (auto it = _pages.begin(); it != _pages.end();) {
    const int index = it->first;
    // Advanced before dropPage() erases the entry, as erasing from a map invalidates only the
    // iterator to the erased element.
    ++it;
    if (std::abs(index - _index) > 1) dropPage(index);
  }
  for (int i = _index - 1; i <= _index + 1; ++i) {
    if (i >= 0 && i < _count && !_pages.count(i)) build(i);
  }
  placeWidgets();
  update();
}

void ZoomGalleryW::dropPage(int index) {
  auto it = _pages.find(index);
  if (it == _pages.end()) return;
  // A decode still running finds its page gone (or of another generation) and is dropped.
  if (it->second.widget) it->second.widget->deleteLater();
  _pages.erase(it);
}

void ZoomGalleryW::build(int index) {
  Page& page = _pages[index];
  // Every build gets a new number, and it must be set before startDecode(), which captures it for
  // the check on return.
  page.generation = ++_generations;
  page.item = _builder ? _builder(index) : Item{};
  // decode wins over custom when both are set; with neither, the page stays black.
  if (page.item.decode) {
    startDecode(index);
  } else if (page.item.custom) {
    page.widget = page.item.custom();
    if (page.widget) {
      page.widget->setParent(this);
      page.widget->show();
    }
  }
}

void ZoomGalleryW::rebuildPage(int index) {
  if (!_pages.count(index)) return;
  dropPage(index);
  build(index);
  placeWidgets();
  update();
}

void ZoomGalleryW::startDecode(int index) {
  Page& page = _pages[index];
  page.decoding = true;
  // One animation serves all decoding pages, so it is not restarted while running. The decoding
  // flag has to be set first, because spinOn() turns only if it finds one.
  if (!_spin->isAnimating()) spinOn();
  const quint64 generation = page.generation;
  ThreadPoster poster = _executor->poster();
  // Copied, so the worker keeps its function even if the page is dropped meanwhile.
  std::function<QImage()> decode = page.item.decode;
  QThreadPool::globalInstance()->start([this, poster, decode, index, generation] {
    QImage image = decode();
    poster.post([this, image = std::move(image), index, generation]() mutable {
      auto it = _pages.find(index);
      // If a page of generation 4 is rebuilt as 5 during its decode, the result for 4 is discarded
      // here and the one for 5 fills the page.
      if (it == _pages.end() || it->second.generation != generation) return;
      Page& done = it->second;
      done.decoding = false;
      done.image = std::move(image);
      if (done.image.isNull() && done.item.failed) {
        done.widget = done.item.failed();
        if (done.widget) {
          done.widget->setParent(this);
          done.widget->show();
        }
      }
      placeWidgets();
      update();
      // Emitted last, when the page is complete and no reference to it is used any more, so a
      // handler may read the picture or rebuild the page.
      Q_EMIT decoded(index);
    });
  });
}

void ZoomGalleryW::spinOn() {
  bool any = false;
  for (const auto& [index, page] : _pages) any = any || page.decoding;
  // Checked again after each turn, so the animation ends by itself once no page is decoding.
  if (any) _spin->forward(0.0, [this] { spinOn(); });
}

// Pictures are painted at the offset, but host widgets are real children and must be moved
// whenever the offset or the size changes.
void ZoomGalleryW::placeWidgets() {
  for (auto& [index, page] : _pages) {
    if (!page.widget) continue;
    page.widget->setGeometry(static_cast<int>(std::lround(index * double(width()) - _offset)), 0,
                             width(), height());
  }
}

QRectF ZoomGalleryW::pictureRect(int index) const {
  auto it = _pages.find(index);
  if (it == _pages.end() || it->second.image.isNull()) return {};
  const Page& page = it->second;
  const double scale = fitOf(page.image) * page.zoom;
  const QSizeF size = page.image.deviceIndependentSize() * scale;
  const QPointF pageCentre(index * double(width()) - _offset + width() / 2.0, height() / 2.0);
  return QRectF(pageCentre + page.pan - QPointF(size.width() / 2, size.height() / 2), size);
}

void ZoomGalleryW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // Smooth only at rest: a moving row is redrawn at every frame.
  const bool moving = _dragging || _snap->isAnimating();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !moving);
  for (const auto& [index, page] : _pages) {
    const QRectF pageRect(index * double(width()) - _offset, 0, width(), height());
    if (!pageRect.intersects(rect())) continue;
    if (page.decoding) {
      paintSpinner(painter, pageRect.center(), _spin->value());
    } else if (!page.image.isNull()) {
      painter.save();
      // Keeps a zoomed picture from spilling over the neighbouring page.
      painter.setClipRect(pageRect);
      painter.drawImage(pictureRect(index), page.image);
      painter.restore();
    }
  }
}

void ZoomGalleryW::resizeEvent(QResizeEvent*) {
  // Resting offsets depend on the width: for page 2, growing from 800 to 1000 moves the offset
  // from 1600 to 2000. A running snap keeps control of the offset.
  if (!_snap->isAnimating()) _offset = _index * double(width());
  for (auto& [index, page] : _pages) clampPan(page, index);
  placeWidgets();
}

// Changes only which page is current; moving the offset is left to the caller. The same index
// returns early, with no signal and no reset of its zoom.
void ZoomGalleryW::setIndex(int index) {
  index = std::clamp(index, 0, std::max(0, _count - 1));
  if (index == _index) return;
  // The page left goes back to its fit.
  auto it = _pages.find(_index);
  if (it != _pages.end()) {
    it->second.zoom = 1.0;
    it->second.pan = {};
  }
  // Set before keepPages(), which chooses the pages to keep around it.
  _index = index;
  keepPages();
  Q_EMIT pageChanged(_index);
}

void ZoomGalleryW::animateTo(double target, double bounce) {
  // Starting from the present offset lets a new snap take over from an unfinished one without a
  // jump.
  _animFrom = _offset;
  _animTo = target;
  _animBounce = bounce;
  _snap->forward(0.0, [this] {
    _offset = _animTo;
    _animBounce = 0;
    placeWidgets();
    update();
  });
}

void ZoomGalleryW::jumpTo(int index, bool animate) {
  index = std::clamp(index, 0, std::max(0, _count - 1));
  setIndex(index);
  if (animate) {
    animateTo(index * double(width()));
  } else {
    // A snap still running would overwrite the offset at its next tick.
    _snap->stop();
    _offset = index * double(width());
    placeWidgets();
    update();
  }
}

void ZoomGalleryW::clampPan(Page& page, int index) const {
  Q_UNUSED(index);
  if (page.image.isNull()) {
    page.pan = {};
    return;
  }
  const QSizeF size = page.image.deviceIndependentSize() * (fitOf(page.image) * page.zoom);
  // The pan may reach half the overhang: a picture 1200 wide in an 800 wide widget moves up to 200
  // px either way. A side that fits has no room and stays centred.
  const double roomX = std::max(0.0, (size.width() - width()) / 2);
  const double roomY = std::max(0.0, (size.height() - height()) / 2);
  page.pan.setX(std::clamp(page.pan.x(), -roomX, roomX));
  page.pan.setY(std::clamp(page.pan.y(), -roomY, roomY));
}

void ZoomGalleryW::zoomBy(double factor, QPointF anchor) {
  auto it = _pages.find(_index);
  if (it == _pages.end() || it->second.image.isNull() || factor <= 0) return;
  Page& page = it->second;
  const double fit = fitOf(page.image);
  if (fit <= 0) return;
  // Zoom is relative to the fit scale, so the limit is converted: with fit 0.5 and cover 0.667 it
  // is 3 × 0.667 / 0.5 = 4.
  const double maxZoom = std::max(1.0, kMaxCoverFactor * coverOf(page.image) / fit);
  const double zoom = std::clamp(page.zoom * factor, 1.0, maxZoom);
  // Taken from the clamped zoom, not from factor, so the pan does not drift once a limit is
  // reached.
  const double applied = zoom / page.zoom;
  // The point under the anchor stays under it.
  const QPointF centre(width() / 2.0, height() / 2.0);
  // With the anchor 100 px right of the centre, no pan and a doubling, the pan becomes 100 - 200 =
  // -100. The clamp afterwards may still shift the point near the picture's edges.
  page.pan = (anchor - centre) - (anchor - centre - page.pan) * applied;
  page.zoom = zoom;
  clampPan(page, _index);
  update();
}

void ZoomGalleryW::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (_snap->isAnimating()) {
    // Pressing catches the row in mid-snap; the offset is read after the stop, so the drag goes on
    // from where it stands.
    _snap->stop();
    _animBounce = 0;
  }
  _dragging = true;
  _moved = false;
  _pressPos = _lastPos = event->position();
  _pressOffset = _offset;
}

void ZoomGalleryW::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragging) return;
  const QPointF delta = event->position() - _lastPos;
  _lastPos = event->position();
  _moved = _moved || (event->position() - _pressPos).manhattanLength() > 3;
  if (isZoomed()) {
    Page& page = _pages[_index];
    page.pan += delta;
    clampPan(page, _index);
    update();
    return;
  }
  // Measured from the press and not from the last move, so the resistance is applied once: 100 px
  // past the first page gives -35.
  double offset = _pressOffset - (event->position().x() - _pressPos.x());
  // Past either end the row follows only part of the way.
  if (offset < 0) offset *= kEdgeResistance;
  if (offset > maxOffset()) offset = maxOffset() + (offset - maxOffset()) * kEdgeResistance;
  _offset = offset;
  placeWidgets();
  update();
}

void ZoomGalleryW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_dragging) return;
  _dragging = false;
  if (isZoomed()) {
    update();
    return;
  }
  // In a widget 800 wide, a drag must exceed 120 px to turn, and it turns one page at most.
  // Shorter drags keep the index, and the animation brings the row back.
  const double moved = _offset - _index * double(width());
  int target = _index;
  if (moved > width() * kTurnShare) target = _index + 1;
  if (moved < -width() * kTurnShare) target = _index - 1;
  target = std::clamp(target, 0, std::max(0, _count - 1));
  setIndex(target);
  animateTo(target * double(width()));
}

void ZoomGalleryW::wheelEvent(QWheelEvent* event) {
  event->accept();
  const QPoint angle = event->angleDelta();
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
    const int steps = angle.y() != 0 ? angle.y() : angle.x();
    // A notch of 120 zooms by 1.2 and one of -120 undoes it. The power makes small steps add up to
    // the same result, so two of 60 equal one of 120.
    zoomBy(std::pow(1.2, steps / double(kWheelStep)), event->position());
    return;
  }
  if (isZoomed()) {
    Page& page = _pages[_index];
    page.pan += QPointF(angle.x(), angle.y()) / 2.0;
    clampPan(page, _index);
    update();
    return;
  }
  // Either axis turns pages: a mouse wheel has only the vertical one.
  _wheelAccumulated += std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
  // Small deltas add up, so three of 40 turn one page. The rest is then cleared, so one large
  // event still turns only one.
  if (std::abs(_wheelAccumulated) < kWheelStep) return;
  const int direction = _wheelAccumulated < 0 ? 1 : -1;
  _wheelAccumulated = 0;
  const int target = _index + direction;
  if (target < 0 || target >= _count) {
    // The end: the row gives a little and comes back.
    if (!_snap->isAnimating()) animateTo(_index * double(width()), direction * kBounce);
    return;
  }
  setIndex(target);
  animateTo(target * double(width()));
}

bool ZoomGalleryW::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture reports a change in scale, so 0.1 means a factor of 1.1. Its position is
      // global and must be mapped to the widget for the anchor.
      zoomBy(1.0 + gesture->value(), mapFromGlobal(gesture->globalPosition()));
      event->accept();
      return true;
    }
  }
  // Everything else must reach the base class, which dispatches to the paint, mouse and wheel
  // handlers above.
  return QWidget::event(event);
}

}  // namespace tzm
