// One overlay level of the relay list page: a dark scrim over the whole page that fades with the
// level's 250 ms animation, and one content above it: a bottom sheet (bottom-centred, 16 from
// the sides, sliding up from one sheet height below), a centred popup, or a menu anchored 16
// from the right and 88 above the bottom inset (both fading). A tap on the scrim, or beside the
// content, runs the level's dismiss action.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

namespace tzm {

class AnimationController;

class RelayOverlayLayer : public QWidget {
  Q_OBJECT

 public:
  static constexpr auto kDuration = std::chrono::milliseconds(250);
  static constexpr int kSheetSide = 16;
  static constexpr int kSheetMaxWidth = 400;
  static constexpr int kMenuRight = 16;
  static constexpr int kMenuBottom = 88;
  static constexpr double kScrimAlpha = 0.54;

  enum class Frame { none, bottomSheet, centredPopup, anchoredMenu };

  RelayOverlayLayer(QWidget* page, std::function<void()> dismissed);

  AnimationController* animation() const { return _anim; }
  // Replaces the content (the old one goes after the current event); the layer owns it.
  void setContent(QWidget* content, Frame frame);
  QWidget* content() const { return _content; }
  Frame frame() const { return _frame; }
  double fadeValue() const;
  double sheetOffsetShare() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void applyAnimation();

  std::function<void()> _dismissed;
  AnimationController* _anim;
  QPointer<QWidget> _content;
  Frame _frame = Frame::none;
  bool _pressed = false;
};

}  // namespace tzm
