#include "tessamir/ui_utilz/temp_file_cleanup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

namespace {

struct Pending {
  QString path;
  TempFileCleanup::Deleter deleter;
  std::shared_ptr<UiTimer> timer;
};

QHash<quint64, Pending>& pendings() {
  static QHash<quint64, Pending> map;
  return map;
}

}  // namespace

void TempFileCleanup::schedule(const QString& path, Deleter deleter) {
  static bool quitHooked = false;
  if (!quitHooked && QCoreApplication::instance()) {
    quitHooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { runAllNow(); });
  }
  static quint64 next = 0;
  const quint64 id = ++next;
  pendings().insert(
      id, {path, std::move(deleter), UiRuntime::timers().start(kDelay, UiTimers::once, [id] {
             // Taken out before its timer handle dies.
             Pending done = pendings().take(id);
             if (done.deleter) done.deleter(done.path);
           })});
}

void TempFileCleanup::runAllNow() {
  QHash<quint64, Pending> all = std::exchange(pendings(), {});
  for (const Pending& p : all) {
    if (p.deleter) p.deleter(p.path);
  }
}

int TempFileCleanup::pendingCount() {
  return static_cast<int>(pendings().size());
}

std::optional<QString> TempFileCleanup::remove(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  QFile file(path);
  if (file.remove()) return std::nullopt;
  return file.errorString();
}

}  // namespace tzm
