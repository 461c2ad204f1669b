// One libmpv player rendering in software into an image the view paints: silent, looping, paused
// until told to play. Lives and dies on the UI thread; libmpv's threads only post to it.
//
// Events reach it through libmpv's wakeup and render-update callbacks, each posting one queued
// call (coalesced) to this object; Qt drops posted calls for an object that is gone, and the
// destructor unhooks both callbacks first.
#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "splash_video/mpv_library.h"
#include "splash_video/splash_media_player.h"

namespace tzm {

class MpvPlayer final : public SplashMediaPlayer {
  Q_OBJECT

 public:
  // A created and initialised player with its software render context, or none and the reason.
  static std::unique_ptr<MpvPlayer> create(std::shared_ptr<const MpvLibrary> mpv, QString* error);
  ~MpvPlayer() override;

  // Each returns an error text, empty on success.
  QString setPlayerProperty(const char* name, const QString& value);
  QString open(const QString& file);
  QString play();
  bool pause() override;
  void stopRendering() override;

  // A number property, or none (not available yet, or not a number).
  std::optional<double> numberProperty(const char* name) const;

  // The last frame drawn, at the video's own size; null before the first.
  const QImage& frame() const { return _frame; }

 Q_SIGNALS:
  // The media's length in seconds; 0 while unknown.
  void durationChanged(double seconds);
  // A non-empty text describing a playback failure.
  void errorOccurred(const QString& text);
  // A new frame is in frame().
  void frameReady();

 private:
  MpvPlayer(std::shared_ptr<const MpvLibrary> mpv, mpv_handle* handle);
  static void onWakeup(void* self);
  static void onRenderUpdate(void* self);
  void drainEvents();
  void renderIfDue();

  std::shared_ptr<const MpvLibrary> _mpv;
  mpv_handle* _handle;
  mpv_render_context* _render = nullptr;
  bool _silenced = false;  // no error reports once drawing stopped
  std::atomic<bool> _drainPosted{false};
  std::atomic<bool> _renderPosted{false};
  // 64-byte aligned rows, as libmpv's fast paths want; `_frame` views it.
  std::unique_ptr<uchar, void (*)(void*)> _pixels{nullptr, nullptr};
  QImage _frame;
};

}  // namespace tzm
