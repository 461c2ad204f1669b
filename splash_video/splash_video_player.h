// The inner player view: makes the libmpv player, hands it to the controller, sets it up silent
// and looping, opens the source, and paints the player's frames stretched over its whole area on
// black. A failure shows "Video Load Error" with its text instead, and is written once to the
// log; the ready call then never comes.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "splash_video/video_config.h"

namespace tzm {

class MpvPlayer;
class SplashVideoController;

// Ready once: on the first non-zero duration, whatever came before or after.
class DurationReadiness {
 public:
  // True for exactly one call: the first whose value is above zero.
  bool take(double seconds);

 private:
  bool _ready = false;
};

class SplashVideoPlayer final : public QWidget {
  Q_OBJECT

 public:
  // `onDuration` gets the media's length once it is ready and its first frame is in the view.
  SplashVideoPlayer(SplashVideoController& controller, VideoConfig config, AssetSource source,
                    std::function<void(double)> onDuration, QColor background = Qt::black,
                    QWidget* parent = nullptr);
  ~SplashVideoPlayer() override;

  bool isReady() const { return _ready; }
  // Empty unless the error view shows.
  QString errorText() const { return _error; }

 Q_SIGNALS:
  // The error view shows `text`; the ready call will not come.
  void failed(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _initializePlayer();
  void _showError(const QString& text);
  void _onDuration(double seconds);
  void _onFrame();
  void _paintError(QPainter& painter);

  SplashVideoController& _controller;
  VideoConfig _config;
  AssetSource _source;
  std::function<void(double)> _onDurationCallback;
  QColor _background;
  // Owned by the controller, which may destroy it first.
  QPointer<MpvPlayer> _player;
  DurationReadiness _readiness;
  bool _ready = false;
  std::optional<double> _pendingDuration;  // ready, its first frame not yet drawn
  QString _error;
};

}  // namespace tzm
