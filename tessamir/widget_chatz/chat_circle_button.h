// The chat column's round floating button (header and collapsed composer): 50 across, translucent
// over the list, a 24 px icon in the primary colour, or in on-surface at 35 % without an action.
// A press held for 500 ms is a long press and no tap.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

#include "tessamir/theme/color_scheme.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

class ChatCircleButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 50;
  static constexpr int kIconSize = 24;
  static constexpr auto kLongPress = std::chrono::milliseconds(500);

  // The tap's global position.
  using Tap = std::function<void(QPoint)>;

  explicit ChatCircleButton(QIcon icon, QWidget* parent = nullptr);

  void setIcon(QIcon icon);
  // None: drawn as without an action (dimmed) and ignores taps.
  void setOnTap(Tap onTap);
  void setOnLongPress(std::function<void()> onLongPress) { _onLongPress = std::move(onLongPress); }
  // Keeps the icon in the primary colour even without a tap action.
  void setAlwaysPrimary(bool alwaysPrimary);
  // The icon's on-surface opacity without an action (0.35 unless set).
  void setDimOpacity(double opacity);
  // No round fill: an icon button.
  void setFlat(bool flat);
  bool hasAction() const { return static_cast<bool>(_onTap); }
  // Shows `content` (a loading animation) in place of the icon; none: the icon again.
  void setContent(QWidget* content);
  QColor iconColor() const;

  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QIcon _icon;
  Tap _onTap;
  std::function<void()> _onLongPress;
  bool _alwaysPrimary = false;
  double _dimOpacity = 0.35;
  bool _flat = false;
  bool _pressed = false;
  bool _longPressed = false;
  UiTimerPtr _longPressTimer;
  QWidget* _content = nullptr;
};

}  // namespace tzm
