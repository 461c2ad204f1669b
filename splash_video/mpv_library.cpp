#include "splash_video/mpv_library.h"

#include <QLibrary>

namespace tzm {

std::shared_ptr<const MpvLibrary> MpvLibrary::open(const QString& name, int version,
                                                   QString* error) {
  auto mpv = std::make_shared<MpvLibrary>();
  mpv->library = std::make_unique<QLibrary>(name, version);
  QLibrary* library = mpv->library.get();
  if (!library->load()) {
    if (error) *error = QStringLiteral("libmpv could not be loaded: ") + library->errorString();
    return nullptr;
  }
  bool complete = true;
  const auto resolve = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library->resolve(symbol));
    if (!fn && complete) {
      complete = false;
      if (error) *error = QStringLiteral("libmpv lacks ") + QString::fromLatin1(symbol);
    }
  };
  resolve(mpv->create, "mpv_create");
  resolve(mpv->initialize, "mpv_initialize");
  resolve(mpv->terminateDestroy, "mpv_terminate_destroy");
  resolve(mpv->setOptionString, "mpv_set_option_string");
  resolve(mpv->setPropertyString, "mpv_set_property_string");
  resolve(mpv->getProperty, "mpv_get_property");
  resolve(mpv->command, "mpv_command");
  resolve(mpv->observeProperty, "mpv_observe_property");
  resolve(mpv->waitEvent, "mpv_wait_event");
  resolve(mpv->setWakeupCallback, "mpv_set_wakeup_callback");
  resolve(mpv->errorString, "mpv_error_string");
  resolve(mpv->renderContextCreate, "mpv_render_context_create");
  resolve(mpv->renderContextSetUpdateCallback, "mpv_render_context_set_update_callback");
  resolve(mpv->renderContextUpdate, "mpv_render_context_update");
  resolve(mpv->renderContextRender, "mpv_render_context_render");
  resolve(mpv->renderContextFree, "mpv_render_context_free");
  if (!complete) return nullptr;
  return mpv;
}

namespace {

struct SharedLibrary {
  bool opened = false;
  std::shared_ptr<const MpvLibrary> library;
  QString error;
};

SharedLibrary& sharedLibrary() {
  static SharedLibrary slot;
  return slot;
}

}  // namespace

void MpvLibrary::openShared(const QString& name) {
  SharedLibrary& slot = sharedLibrary();
  slot.error.clear();
  slot.library = open(name, 2, &slot.error);
  slot.opened = true;
}

std::shared_ptr<const MpvLibrary> MpvLibrary::shared(QString* error) {
  SharedLibrary& slot = sharedLibrary();
  if (!slot.opened) openShared();
  if (!slot.library && error) *error = slot.error;
  return slot.library;
}

}  // namespace tzm
