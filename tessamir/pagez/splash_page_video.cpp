#include "tessamir/pagez/splash_page_video.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "platform/ui/window_host.h"
#include "splash_video/splash_video.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/dialogs/change_log_dialog.h"
#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/notifications/permissions.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// What the preferences give for a size never saved.
constexpr double kUnsavedWindowSide = 800;

void laterOnUiTimers(std::chrono::milliseconds delay, std::function<void()> work) {
  uiSingleShot(delay, QCoreApplication::instance(), std::move(work));
}

QString waitNoteFor(StartupStage stage) {
  switch (stage) {
    case StartupStage::preparing:
      return QStringLiteral("Preparing the app…");
    case StartupStage::startingWorker:
      return QStringLiteral("Waiting for the background worker to start…");
    case StartupStage::openingData:
      return QStringLiteral(
          "Waiting for the system keyring and the background worker to open "
          "your data…");
    case StartupStage::finishing:
      break;
  }
  return QStringLiteral("Starting…");
}

}  // namespace

SplashPageVideo::SplashPageVideo(QWidget* parent)
    : QWidget(parent),
      // Errors only, never the log file.
      _log(Zlog::logErrorsOnly()),
      _videoController(&laterOnUiTimers) {
  setObjectName(QStringLiteral("splash-page"));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* video = new SplashVideo(AssetSource{QStringLiteral("assets/vid/splash.mp4")},
                                _videoController, VideoConfig::splash(), Qt::black,
                                [this] { _onVideoSourceLoaded(); });
  layout->addWidget(video, 1);
  // Plain text in a fixed light grey: it stands on the splash's black in every theme.
  _waitLine = KitLabels::plain(QString(), this);
  _waitLine->setObjectName(QStringLiteral("splash-wait-note"));
  _waitLine->setAlignment(Qt::AlignCenter);
  _waitLine->setFont(KitLabels::pixelFont(14));
  _waitLine->setStyleSheet(
      QStringLiteral("QLabel#splash-wait-note { color: #d0d0d0; background: black; "
                     "padding: 12px 16px 24px 16px; }"));
  _waitLine->hide();
  layout->addWidget(_waitLine);

  _startTimeoutTimer();
  _waitNoteTimer = UiRuntime::timers().start(kWaitNoteAfter, UiTimers::once, [this] {
    _waitNoteTimer.reset();
    _showWaitNote();
  });
  // Once the page sits in its navigator.
  uiSingleShot(std::chrono::milliseconds(0), this, [this] { _loadApp(this); });
}

SplashPageVideo::~SplashPageVideo() {
  _safetyTimer.reset();
  _waitNoteTimer.reset();
  _videoController.dispose();
  // However the page goes, the window is not left hidden; from the event loop, since the page may
  // go with the whole window (then nothing is left to show).
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { SplashVideo::resume(); },
                            Qt::QueuedConnection);
}

QString SplashPageVideo::waitNote() const {
  return _waitLine->isHidden() ? QString() : _waitLine->text();
}

void SplashPageVideo::_showWaitNote() {
  if (_completed) return;
  // The splash shows now even without the video, and says what start-up waits for.
  _waitLine->setText(waitNoteFor(AppState::instance().startupStage));
  _waitLine->show();
  SplashVideo::resume();
  _waitNoteTimer =
      UiRuntime::timers().start(std::chrono::milliseconds(250), UiTimers::periodic, [this] {
        if (_completed) {
          _waitNoteTimer.reset();
          return;
        }
        _waitLine->setText(waitNoteFor(AppState::instance().startupStage));
      });
}

void SplashPageVideo::_startTimeoutTimer() {
  _safetyTimer = UiRuntime::timers().start(kSafetyLimit, UiTimers::once, [this] {
    if (_completed) return;
    _log->warning(QStringLiteral("[splash] Timeout after 15s, forcing navigation"));
    _forceComplete();
  });
}

QCoro::Task<> SplashPageVideo::_loadApp(QPointer<SplashPageVideo> self) {
  std::exception_ptr failure;
  try {
    AppState& state = AppState::instance();
    co_await state.init();
    co_await state.isAppReadyWait();
    if (!self) co_return;
    self->_appReady = true;
    self->_log->debug(QStringLiteral("[splash] App ready"));
    if (!self->_shouldShowVideo()) {
      self->_log->info(QStringLiteral("[splash] Skipping video (shown recently)"));
      _complete(self);
    } else {
      self->_tryComplete();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !self) co_return;
  self->_log->error(QStringLiteral("[splash] Init failed: ") + errorText(failure));
  co_await uiDelay(kRetryAfterFailure);
  if (!self || self->_completed) co_return;
  self->_log->warning(QStringLiteral("[splash] Forcing navigation after init failure"));
  self->_forceComplete();
}

bool SplashPageVideo::_shouldShowVideo() {
  AppInitPrefs& prefs = AppInitPrefs::instance();
  const qint64 last = prefs.getLastSplashVideoTS();
  const qint64 now = UiRuntime::clock().nowMs();
  const qint64 days = (now - last) / kDayMs;
  _log->debug(QStringLiteral("[splash] Days since last video: ") + QString::number(days));
  if (days < 1) return false;
  prefs.setLastSplashVideoTS(now);
  return true;
}

void SplashPageVideo::_onVideoSourceLoaded() {
  _log->debug(QStringLiteral("[splash] Video source loaded"));
  _sourceLoaded = true;
  SplashVideo::resume();
  _tryComplete();
}

void SplashPageVideo::_tryComplete() {
  if (_completed || !_sourceLoaded || !_appReady) return;
  _log->info(QStringLiteral("[splash] Ready, completing after brief delay"));
  QPointer<SplashPageVideo> self = this;
  uiSingleShot(kAfterVideoStart, this, [self] {
    if (!self || self->_completed) return;
    self->_skipVideo();
    _complete(self);
  });
}

bool SplashPageVideo::_markCompleted() {
  if (_completed) return false;
  _completed = true;
  _safetyTimer.reset();
  _waitNoteTimer.reset();
  _waitLine->hide();
  // Whatever follows (dialogs, the first page) is seen: the window shows from here on.
  SplashVideo::resume();
  // The clip is over for good: its player goes, and libmpv's tens of megabytes with it, though
  // the page may stay beneath the first run's dialogs a while.
  _videoController.dispose();
  return true;
}

void SplashPageVideo::_skipVideo() {
  // With no player attached yet it fails, which changes nothing.
  try {
    _videoController.skip();
  } catch (const std::exception&) {
  }
}

QCoro::Task<> SplashPageVideo::_complete(QPointer<SplashPageVideo> self) {
  if (!self || !self->_markCompleted()) co_return;
  AppState& state = AppState::instance();
  if (state.fatalError) {
    self->_log->error(
        QStringLiteral("[splash] Fatal init error detected, redirecting to error page"));
    self->_navigateToFatalError(*state.fatalError);
    co_return;
  }
  try {
    if (state.settingsState.isFirstRun) {
      if (std::shared_ptr<WorkerBridge> bridge = state.getProcInitSafe()) {
        bridge->storeAppSettings({{QStringLiteral("isFirstRun"), false}});
      }
      if (!self) co_return;
      co_await IntroWizardDialog::show(self);
      if (!co_await _nextTurn(self)) co_return;
    }
    if (!self) co_return;
    co_await Permissions::checkAppPermissions();
    if (!self) co_return;
    if (co_await ChangeLogDialog::shouldShowChangeLog()) {
      if (!self) co_return;
      co_await ChangeLogDialog::show(self);
      if (!co_await _nextTurn(self)) co_return;
    }
  } catch (const std::exception& e) {
    // None of these steps may keep the first page away.
    if (self) self->_log->error(QStringLiteral("[splash] ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  self->_navigateToCorrectPage();
}

QCoro::Task<bool> SplashPageVideo::_nextTurn(QPointer<SplashPageVideo> self) {
  if (!self) co_return false;
  OneShot<bool> turn;
  const QMetaObject::Connection gone =
      QObject::connect(self, &QObject::destroyed, [turn] { turn.set(false); });
  uiSingleShot(std::chrono::milliseconds(0), self, [turn] { turn.set(true); });
  const bool stays = co_await turn;
  QObject::disconnect(gone);
  co_return stays&& self;
}

void SplashPageVideo::_forceComplete() {
  if (!_markCompleted()) return;
  _skipVideo();
  if (AppState::instance().fatalError) {
    _navigateToFatalError(*AppState::instance().fatalError);
  } else {
    _navigateToCorrectPage();
  }
}

void SplashPageVideo::_navigateToCorrectPage() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  QPointer<WindowHost> host = WindowHost::of(this);
  QSizeF saved(kUnsavedWindowSide, kUnsavedWindowSide);
  try {
    saved = AppInitPrefs::instance().getWindowSize();
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[splash] ") + QString::fromUtf8(e.what()));
  }
  _log->info(
      QStringLiteral("[splash] Saved desktop size: %1x%2").arg(saved.width()).arg(saved.height()));
  const int columns = calculateChatColumns(saved.width());
  _log->info(QStringLiteral("[splash] Width: %1px, columns: %2").arg(saved.width()).arg(columns));
  // The size comes back before the first working page lays out: laid out at the splash's size, the
  // multi-column page would start with the columns of a window that no longer has it.
  if (host) host->setSize(saved.toSize());
  // The first working page is the root: nothing opened over the splash (the admin page) stays
  // beneath it to go back to.
  const auto keepNone = [](const Route*) { return false; };
  if (columns < 2) {
    navigator->pushNamedAndRemoveUntil(QStringLiteral("/ChannelListPage"), keepNone);
  } else {
    AppState::instance().initChatColumns(columns);
    navigator->pushNamedAndRemoveUntil(QStringLiteral("/chat_responsive"), keepNone);
  }
}

void SplashPageVideo::_navigateToFatalError(const QString& text) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  try {
    WindowHost* host = WindowHost::of(this);
    if (!host) throw std::runtime_error("no window");
    host->setSize(host->size());
  } catch (const std::exception& e) {
    _log->warning(QStringLiteral("[splash] Could not lock window size on error: ") +
                  QString::fromUtf8(e.what()));
  }
  navigator->pushReplacementNamed(QStringLiteral("/FatalErrorPage"), text);
}

void SplashPageVideo::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->pushNamed(QStringLiteral("/TestPage"));
  }
}

}  // namespace tzm
