// The floating footer of the chat column: the collapsed or the expanded composer, switching in
// 240 ms (the incoming one fades in and slides from 4 % of its width to the right, the outgoing
// one fades out), clipped to the footer.
#pragma once

#include <QWidget>
#include <chrono>

namespace tzm {

class AnimationController;
class ChatComposerCollapsed;
class ChatComposerExpanded;

class ChatComposerFooter : public QWidget {
  Q_OBJECT

 public:
  static constexpr auto kSwitch = std::chrono::milliseconds(240);
  static constexpr double kSlideShare = 0.04;

  explicit ChatComposerFooter(QWidget* parent = nullptr);

  ChatComposerCollapsed* collapsed() const { return _collapsed; }
  ChatComposerExpanded* expanded() const { return _expanded; }
  bool isExpanded() const { return _isExpanded; }
  bool isSwitching() const;
  // Switches with the animation; nothing when already showing that composer.
  void setExpanded(bool expanded);

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void layoutComposers();
  void applyProgress();
  void settle();

  ChatComposerCollapsed* _collapsed;
  ChatComposerExpanded* _expanded;
  AnimationController* _switch;
  bool _isExpanded = false;
};

}  // namespace tzm
