// The first page: plays the splash video while it starts the application state, waits until the
// app and its UI are ready, then replaces itself by "/FatalErrorPage" with the fatal error text,
// or by the first working page that the saved window width gives. The window first shows at the
// video's ready call (its first frame is drawn), else when the page leaves: a video that never
// loads never keeps the window hidden. The once-a-day rule, the first-run steps and restoring the
// saved window size come with the full splash page.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "splash_video/splash_video_controller.h"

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
};

}  // namespace tzm
