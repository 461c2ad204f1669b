#include "splash_video/mpv_player.h"

#include <QMetaObject>
#include <clocale>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tzm {

namespace {

constexpr std::size_t kRowAlignment = 64;

QString mpvError(const MpvLibrary& mpv, int code) {
  return QString::fromUtf8(mpv.errorString(code));
}

}  // namespace

std::unique_ptr<MpvPlayer> MpvPlayer::create(std::shared_ptr<const MpvLibrary> mpv,
                                             QString* error) {
  if (!mpv) {
    if (error) *error = QStringLiteral("libmpv is not loaded");
    return nullptr;
  }
  // libmpv refuses to start under any other numeric locale; QApplication sets the user's.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* handle = mpv->create();
  if (!handle) {
    if (error) *error = QStringLiteral("libmpv could not create a player");
    return nullptr;
  }
  // Owned from here on, so every early return destroys it.
  std::unique_ptr<MpvPlayer> player(new MpvPlayer(mpv, handle));
  // Frames come only through our render context; nothing of mpv's own input, scripts (its
  // built-in ones too), configuration, terminal or on-screen text, so no font scan; no audio; the
  // file repeats; paused until the view is ready. One decoding thread: frame threads each hold a
  // frame back and fill their own buffers before the first picture, and a splash clip needs no
  // more than one core's fraction. No wait for the first frame's rendering: mpv's core would
  // otherwise block until our render context drew it, and the render waits on the core for the
  // video's size (about 200 ms lost at every start).
  const struct {
    const char* name;
    const char* value;
  } options[] = {
      {"vo", "libmpv"},
#if defined(Q_OS_WIN)
      {"hwdec", "nvdec,d3d11va,dxva2,no"},
#else
      {"hwdec", "no"},
#endif
      {"config", "no"},           {"load-scripts", "no"},   {"osc", "no"},
      {"ytdl", "no"},             {"input-default-bindings", "no"},
      {"terminal", "no"},         {"sub-auto", "no"},       {"audio-file-auto", "no"},
      {"load-stats-overlay", "no"}, {"load-osd-console", "no"}, {"load-auto-profiles", "no"},
      {"osd-level", "0"},         {"sub-font-provider", "none"},
      {"vd-lavc-threads", "1"},   {"video-latency-hacks", "yes"},
      {"pause", "yes"},
  };
  for (const auto& option : options) {
    const int code = mpv->setOptionString(handle, option.name, option.value);
    if (code < 0) {
      if (error) {
        *error = QStringLiteral("libmpv option %1: %2")
                     .arg(QString::fromLatin1(option.name), mpvError(*mpv, code));
      }
      return nullptr;
    }
  }
  if (const int code = mpv->initialize(handle); code < 0) {
    if (error) *error = QStringLiteral("libmpv could not start: ") + mpvError(*mpv, code);
    return nullptr;
  }
  char apiType[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (const int code = mpv->renderContextCreate(&player->_render, handle, params); code < 0) {
    player->_render = nullptr;
    if (error) *error = QStringLiteral("libmpv render context: ") + mpvError(*mpv, code);
    return nullptr;
  }
  mpv->observeProperty(handle, 0, "duration", MPV_FORMAT_DOUBLE);
  mpv->setWakeupCallback(handle, &MpvPlayer::onWakeup, player.get());
  mpv->renderContextSetUpdateCallback(player->_render, &MpvPlayer::onRenderUpdate, player.get());
  return player;
}

MpvPlayer::MpvPlayer(std::shared_ptr<const MpvLibrary> mpv, mpv_handle* handle)
    : _mpv(std::move(mpv)), _handle(handle) {}

MpvPlayer::~MpvPlayer() {
  // The render context must go before the core.
  stopRendering();
  _mpv->setWakeupCallback(_handle, nullptr, nullptr);
  _mpv->terminateDestroy(_handle);
#if defined(__GLIBC__)
  // The decoders' tens of megabytes were freed in their threads' arenas, which glibc keeps
  // unless asked: the splash ends once per run, so hand them back now.
  malloc_trim(0);
#endif
}

void MpvPlayer::stopRendering() {
  // libmpv's video output fails once its render context is gone; that is no news to anyone.
  _silenced = true;
  if (!_render) return;
  _mpv->renderContextSetUpdateCallback(_render, nullptr, nullptr);
  _mpv->renderContextFree(_render);
  _render = nullptr;
}

QString MpvPlayer::setPlayerProperty(const char* name, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  const int code = _mpv->setPropertyString(_handle, name, utf8.constData());
  if (code >= 0) return {};
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(name), mpvError(*_mpv, code));
}

QString MpvPlayer::open(const QString& file) {
  const QByteArray path = file.toUtf8();
  const char* args[] = {"loadfile", path.constData(), "replace", nullptr};
  const int code = _mpv->command(_handle, args);
  if (code >= 0) return {};
  return QStringLiteral("could not open %1: %2").arg(file, mpvError(*_mpv, code));
}

QString MpvPlayer::play() { return setPlayerProperty("pause", QStringLiteral("no")); }

bool MpvPlayer::pause() { return setPlayerProperty("pause", QStringLiteral("yes")).isEmpty(); }

std::optional<double> MpvPlayer::numberProperty(const char* name) const {
  double value = 0;
  if (_mpv->getProperty(_handle, name, MPV_FORMAT_DOUBLE, &value) < 0) return std::nullopt;
  return value;
}

void MpvPlayer::onWakeup(void* self) {
  auto* player = static_cast<MpvPlayer*>(self);
  if (player->_drainPosted.exchange(true)) return;
  QMetaObject::invokeMethod(player, &MpvPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvPlayer::onRenderUpdate(void* self) {
  auto* player = static_cast<MpvPlayer*>(self);
  if (player->_renderPosted.exchange(true)) return;
  QMetaObject::invokeMethod(player, &MpvPlayer::renderIfDue, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents() {
  _drainPosted = false;
  for (;;) {
    const mpv_event* event = _mpv->waitEvent(_handle, 0);
    if (event->event_id == MPV_EVENT_NONE) return;
    if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
      const auto* property = static_cast<const mpv_event_property*>(event->data);
      if (qstrcmp(property->name, "duration") != 0) continue;
      const double seconds = property->format == MPV_FORMAT_DOUBLE && property->data
                                 ? *static_cast<const double*>(property->data)
                                 : 0.0;
      Q_EMIT durationChanged(seconds);
    } else if (event->event_id == MPV_EVENT_END_FILE) {
      const auto* end = static_cast<const mpv_event_end_file*>(event->data);
      if (end->reason == MPV_END_FILE_REASON_ERROR && !_silenced) {
        Q_EMIT errorOccurred(QStringLiteral("playback failed: ") + mpvError(*_mpv, end->error));
      }
    }
  }
}

void MpvPlayer::renderIfDue() {
  _renderPosted = false;
  if (!_render) return;
  if (!(_mpv->renderContextUpdate(_render) & MPV_RENDER_UPDATE_FRAME)) return;
  const std::optional<double> width = numberProperty("dwidth");
  const std::optional<double> height = numberProperty("dheight");
  if (!width || !height || *width < 1 || *height < 1) return;
  const int w = static_cast<int>(*width);
  const int h = static_cast<int>(*height);
  if (_frame.width() != w || _frame.height() != h) {
    const std::size_t stride = (static_cast<std::size_t>(w) * 4 + kRowAlignment - 1) /
                               kRowAlignment * kRowAlignment;
    _frame = QImage();
    _pixels = {static_cast<uchar*>(std::aligned_alloc(kRowAlignment, stride * h)), &std::free};
    if (!_pixels) return;
    // Format_RGB32 is 0xffRRGGBB: bytes B, G, R, X on a little-endian machine, libmpv's "bgr0".
    _frame = QImage(_pixels.get(), w, h, static_cast<qsizetype>(stride), QImage::Format_RGB32);
  }
  int size[2] = {w, h};
  std::size_t stride = static_cast<std::size_t>(_frame.bytesPerLine());
  char format[] = "bgr0";
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, _pixels.get()},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (_mpv->renderContextRender(_render, params) < 0) return;
  Q_EMIT frameReady();
}

}  // namespace tzm
