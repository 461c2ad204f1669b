// The first page: plays the splash video while it starts the application state, waits until the
// app and its UI are ready, then replaces itself by "/FatalErrorPage" with the fatal error text,
// or by the first working page that the saved window width gives. It leaves once the app is ready
// and the video has either started (then 500 ms later) or failed, or after 15 s at the latest.
// The window first shows at the video's ready call (its first frame is drawn), else when the page
// leaves: a video that never loads never keeps the window hidden. The once-a-day rule, the first-run steps and restoring the
// saved window size come with the full splash page.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "splash_video/splash_video_controller.h"
#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

class Navigator;

class SplashPageVideo final : public QWidget {
  Q_OBJECT

 public:
  explicit SplashPageVideo(QWidget* parent = nullptr);
  // Disposes the video controller, which releases the player.
  ~SplashPageVideo() override;

 private:
  void _onVideoSourceLoaded();
  // Takes the page by QPointer: every step after an await first checks it is still there.
  static QCoro::Task<> _loadApp(QPointer<SplashPageVideo> self);
  // Fewer than two chat columns for the saved width: "/ChannelListPage"; otherwise that many
  // empty chat columns and "/chat_responsive".
  static void _navigateToCorrectPage(Navigator& navigator);

  // The player goes 50 ms after dispose, on the UI timers.
  SplashVideoController _videoController;
  // True at the video's ready call, false when it fails.
  OneShot<bool> _videoOutcome;
};

}  // namespace tzm
