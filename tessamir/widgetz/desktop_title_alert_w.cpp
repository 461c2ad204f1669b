/*
 * Paints the title or an alert in the same place, from two remembered alerts and one animation
 * value. An alert from the notifier becomes the current one and the controller runs forward; at
 * its end the hold timer starts. When the hold is over, the widget either runs back to the title
 * and then reports completion, or, with more alerts queued, reports at once and takes the next one
 * from within that call. Painting only reads this state, so the handlers set it before they
 * animate.
 */
#include "tessamir/widgetz/desktop_title_alert_w.h"

#include <QCoreApplication>
#include <QPainter>

#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widgetz/alert_face.h"
#include "tessamir/widgetz/alert_transition.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

DesktopTitleAlertW::DesktopTitleAlertW(QWidget* parent)
    : QWidget(parent), _controller(new AnimationController(kTransition, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(_controller, &AnimationController::ticked, this, qOverload<>(&QWidget::update));
  connect(&GlobalUIAlert::desktopAlertNotifier(), &AlertNotifier::changed, this,
          &DesktopTitleAlertW::_onAlertNotified);
  // Set after connecting, so that an alert published in answer to it would find this widget
  // listening.
  GlobalUIAlert::setDesktopTitleMounted(true);
}

DesktopTitleAlertW::~DesktopTitleAlertW() {
  // The timer and the animation stop first, as their callbacks use this widget. The notifier is
  // disconnected before the flag is cleared, so no alert can start here during teardown.
  _holdTimer.reset();
  _controller->stop();
  disconnect(&GlobalUIAlert::desktopAlertNotifier(), nullptr, this, nullptr);
  GlobalUIAlert::setDesktopTitleMounted(false);
  // Without this report the alert cut short would never be completed. The application object is
  // the call's context and the lambda captures nothing, so the call outlives this widget.
  if (_owesCompletion) {
    // Not from inside a teardown: the next alert may open an overlay in this window.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { GlobalUIAlert::onDesktopAlertComplete(); },
        Qt::QueuedConnection);
  }
}

QSize DesktopTitleAlertW::sizeHint() const {
  return QSize(kMaxFaceWidth, 56);
}

double DesktopTitleAlertW::transitionValue() const {
  return alertEaseInOut(_controller->value());
}

QRectF DesktopTitleAlertW::faceRectOf(const AlertData& alert, int weight) const {
  QSizeF size = AlertFace::fittedSize(alert, std::min(kMaxFaceWidth, width()), weight);
  size.setHeight(std::min<qreal>(size.height(), height()));
  QRectF box(QPointF(0, 0), size);
  box.moveCenter(QRectF(rect()).center());
  return box;
}

QRectF DesktopTitleAlertW::faceRect() const {
  return _currentAlert ? faceRectOf(*_currentAlert) : QRectF();
}

void DesktopTitleAlertW::_onAlertNotified() {
  const std::optional<AlertData>& alert = GlobalUIAlert::desktopAlertNotifier().value();
  // An emptied notifier is a change too; the alert on screen still runs its course.
  if (!alert) return;
  const bool chained = _chainNext && _currentAlert.has_value();
  _chainNext = false;
  _owesCompletion = true;
  // This choice decides what paintEvent() starts from: the previous alert when chained, the title
  // when empty.
  _previousAlert = chained ? _currentAlert : std::nullopt;
  _currentAlert = *alert;
  update();
  _controller->forward(0.0, [this] {
    _previousAlert.reset();
    update();
    _holdTimer = UiRuntime::timers().start(_currentAlert->duration, UiTimers::once,
                                           [this] { _onHoldComplete(); });
  });
}

void DesktopTitleAlertW::_onHoldComplete() {
  if (!GlobalUIAlert::hasQueuedAlerts()) {
    _animateBackToTitle();
    return;
  }
  // The next alert arrives inside this call, from the alert held now.
  _chainNext = true;
  _complete();
}

void DesktopTitleAlertW::_animateBackToTitle() {
  _controller->reverse(std::nullopt, [this] {
    // Dropped before _complete(): an alert delivered inside that call sets _currentAlert anew, and
    // a later reset would erase it.
    _currentAlert.reset();
    update();
    _complete();
  });
}

void DesktopTitleAlertW::_complete() {
  // Cleared before the call, because the next alert may arrive inside it and set the flag again
  // for itself.
  _owesCompletion = false;
  GlobalUIAlert::onDesktopAlertComplete();
}

void DesktopTitleAlertW::paintTitle(QPainter& painter, double opacity) const {
  if (opacity <= 0) return;
  const TzmTheme& theme = KitTheme::current();
  const TextStyle& style = theme.appBarTheme.titleTextStyle.color.isValid()
                               ? theme.appBarTheme.titleTextStyle
                               : theme.textTheme.titleLarge;
  painter.save();
  painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
  painter.setFont(theme.font(style));
  painter.setPen(style.color);
  painter.drawText(rect(), Qt::AlignCenter, titleText());
  painter.restore();
}

void DesktopTitleAlertW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double v = transitionValue();
  if (!_currentAlert || v <= 0) {
    paintTitle(painter, 1);
    return;
  }
  const AlertData current = *_currentAlert;
  const QRectF currentBox = faceRectOf(current);
  const AlertAnimation style = currentAlertAnimation();
  FacePainter incoming = [current, currentBox](QPainter& p) {
    AlertFace::paint(p, currentBox, current);
  };

  if (!_previousAlert) {
    if (style == AlertAnimation::fade) {
      // The title is gone at v = 0.5, where the alert begins: never both at once.
      paintTitle(painter, std::clamp(1 - 2 * v, 0.0, 1.0));
      // At v = 0.25 the title is at 0.5 and the alert hidden; at v = 0.75 the alert stands alone
      // at 0.5. Running back gives the same steps in reverse.
      const double alertOpacity = std::clamp(2 * v - 1, 0.0, 1.0);
      if (alertOpacity > 0) {
        painter.save();
        painter.setOpacity(alertOpacity);
        incoming(painter);
        painter.restore();
      }
      return;
    }
    paintFlip(
        painter, style, v, [this](QPainter& p) { paintTitle(p, 1); }, QRectF(rect()).center(),
        incoming, currentBox.center());
    return;
  }

  const AlertData previous = *_previousAlert;
  if (style == AlertAnimation::fade) {
    const QRectF from = faceRectOf(previous, 500);
    const QRectF to = faceRectOf(current, 500);
    // Both faces share a centre, so the union has the larger width and the larger height: faces
    // 200 and 300 wide give a box of 300. They are measured at weight 500 because the texts are
    // drawn at it.
    const QRectF box = from.united(to);
    AlertFace::paintBox(painter, box,
                        lerpColor(previous.backgroundColor, current.backgroundColor, v));
    AlertFace::paintText(painter, box, previous, 1 - v, 500);
    AlertFace::paintText(painter, box, current, v, 500);
    return;
  }
  const QRectF previousBox = faceRectOf(previous);
  paintFlip(
      painter, style, v,
      [previous, previousBox](QPainter& p) { AlertFace::paint(p, previousBox, previous); },
      previousBox.center(), incoming, currentBox.center());
}

}  // namespace tzm
