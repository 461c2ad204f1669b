// The alert presenter of the narrow layout: a barrier-less overlay entry just below the app bar.
// It brings each alert of the service's mobile notifier in, holds it, lets a tap cut it short, and
// goes away (through the service) when nothing more is queued. The service inserts and removes it.
#pragma once

#include <QWidget>
#include <optional>

#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

class AnimationController;

class MobileAlertOverlayW : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTransition{350};
  static constexpr int kSideMargin = 8;

  // `topOffset`: from the top of the window (its top inset + the app bar's height).
  explicit MobileAlertOverlayW(int topOffset, QWidget* parent = nullptr);
  ~MobileAlertOverlayW() override;

  // Where the overlay entry sits in the window's overlay area.
  static QRect placement(const QRect& area, QWidget* content);

  // Stops listening and clears the service's mounted flag; the alert it still held counts as shown.
  void unmount();

  int topOffset() const { return _topOffset; }
  const std::optional<AlertData>& currentAlert() const { return _currentAlert; }
  const std::optional<AlertData>& previousAlert() const { return _previousAlert; }
  bool isTransitioning() const { return _isTransitioning; }
  // The curved transition value.
  double transitionValue() const;
  // Where the face is drawn when no transition runs, in this widget.
  QRectF faceRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void _onAlertNotified();
  void _startHold();
  void _onHoldComplete();
  void _dismiss();
  void _animateOut();
  void _complete();
  void refresh();

  int _topOffset;
  AnimationController* _transitionController;
  std::optional<AlertData> _currentAlert;
  std::optional<AlertData> _previousAlert;
  bool _chainNext = false;
  bool _isTransitioning = false;
  bool _mounted = true;
  // The alert handed over has not been given back to the service yet.
  bool _owesCompletion = false;
  bool _pressed = false;
  UiTimerPtr _holdTimer;
};

}  // namespace tzm
