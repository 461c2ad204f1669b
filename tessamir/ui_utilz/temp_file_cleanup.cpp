/*
 * Keeps deletions waiting in one process-wide map until their trigger comes. Timed entries go when
 * their timer fires, clipboard entries when a change shows their path is no longer held. Quitting
 * empties the map whatever the trigger.
 */
#include "tessamir/ui_utilz/temp_file_cleanup.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QHash>

#include "platform/ui/share_sheet.h"
#include "tessamir/ui_utilz/ui_timers.h"

namespace tzm {

namespace {

// A null `timer` marks an entry that waits on the clipboard.
struct Pending {
  QString path;
  TempFileCleanup::Deleter deleter;
  std::shared_ptr<UiTimer> timer;
};

QHash<quint64, Pending>& pendings() {
  static QHash<quint64, Pending> map;
  return map;
}

quint64 nextId() {
  static quint64 next = 0;
  return ++next;
}

// The flag is set only once an application exists, so an earlier call leaves the hook to a later
// one.
void hookQuit() {
  static bool quitHooked = false;
  if (!quitHooked && QCoreApplication::instance()) {
    quitHooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { TempFileCleanup::runAllNow(); });
  }
}

void releaseWhatTheClipboardDropped() {
  // Deleters run after the scan, because one that touched the map would invalidate the iterator.
  QList<Pending> dropped;
  for (auto it = pendings().begin(); it != pendings().end();) {
    if (!it->timer && !ShareSheet::holds(it->path)) {
      dropped.append(*it);
      it = pendings().erase(it);
    } else {
      ++it;
    }
  }
  for (const Pending& p : dropped) {
    if (p.deleter) p.deleter(p.path);
  }
}

}  // namespace

void TempFileCleanup::keepWhileOnClipboard(const QString& path, Deleter deleter) {
  hookQuit();
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Without a clipboard there are no changes to wait for, so the delay decides.
  if (!clipboard) {
    schedule(path, std::move(deleter));
    return;
  }
  static bool watching = false;
  if (!watching) {
    watching = true;
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard,
                     [] { releaseWhatTheClipboardDropped(); });
  }
  // No timer: the clipboard's changes and the quit end it.
  pendings().insert(nextId(), {path, std::move(deleter), nullptr});
}

void TempFileCleanup::schedule(const QString& path, Deleter deleter) {
  hookQuit();
  const quint64 id = nextId();
  // The callback carries the id, not an iterator, which later inserts could invalidate. If the
  // entry is already gone, `take` returns an empty one and nothing runs.
  pendings().insert(
      id, {path, std::move(deleter), UiRuntime::timers().start(kDelay, UiTimers::once, [id] {
             // Taken out before its timer handle dies.
             Pending done = pendings().take(id);
             if (done.deleter) done.deleter(done.path);
           })});
}

void TempFileCleanup::runAllNow() {
  // Emptying the map first means no entry runs twice, even if a deleter calls back in.
  QHash<quint64, Pending> all = std::exchange(pendings(), {});
  for (const Pending& p : all) {
    if (p.deleter) p.deleter(p.path);
  }
}

int TempFileCleanup::pendingCount() {
  return static_cast<int>(pendings().size());
}

// An empty path or a missing file counts as done, not as a failure.
std::optional<QString> TempFileCleanup::remove(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  QFile file(path);
  if (file.remove()) return std::nullopt;
  return file.errorString();
}

}  // namespace tzm
