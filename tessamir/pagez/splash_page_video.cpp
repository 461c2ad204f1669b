#include "tessamir/pagez/splash_page_video.h"

#include <QPalette>

#include "tessamir/bloc/app_init_prefs.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

SplashPageVideo::SplashPageVideo(QWidget* parent) : QWidget(parent) {
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  // Once the page sits in its navigator.
  uiSingleShot(std::chrono::milliseconds(0), this, [this] { _loadApp(this); });
}

QCoro::Task<> SplashPageVideo::_loadApp(QPointer<SplashPageVideo> self) {
  AppState& state = AppState::instance();
  co_await state.init();
  co_await state.isAppReadyWait();
  if (!self) co_return;
  Navigator* navigator = Navigator::of(self);
  if (!navigator) co_return;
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
