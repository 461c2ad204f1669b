// libmpv, opened by name at run time (QLibrary "mpv", version 2): the few client and software
// render functions the player uses. Types come from libmpv-dev's headers; nothing links libmpv.
#pragma once

#include <mpv/client.h>
#include <mpv/render.h>

#include <QLibrary>
#include <QString>
#include <memory>

namespace tzm {

struct MpvLibrary {
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&::mpv_set_option_string) setOptionString = nullptr;
  decltype(&::mpv_set_property_string) setPropertyString = nullptr;
  decltype(&::mpv_get_property) getProperty = nullptr;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_observe_property) observeProperty = nullptr;
  decltype(&::mpv_wait_event) waitEvent = nullptr;
  decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&::mpv_error_string) errorString = nullptr;
  decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
  decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
  decltype(&::mpv_render_context_update) renderContextUpdate = nullptr;
  decltype(&::mpv_render_context_render) renderContextRender = nullptr;
  decltype(&::mpv_render_context_free) renderContextFree = nullptr;
  std::unique_ptr<QLibrary> library;

  // Opens the library and resolves every function; on failure `error` says why and the result
  // is none. The library stays loaded for the process's life (QLibrary's destructor does not
  // unload it): libmpv's threads may outlive a player by a moment.
  static std::shared_ptr<const MpvLibrary> open(const QString& name, int version, QString* error);

  // The process's libmpv, opened once by name (SplashVideo::initialize) and shared by every
  // player; shared() opens "mpv" when nothing was opened yet. A failed open is kept, with its
  // reason, until the next openShared().
  static void openShared(const QString& name = QStringLiteral("mpv"));
  static std::shared_ptr<const MpvLibrary> shared(QString* error);
};

}  // namespace tzm
