// The splash video view, and the start-up hold it lifts.
//
//   SplashVideo::initialize();   // in the app's entry: hold the first frame, open libmpv
//   auto* view = new SplashVideo(AssetSource{"assets/vid/splash.mp4"}, controller,
//                                VideoConfig::splash(), Qt::black, [] { SplashVideo::resume(); });
//
// The view builds one SplashVideoPlayer and passes its ready call on to `onSourceLoaded`
// (without the duration). The owner keeps the controller and disposes it when the splash ends.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

#include "splash_video/video_config.h"

namespace tzm {

class SplashVideoController;
class SplashVideoPlayer;

class SplashVideo final : public QWidget {
  Q_OBJECT

 public:
  SplashVideo(AssetSource source, SplashVideoController& controller, VideoConfig config,
              QColor background, std::function<void()> onSourceLoaded, QWidget* parent = nullptr);

  // Holds back the window's first showing (FirstFrameHold) and opens libmpv by `library` name
  // (tests name a missing one). A libmpv that cannot be opened is kept as the players' error;
  // start-up goes on.
  static void initialize(const QString& library = QStringLiteral("mpv"));
  // Lets the first frame through once; without initialize(), or a second time, nothing.
  static void resume();

  SplashVideoPlayer* player() const { return _player; }

 Q_SIGNALS:
  // The player shows its error view instead of the video: `onSourceLoaded` will not be called.
  void sourceFailed(const QString& text);

 private:
  void _updateSplashDuration(double seconds);

  std::function<void()> _onSourceLoaded;
  SplashVideoPlayer* _player;
};

}  // namespace tzm
