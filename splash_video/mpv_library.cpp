#include "splash_video/mpv_library.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMetaObject>
#include <QPointer>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/start_marks.h"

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

struct Waiting {
  QPointer<QObject> context;
  std::function<void()> done;
};

struct SharedLibrary {
  std::mutex mutex;
  std::condition_variable settled;
  bool opened = false;
  bool loading = false;
  std::shared_ptr<const MpvLibrary> library;
  QString error;
  std::vector<Waiting> waiting;
};

// Never destroyed: a load may still be finishing on its thread while the process exits.
SharedLibrary& sharedLibrary() {
  static auto* slot = new SharedLibrary;
  return *slot;
}

// On the UI thread: the contexts are checked there, where they are deleted.
void runWaiting(std::vector<Waiting> due) {
  QCoreApplication* app = QCoreApplication::instance();
  if (due.empty() || !app) return;
  QMetaObject::invokeMethod(
      app,
      [due = std::move(due)] {
        for (const Waiting& w : due) {
          if (w.context) w.done();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace

void MpvLibrary::openShared(const QString& name) {
  SharedLibrary& slot = sharedLibrary();
  {
    std::unique_lock lock(slot.mutex);
    slot.settled.wait(lock, [&] { return !slot.loading; });
    slot.opened = true;
    slot.loading = true;
    slot.library.reset();
    slot.error.clear();
  }
  // Loading libmpv means mapping and relocating a couple of hundred libraries: on its own thread
  // it overlaps the window's and the app's set-up instead of preceding them. Detached: nothing
  // else waits for it at exit, and the library stays loaded for the process's life anyway.
  std::thread([name] {
    QString error;
    std::shared_ptr<const MpvLibrary> library = open(name, 2, &error);
    // The loader is a QObject made on this short-lived thread: it lives on the UI thread's side.
    if (library && QCoreApplication::instance()) {
      library->library->moveToThread(QCoreApplication::instance()->thread());
    }
    StartMarks::mark("libmpv loaded");
    SharedLibrary& slot = sharedLibrary();
    std::vector<Waiting> due;
    {
      std::lock_guard lock(slot.mutex);
      slot.library = std::move(library);
      slot.error = error;
      slot.loading = false;
      due = std::move(slot.waiting);
      slot.waiting.clear();
    }
    slot.settled.notify_all();
    runWaiting(std::move(due));
  }).detach();
}

std::shared_ptr<const MpvLibrary> MpvLibrary::shared(QString* error) {
  SharedLibrary& slot = sharedLibrary();
  std::unique_lock lock(slot.mutex);
  if (!slot.opened) {
    lock.unlock();
    openShared();
    lock.lock();
  }
  slot.settled.wait(lock, [&] { return !slot.loading; });
  if (!slot.library && error) *error = slot.error;
  return slot.library;
}

void MpvLibrary::whenShared(QObject* context, std::function<void()> done) {
  SharedLibrary& slot = sharedLibrary();
  std::unique_lock lock(slot.mutex);
  if (!slot.opened) {
    lock.unlock();
    openShared();
    lock.lock();
  }
  if (slot.loading) {
    slot.waiting.push_back({context, std::move(done)});
    return;
  }
  lock.unlock();
  runWaiting({Waiting{context, std::move(done)}});
}

}  // namespace tzm
