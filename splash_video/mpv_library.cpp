#include "splash_video/mpv_library.h"

#include <dlfcn.h>

#include <QFile>
#include <QLibrary>

namespace tzm {

namespace {

// A sanitized build keeps the library mapped: once its pages are gone, what its globals still
// point to reads as leaked, and the report cannot even name the library.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kKeepMapped = true;
#else
constexpr bool kKeepMapped = false;
#endif
#else
constexpr bool kKeepMapped = false;
#endif

}  // namespace

MpvLibrary::~MpvLibrary() {
  if (handle && !kKeepMapped) dlclose(handle);
}

std::shared_ptr<const MpvLibrary> MpvLibrary::open(const QString& name, int version,
                                                   QString* error) {
  auto mpv = std::make_shared<MpvLibrary>();
  QLibrary library(name, version);
  if (!library.load()) {
    if (error) *error = QStringLiteral("libmpv could not be loaded: ") + library.errorString();
    return nullptr;
  }
  // The library found by QLibrary's search, held by a reference of its own: QLibrary counts its
  // loads per file across all its objects, so an unload there could end a later opening's.
  mpv->handle =
      dlopen(QFile::encodeName(library.fileName()).constData(), RTLD_NOW | RTLD_NOLOAD);
  library.unload();
  if (!mpv->handle) {
    if (error) {
      *error = QStringLiteral("libmpv could not be loaded: ") + QString::fromLocal8Bit(dlerror());
    }
    return nullptr;
  }
  bool complete = true;
  const auto resolve = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(mpv->handle, symbol));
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

std::shared_ptr<const MpvLibrary> MpvLibrary::takeShared() {
  SharedLibrary& slot = sharedLibrary();
  std::shared_ptr<const MpvLibrary> library = std::move(slot.library);
  slot = {};
  return library;
}

}  // namespace tzm
