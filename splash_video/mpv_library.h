// libmpv, opened by name at run time (found as QLibrary "mpv", version 2 finds it): the few
// client and software render functions the player uses. Types come from libmpv-dev's headers;
// nothing links libmpv.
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
  void* handle = nullptr;  // dlopen's

  MpvLibrary() = default;
  MpvLibrary(const MpvLibrary&) = delete;
  MpvLibrary& operator=(const MpvLibrary&) = delete;
  // Unloads the library: libmpv pulls in some 180 libraries, tens of megabytes of the process's
  // memory. Its holders keep it until no player is left (libmpv's threads may outlive a player by
  // a moment: the splash's controller holds it a while longer).
  ~MpvLibrary();

  // Opens the library and resolves every function; on failure `error` says why and the result
  // is none.
  static std::shared_ptr<const MpvLibrary> open(const QString& name, int version, QString* error);

  // The process's libmpv, opened once by name (SplashVideo::initialize) and shared by every
  // player; shared() opens "mpv" when nothing was opened yet. A failed open is kept, with its
  // reason, until the next openShared().
  static void openShared(const QString& name = QStringLiteral("mpv"));
  static std::shared_ptr<const MpvLibrary> shared(QString* error);
  // The shared library, no longer kept by the process (the next shared() opens it again); none
  // when nothing was opened.
  static std::shared_ptr<const MpvLibrary> takeShared();
};

}  // namespace tzm
