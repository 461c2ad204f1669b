#include "tessamir/pagez/splash_page_video.h"

#include <QPalette>

#include "tessamir/bloc/app_state.h"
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
      navigator->pushReplacementNamed(QStringLiteral("/ChannelListPage"));
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[splash] Init failed: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace tzm
