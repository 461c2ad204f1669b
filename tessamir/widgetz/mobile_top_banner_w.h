// The alert service's fallback when its overlay presenter cannot be inserted: a plain banner at the
// top of the page, no transition, gone after the alert's duration or at a tap.
#pragma once

#include <QWidget>
#include <functional>

#include "tessamir/ui_utilz/alert_data.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

class MobileTopBannerW : public QWidget {
  Q_OBJECT

 public:
  MobileTopBannerW(AlertData alert, int topOffset, QWidget* parent = nullptr);

  static QRect placement(const QRect& area, QWidget* content);

  // Runs once, at the first dismissal (tap or timer); its owner removes the banner.
  std::function<void()> onDismissed;

  const AlertData& alert() const { return _alert; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void dismiss();

  AlertData _alert;
  int _topOffset;
  UiTimerPtr _timer;
};

}  // namespace tzm
