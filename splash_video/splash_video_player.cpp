/*
 * Takes a clip from a queued setup step to pixels on the widget. Setup ends by opening the file;
 * from then on the player's signals drive everything, and paintEvent draws whatever frame the
 * player holds. The length and the first frame may come in either order, so _onDuration parks the
 * length in _pendingDuration and _onFrame hands it to the owner. Failures meet in _showError,
 * whose text then replaces the picture.
 */
#include "splash_video/splash_video_player.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "platform/ui/display_wake.h"
#include "platform/ui/package_info.h"
#include "platform/ui/start_marks.h"
#include "splash_video/mpv_player.h"
#include "splash_video/splash_video_controller.h"

namespace tzm {

namespace {

Q_LOGGING_CATEGORY(lcSplashVideo, "tzm.splash_video")

struct InitFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
  // Stored as UTF-8, which the catch in _initializePlayer decodes again.
  explicit InitFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Turns the player's convention, where an empty string means success, into an exception, so setup
// stops at its first failed step.
void check(const QString& error) {
  if (!error.isEmpty()) throw InitFailure(error);
}

}  // namespace

bool DurationReadiness::take(double seconds) {
  // Written as a negated test so that NaN is refused too. The values 0, 12.5, 12.5 give false,
  // true, false.
  if (_ready || !(seconds > 0)) return false;
  _ready = true;
  return true;
}

SplashVideoPlayer::SplashVideoPlayer(SplashVideoController& controller, VideoConfig config,
                                     AssetSource source, std::function<void(double)> onDuration,
                                     QColor background, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _config(config),
      _source(std::move(source)),
      _onDurationCallback(std::move(onDuration)),
      _background(background) {
  // Qt no longer clears the widget before a paint, so paintEvent must fill the whole area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Started from the event loop, not awaited: the view is in its parent by then.
  QMetaObject::invokeMethod(this, &SplashVideoPlayer::_initializePlayer, Qt::QueuedConnection);
}

SplashVideoPlayer::~SplashVideoPlayer() {
  // _ready is set in the same call that asks for the display to stay on, so a view that never got
  // that far releases nothing.
  if (_ready) DisplayWake::allowOff();
}

void SplashVideoPlayer::_initializePlayer() {
  try {
    // 1. The player, attached to the controller, which owns it from here on.
    QString error;
    std::shared_ptr<const MpvLibrary> mpv = MpvLibrary::shared(&error);
    check(error);
    StartMarks::mark("player creating");
    std::unique_ptr<MpvPlayer> made = MpvPlayer::create(std::move(mpv), &error);
    StartMarks::mark("player created");
    check(error);
    // Covers a null player that came without an error text; a given reason has already been thrown
    // above.
    if (!made) throw InitFailure(QStringLiteral("libmpv could not create a player"));
    MpvPlayer* player = made.get();
    _controller.attach(std::move(made));
    // Set only once attach() has returned. If that throws, _player stays null, and painting and
    // playing skip it.
    _player = player;
    // 2. Its output: software rendering into an image (hardware decoding is chosen at creation).
    connect(player, &MpvPlayer::frameReady, this, &SplashVideoPlayer::_onFrame);
    // 3. Volume, no audio track, the single file repeating.
    check(player->setPlayerProperty("volume", QString::number(_config.volume)));
    check(player->setPlayerProperty("aid", _config.audio ? QStringLiteral("auto")
                                                         : QStringLiteral("no")));
    check(player->setPlayerProperty("loop-file", _config.loop ? QStringLiteral("yes")
                                                              : QStringLiteral("no")));
    check(player->setPlayerProperty("loop-playlist", QStringLiteral("no")));
    // 4. The media.
    const AssetFile file = resolveAssetUri(_source.uri(), PackageInfo::fromPlatform().assetsFolder);
    check(file.error);
    // 5., 6. Errors and durations, before anything can arrive.
    connect(player, &MpvPlayer::errorOccurred, this, [this](const QString& text) {
      // An empty text passed on would wipe an error already shown and signal a failure without a
      // reason.
      if (!text.isEmpty()) _showError(text);
    });
    connect(player, &MpvPlayer::durationChanged, this, &SplashVideoPlayer::_onDuration);
    check(player->open(file.path));
    StartMarks::mark("clip opening");
  } catch (const std::exception& e) {  // a state error of the controller among them
    // This runs as a queued call, and Qt does not support exceptions escaping into its event loop,
    // so they end here as text.
    _showError(QStringLiteral("Failed to initialize video: ") + QString::fromUtf8(e.what()));
  }
}

void SplashVideoPlayer::_showError(const QString& text) {
  // A repeat of the shown text is dropped, so it is logged and signalled once; a different text
  // replaces it.
  if (_error == text) return;
  _error = text;
  qCWarning(lcSplashVideo).noquote() << "Video Load Error:" << text;
  update();
  Q_EMIT failed(text);
}

void SplashVideoPlayer::_onDuration(double seconds) {
  if (!_readiness.take(seconds)) return;
  StartMarks::mark("clip duration known");
  _ready = true;
  if (_player && _config.autoPlay) {
    const QString error = _player->play();
    if (!error.isEmpty()) _showError(error);
  }
  DisplayWake::keepOn();
  // The owner hears of it once the first frame is in the view, so what it shows next (the
  // window) never starts black.
  _pendingDuration = seconds;
  // A frame that came before the length found nothing pending in _onFrame. Running it again
  // delivers the length now instead of at some later frame.
  if (_player && !_player->frame().isNull()) _onFrame();
}

void SplashVideoPlayer::_onFrame() {
  static bool firstMarked = false;
  // The flag is static, so the mark is made once per process, not once per view.
  if (!std::exchange(firstMarked, true)) StartMarks::mark("first clip frame rendered");
  update();
  if (!_pendingDuration) return;
  const double seconds = *_pendingDuration;
  // Cleared before the callback runs, so a frame arriving during that call cannot deliver the
  // length twice.
  _pendingDuration.reset();
  if (_onDurationCallback) _onDurationCallback(seconds);
}

void SplashVideoPlayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _background);
  if (!_error.isEmpty()) {
    _paintError(painter);
    return;
  }
  // The player may be gone before this view, as the controller owns it; the plain background then
  // remains.
  if (!_ready || !_player || _player->frame().isNull()) return;
  // fill: the whole area, aspect ratio not kept; low filter quality.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), _player->frame());
  static bool firstMarked = false;
  if (!std::exchange(firstMarked, true)) StartMarks::mark("first clip frame painted");
}

// Measures icon, title and wrapped detail first, then draws them downwards from y as one
// vertically centred block.
void SplashVideoPlayer::_paintError(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  const int iconSize = 64;
  const QFont base = font();
  QFont title = base;
  title.setBold(true);
  title.setPointSizeF(base.pointSizeF() * 1.3);
  const QFontMetrics titleMetrics(title);
  const QRect textBox(24, 0, std::max(0, width() - 48), height());
  // Measured with the same width, font and flags as the drawText below, or the wrapped lines would
  // not fit their box.
  const QRect detailBounds = QFontMetrics(base).boundingRect(
      textBox, Qt::AlignHCenter | Qt::TextWordWrap, _error);
  const int gap = 12;
  const int total = iconSize + gap + titleMetrics.height() + gap / 2 + detailBounds.height();
  // With a title 20 high and a detail of 32 the total is 64 + 12 + 20 + 6 + 32 = 134, so a view
  // 600 high starts at 233. In a view shorter than the block y is negative, and both ends are cut.
  int y = (height() - total) / 2;

  // An error mark: a red ring with an exclamation point.
  const QRectF icon((width() - iconSize) / 2.0, y, iconSize, iconSize);
  const QColor red(0xe5, 0x39, 0x35);
  painter.setPen(QPen(red, 5));
  painter.setBrush(Qt::NoBrush);
  // The pen is 5 wide and centred on the outline, so the inset of 4 keeps its outer 2.5 inside the
  // icon square.
  painter.drawEllipse(icon.adjusted(4, 4, -4, -4));
  painter.setPen(Qt::NoPen);
  painter.setBrush(red);
  const qreal cx = icon.center().x();
  painter.drawRoundedRect(QRectF(cx - 3, icon.top() + 16, 6, 22), 3, 3);
  painter.drawEllipse(QPointF(cx, icon.top() + 46), 3.5, 3.5);
  y += iconSize + gap;

  // Plain text only: drawText never reads markup.
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, y, width(), titleMetrics.height()), Qt::AlignHCenter,
                   QStringLiteral("Video Load Error"));
  y += titleMetrics.height() + gap / 2;
  painter.setFont(base);
  painter.setPen(QColor(0xbd, 0xbd, 0xbd));
  painter.drawText(QRect(textBox.left(), y, textBox.width(), detailBounds.height()),
                   Qt::AlignHCenter | Qt::TextWordWrap, _error);
}

}  // namespace tzm
