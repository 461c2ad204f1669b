#include "tessamir/pagez/splash_page_video.h"

#include <QCoreApplication>
#include <QPalette>
#include <QVBoxLayout>

#include "tessamir/bloc/app_init_prefs.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "splash_video/splash_video.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

void laterOnUiTimers(std::chrono::milliseconds delay, std::function<void()> work) {
  uiSingleShot(delay, QCoreApplication::instance(), std::move(work));
}

}  // namespace

SplashPageVideo::SplashPageVideo(QWidget* parent)
    : QWidget(parent), _videoController(&laterOnUiTimers) {
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* video = new SplashVideo(AssetSource{QStringLiteral("assets/vid/splash.mp4")},
                                _videoController, VideoConfig::splash(), Qt::black,
                                [this] { _onVideoSourceLoaded(); });
  connect(video, &SplashVideo::sourceFailed, this, [this] { _videoOutcome.set(false); });
  layout->addWidget(video);
  // Once the page sits in its navigator.
  uiSingleShot(std::chrono::milliseconds(0), this, [this] { _loadApp(this); });
}

SplashPageVideo::~SplashPageVideo() {
  _videoController.dispose();
  // However the page goes, the window is not left hidden; from the event loop, since the page may
  // go with the whole window (then nothing is left to show).
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { SplashVideo::resume(); },
                            Qt::QueuedConnection);
}

void SplashPageVideo::_onVideoSourceLoaded() {
  Zlog::log()->debug(QStringLiteral("[splash] Video source loaded"));
  SplashVideo::resume();
  _videoOutcome.set(true);
}

QCoro::Task<> SplashPageVideo::_loadApp(QPointer<SplashPageVideo> self) {
  AppState& state = AppState::instance();
  co_await state.init();
  co_await state.isAppReadyWait();
  if (!self) co_return;
  // The video has its chance first: once it has started, the window shows its frames for 500 ms;
  // a failed one is not waited for, a hanging one at most 15 s.
  const OneShot<bool> video = self->_videoOutcome;
  const std::optional<bool> started = co_await uiWaitFor(video, std::chrono::seconds(15));
  if (!self) co_return;
  if (started.value_or(false)) {
    co_await uiDelay(std::chrono::milliseconds(500));
    if (!self) co_return;
  }
  Navigator* navigator = Navigator::of(self);
  if (!navigator) co_return;
  // The first page or the fatal page shows in the window, whether the video loaded or not.
  SplashVideo::resume();
  try {
    if (state.fatalError) {
      navigator->pushReplacementNamed(QStringLiteral("/FatalErrorPage"), *state.fatalError);
    } else {
      _navigateToCorrectPage(*navigator);
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[splash] Init failed: ") + QString::fromUtf8(e.what()));
  }
}

void SplashPageVideo::_navigateToCorrectPage(Navigator& navigator) {
  const QSizeF saved = AppInitPrefs::instance().getWindowSize();
  Zlog::log()->info(
      QStringLiteral("[splash] Saved desktop size: %1x%2").arg(saved.width()).arg(saved.height()));
  const int columns = calculateChatColumns(saved.width());
  Zlog::log()->info(
      QStringLiteral("[splash] Width: %1px, columns: %2").arg(saved.width()).arg(columns));
  if (columns < 2) {
    navigator.pushReplacementNamed(QStringLiteral("/ChannelListPage"));
    return;
  }
  AppState::instance().initChatColumns(columns);
  navigator.pushReplacementNamed(QStringLiteral("/chat_responsive"));
}

}  // namespace tzm
