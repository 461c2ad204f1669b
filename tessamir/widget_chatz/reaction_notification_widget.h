// The transient notice of somebody's reaction: "<name> sent reaction " and the emoji, which grows
// to three times its size and drifts four of its widths to the right over the duration, fading
// out in the second half. When the run ends on screen it calls its completion callback once (the
// row then goes); a notice taken off screen first never calls it.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;

namespace tzm {

class AnimationController;

class ReactionNotificationWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kEmojiPx = 24;

  ReactionNotificationWidget(QString emoji, QString name, std::chrono::milliseconds duration,
                             std::function<void()> onComplete, QWidget* parent = nullptr);
  ~ReactionNotificationWidget() override;

  QLabel* textView() const { return _text; }
  // Where the run is (0 to 1) and what it makes of the emoji.
  double progress() const;
  double emojiOpacity() const;
  double emojiScale() const;
  double emojiShift() const;  // logical pixels to the right

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont emojiFont() const;
  QString logTail() const;

  QString _emoji;
  QString _name;
  std::function<void()> _onComplete;
  AnimationController* _controller;
  QLabel* _text;
};

}  // namespace tzm
