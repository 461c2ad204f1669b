// The home page: plays the splash video (at most once a day) while the application starts, and
// completes exactly once when both are ready: on a first run it clears the first-run flag and
// shows the intro wizard, asks for the notification permission, shows the changelog when due, and
// restores the saved window size and replaces itself by the first working page for it, or
// by "/FatalErrorPage" when start-up failed. A retry 2 s after a failed load and a 15 s limit
// force completion without the first-run steps.
//
// The window's first showing waits for the video's first frame; when 2 s pass without it, the
// splash shows anyway with one line saying what start-up waits for, and completion lets it through
// in every case, so neither a hanging worker nor a video that never loads keeps it hidden.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <chrono>

#include "splash_video/splash_video_controller.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/utilz/logger.h"

class QLabel;

namespace tzm {

class SplashPageVideo final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSafetyLimit{15000};
  static constexpr std::chrono::milliseconds kRetryAfterFailure{2000};
  static constexpr std::chrono::milliseconds kAfterVideoStart{500};
  static constexpr std::chrono::milliseconds kWaitNoteAfter{2000};
  static constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

  explicit SplashPageVideo(QWidget* parent = nullptr);
  // Cancels the safety timer and disposes the video controller, which releases the player.
  ~SplashPageVideo() override;

  // The video view's ready call (its media is loaded and its first frame drawn).
  void _onVideoSourceLoaded();

  bool completed() const { return _completed; }
  // The line shown while start-up waits; empty until 2 s have passed.
  QString waitNote() const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void _startTimeoutTimer();
  static QCoro::Task<> _loadApp(QPointer<SplashPageVideo> self);
  // True when at least one whole day has passed since the video was last shown; then stores now.
  bool _shouldShowVideo();
  void _tryComplete();
  static QCoro::Task<> _complete(QPointer<SplashPageVideo> self);
  // True on the next turn of the event loop, false once the page goes first. A dialog closed by
  // the window's teardown resumes its awaiter inside that teardown, where nothing may be opened.
  static QCoro::Task<bool> _nextTurn(QPointer<SplashPageVideo> self);
  void _forceComplete();
  // Sets the completed flag and stops the safety timer; false when another path completed first.
  bool _markCompleted();
  void _skipVideo();
  // Restores the saved window size, then replaces every route by the first working page for it.
  void _navigateToCorrectPage();
  void _navigateToFatalError(const QString& text);
  void _showWaitNote();

  LoggerPtr _log;
  SplashVideoController _videoController;
  UiTimerPtr _safetyTimer;
  UiTimerPtr _waitNoteTimer;
  QLabel* _waitLine = nullptr;
  bool _sourceLoaded = false;
  bool _appReady = false;
  bool _completed = false;
};

}  // namespace tzm
