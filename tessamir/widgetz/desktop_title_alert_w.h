// The title of the multi-column chat page's app bar, and the alert presenter of the wide layout:
// it shows "Chat Spaces" and, for each alert of the service's desktop notifier, turns or fades to
// the alert, holds it, and returns to the title or goes straight on to the next queued alert.
#pragma once

#include <QWidget>
#include <optional>

#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

class AnimationController;

class DesktopTitleAlertW : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTransition{350};
  static constexpr int kMaxFaceWidth = 480;

  explicit DesktopTitleAlertW(QWidget* parent = nullptr);
  // Gone while holding an alert: that alert counts as shown, and the service goes on with the next
  // (on the other presenter).
  ~DesktopTitleAlertW() override;

  static QString titleText() { return QStringLiteral("Chat Spaces"); }

  const std::optional<AlertData>& currentAlert() const { return _currentAlert; }
  const std::optional<AlertData>& previousAlert() const { return _previousAlert; }
  double transitionValue() const;
  // Where the current alert's face rests, in this widget.
  QRectF faceRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _onAlertNotified();
  void _onHoldComplete();
  void _animateBackToTitle();
  void _complete();
  QRectF faceRectOf(const AlertData& alert, int weight = 400) const;
  void paintTitle(QPainter& painter, double opacity) const;

  AnimationController* _controller;
  std::optional<AlertData> _currentAlert;
  std::optional<AlertData> _previousAlert;
  bool _chainNext = false;
  bool _owesCompletion = false;
  UiTimerPtr _holdTimer;
};

}  // namespace tzm
