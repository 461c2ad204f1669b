// A banner that slides up at the bottom of a page with a sheet's own success or error message,
// outside the alert service's queue and log, its kind's icon before the text. It leaves after its hold (3 s unless given) or at a
// tap; banners are independent of each other and may overlap.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>

#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

class AnimationController;

class BottomBannerAlertW : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSlide{300};
  static constexpr std::chrono::milliseconds kHold{3000};
  static constexpr int kSideMargin = 16;
  static constexpr int kFontPx = 20;

  // `severity` picks the icon before the text (none: no icon).
  BottomBannerAlertW(QString text, QColor color, AlertSeverity severity, int bottomInset,
                     QWidget* parent = nullptr, std::chrono::milliseconds hold = kHold);

  static QRect placement(const QRect& area, QWidget* content);

  // Runs once, after the slide out: the owner removes the banner.
  std::function<void()> onGone;

  const QString& text() const { return _text; }
  // 0: below its place, 1: in place.
  double slideValue() const;
  bool isLeaving() const { return _leaving; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void dismiss();
  QFont textFont() const;
  int iconSpace() const;

  QString _text;
  QColor _color;
  AlertSeverity _severity;
  int _bottomInset;
  AnimationController* _slide;
  UiTimerPtr _timer;
  bool _leaving = false;
};

}  // namespace tzm
