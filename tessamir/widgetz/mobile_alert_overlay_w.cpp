/*
 * Takes alerts from GlobalUIAlert one at a time: a change of the notifier starts the transition
 * in, its end starts the hold timer, and the end of the hold either reports completion, so a
 * queued alert can follow straight on, or animates the face out first. An alert taken is owed a
 * completion report, and _owesCompletion carries that debt, also into unmount(). _previousAlert
 * and _currentAlert are the two ends of the running transition, which paintEvent() draws.
 */
#include "tessamir/widgetz/mobile_alert_overlay_w.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/alert_face.h"
#include "tessamir/widgetz/alert_transition.h"
#include "tessamir/widgetz/global_ui_alert.h"

namespace tzm {

MobileAlertOverlayW::MobileAlertOverlayW(int topOffset, QWidget* parent)
    : QWidget(parent),
      _topOffset(topOffset),
      _transitionController(new AnimationController(kTransition, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(_transitionController, &AnimationController::ticked, this, qOverload<>(&QWidget::update));
  GlobalUIAlert::setMobileOverlayMounted(true);
  connect(&GlobalUIAlert::mobileAlertNotifier(), &AlertNotifier::changed, this,
          &MobileAlertOverlayW::_onAlertNotified);
}

MobileAlertOverlayW::~MobileAlertOverlayW() {
  unmount();
}

void MobileAlertOverlayW::unmount() {
  // The destructor calls this too, so a second call must do nothing; otherwise it would clear the
  // mounted flag again, perhaps after another overlay has set it.
  if (!_mounted) return;
  _mounted = false;
  _holdTimer.reset();
  _transitionController->stop();
  disconnect(&GlobalUIAlert::mobileAlertNotifier(), nullptr, this, nullptr);
  GlobalUIAlert::setMobileOverlayMounted(false);
  if (std::exchange(_owesCompletion, false)) {
    // Gone while holding an alert: it counts as shown. The service goes on from the event loop,
    // not from inside a teardown.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { GlobalUIAlert::onMobileAlertComplete(); },
        Qt::QueuedConnection);
  }
}

QRect MobileAlertOverlayW::placement(const QRect& area, QWidget* content) {
  auto* overlay = static_cast<MobileAlertOverlayW*>(content);
  // For an area 360 wide at 0,0 and a top offset of 80, the entry starts at 8,84 and is 344 wide.
  // The height comes from sizeHint(), not from the alert on show, so `content` has to be a
  // MobileAlertOverlayW.
  return QRect(area.left() + kSideMargin, area.top() + overlay->topOffset() + 4,
               std::max(0, area.width() - 2 * kSideMargin), overlay->sizeHint().height());
}

QSize MobileAlertOverlayW::sizeHint() const {
  return QSize(400, AlertFace::maxHeight());
}

double MobileAlertOverlayW::transitionValue() const {
  return alertEaseInOut(_transitionController->value());
}

QRectF MobileAlertOverlayW::faceRect() const {
  if (!_currentAlert) return {};
  return QRectF(QPointF(0, 0), AlertFace::size(*_currentAlert, width()));
}

void MobileAlertOverlayW::refresh() {
  update();
}

void MobileAlertOverlayW::_onAlertNotified() {
  const std::optional<AlertData>& alert = GlobalUIAlert::mobileAlertNotifier().value();
  if (!alert || !_mounted) return;
  // Only an alert still on show can be the one to change from; after an animation out there is
  // none, and the new alert comes in from nothing.
  const bool chained = _chainNext && _currentAlert.has_value();
  _chainNext = false;
  _owesCompletion = true;
  _previousAlert = chained ? _currentAlert : std::nullopt;
  _currentAlert = *alert;
  _isTransitioning = true;
  refresh();
  // The hold starts when the transition ends, so the alert's duration does not include the time it
  // took to come in.
  _transitionController->forward(0.0, [this] {
    if (!_mounted) return;
    _previousAlert.reset();
    _isTransitioning = false;
    refresh();
    _startHold();
  });
}

void MobileAlertOverlayW::_startHold() {
  // Needs a current alert, since its duration is read here.
  _holdTimer = UiRuntime::timers().start(_currentAlert->duration, UiTimers::once,
                                         [this] { _onHoldComplete(); });
}

void MobileAlertOverlayW::_onHoldComplete() {
  if (!GlobalUIAlert::hasQueuedAlerts()) {
    _animateOut();
    return;
  }
  // Set before completing, because the service may hand over the next alert within that call and
  // _onAlertNotified() reads the flag.
  _chainNext = true;
  _complete();
}

void MobileAlertOverlayW::_complete() {
  // Cleared before the call: an alert handed over during it sets the flag again, and clearing
  // afterwards would lose that new debt.
  _owesCompletion = false;
  GlobalUIAlert::onMobileAlertComplete();
}

void MobileAlertOverlayW::_dismiss() {
  _holdTimer.reset();
  // A tap may cut a transition short, so the state it would have ended in is set by hand here.
  if (_transitionController->isAnimating()) {
    _transitionController->stop();
    if (_mounted) {
      _previousAlert.reset();
      _isTransitioning = false;
      refresh();
    }
  }
  if (GlobalUIAlert::hasQueuedAlerts()) {
    _chainNext = true;
    _complete();
    return;
  }
  _animateOut();
}

void MobileAlertOverlayW::_animateOut() {
  if (!_mounted) return;
  // The alert becomes the previous one with nothing after it, so painting goes from its face to an
  // empty one.
  _previousAlert = _currentAlert;
  _currentAlert.reset();
  _isTransitioning = true;
  refresh();
  _transitionController->forward(0.0, [this] {
    if (_mounted) {
      _previousAlert.reset();
      _isTransitioning = false;
      refresh();
    }
    _complete();
    // No next alert was started by that call: the overlay goes.
    if (!GlobalUIAlert::isShowing()) GlobalUIAlert::removeMobileOverlay();
  });
}

void MobileAlertOverlayW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int w = width();
  auto boxOf = [w](const std::optional<AlertData>& alert) {
    return alert ? QRectF(QPointF(0, 0), AlertFace::size(*alert, w)) : QRectF();
  };
  auto faceOf = [&boxOf](const std::optional<AlertData>& alert) -> FacePainter {
    if (!alert) return {};
    // The painter keeps its own copies of the alert and its box, so it does not rely on the
    // reference passed in.
    return [alert, box = boxOf(alert)](QPainter& p) { AlertFace::paint(p, box, *alert); };
  };
  if (!_isTransitioning) {
    if (_currentAlert) AlertFace::paint(painter, boxOf(_currentAlert), *_currentAlert);
    return;
  }
  const double v = transitionValue();
  const AlertAnimation style = currentAlertAnimation();
  if (style == AlertAnimation::fade) {
    const QRectF from = boxOf(_previousAlert);
    const QRectF to = boxOf(_currentAlert);
    // Both texts share one box as tall as the taller face: 40 and 56 give 56. At v = 0.25 the old
    // text is drawn with 0.75 and the new one with 0.25.
    const QRectF box(0, 0, w, std::max(from.height(), to.height()));
    const QColor background =
        lerpColor(_previousAlert ? _previousAlert->backgroundColor : QColor(Qt::transparent),
                  _currentAlert ? _currentAlert->backgroundColor : QColor(Qt::transparent), v);
    AlertFace::paintBox(painter, box, background);
    if (_previousAlert) {
      AlertFace::paintText(painter, box, *_previousAlert, 1 - v);
    }
    if (_currentAlert) {
      AlertFace::paintText(painter, box, *_currentAlert, v);
    }
    return;
  }
  paintFlip(painter, style, v, faceOf(_previousAlert), boxOf(_previousAlert).center(),
            faceOf(_currentAlert), boxOf(_currentAlert).center());
}

void MobileAlertOverlayW::mousePressEvent(QMouseEvent* event) {
  // During a transition a press anywhere on the widget counts, because faceRect() covers just the
  // current alert and is empty while the last one leaves.
  _pressed = faceRect().contains(event->position()) || _isTransitioning;
  event->accept();
}

void MobileAlertOverlayW::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool tap = std::exchange(_pressed, false) && rect().contains(event->position().toPoint());
  if (tap && _mounted) _dismiss();
}

}  // namespace tzm
