// What the controller holds of a media player: it pauses it and, later, destroys it.
#pragma once

#include <QObject>

namespace tzm {

class SplashMediaPlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // True when the player took the pause.
  virtual bool pause() = 0;
  // Stops drawing at once, before the player itself goes (the render context goes first).
  virtual void stopRendering() = 0;
};

}  // namespace tzm
