/*
 * Holds back the window's first frame while libmpv loads, and builds the widget whose ready
 * callback can let that frame through. initialize() sets a file-wide flag that resume() clears, so
 * one start releases the hold at most once. The widget lays out a single player edge to edge and
 * turns its duration report into the owner's callback.
 */
#include "splash_video/splash_video.h"

#include <QVBoxLayout>

#include "platform/ui/first_frame_hold.h"
#include "platform/ui/start_marks.h"
#include "splash_video/mpv_library.h"
#include "splash_video/splash_video_player.h"

namespace tzm {

namespace {
// Set by initialize(), cleared by the first resume() after it.
bool deferralMark = false;
}  // namespace

void SplashVideo::initialize(const QString& library) {
  FirstFrameHold::defer();
  deferralMark = true;
  StartMarks::mark("libmpv loading");
  MpvLibrary::openShared(library);
  StartMarks::mark("libmpv loaded");
}

void SplashVideo::resume() {
  // Without this check a resume() could release a hold that someone else took.
  if (!deferralMark) return;
  deferralMark = false;
  StartMarks::mark("first frame let through");
  FirstFrameHold::release();
}

SplashVideo::SplashVideo(AssetSource source, SplashVideoController& controller,
                         VideoConfig config, QColor background,
                         std::function<void()> onSourceLoaded, QWidget* parent)
    : QWidget(parent), _onSourceLoaded(std::move(onSourceLoaded)) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _player = new SplashVideoPlayer(
      controller, config, std::move(source),
      [this](double seconds) { _updateSplashDuration(seconds); }, Qt::black, this);
  layout->addWidget(_player);
  connect(_player, &SplashVideoPlayer::failed, this, &SplashVideo::sourceFailed);
}

void SplashVideo::_updateSplashDuration(double) {
  // Calling an empty std::function throws, so an owner may pass none.
  if (_onSourceLoaded) _onSourceLoaded();
}

}  // namespace tzm
