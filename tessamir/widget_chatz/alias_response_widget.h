// The transient notice that someone shared their alias with us: fully visible for 7 s, fading out
// during the eighth second, then gone: the message is marked hidden and the dismissal callback
// removes the row. A notice disposed before that is marked hidden too, so it never comes back.
#pragma once

#include <QTextDocument>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

class AnimationController;
class MsgDataUI;

class AliasResponseWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFadeStart{7000};
  static constexpr std::chrono::milliseconds kGone{8000};
  static constexpr std::chrono::milliseconds kFade{1000};

  AliasResponseWidget(std::shared_ptr<MsgDataUI> message, std::function<void()> onDismiss,
                      QWidget* parent = nullptr);
  ~AliasResponseWidget() override;

  bool isShown() const;
  double opacity() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect cardRect() const;
  void rebuildText();
  // Lays the text out for a widget `width` wide: on one line where it fits, else wrapped (a long
  // alias anywhere) so that none of it is cut at the card's edge.
  void fitText(int width) const;

  std::shared_ptr<MsgDataUI> _message;
  std::function<void()> _onDismiss;
  bool _visible = true;
  AnimationController* _fade = nullptr;
  UiTimerPtr _goneTimer;
  mutable QTextDocument _text;  // laid out for _fittedWidth
  mutable int _fittedWidth = -1;
};

}  // namespace tzm
