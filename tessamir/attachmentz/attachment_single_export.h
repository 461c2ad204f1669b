// The single export of one received attachment, shared by the image tile and the file row: the
// worker's decrypted temporary copy, the person's choice through the chat column's export
// chooser, then the share or the save (a folder first, else a file), and the deletion of the
// copy on every path: at once, or once the clipboard no longer offers it. What the twins
// do differently (log prefix, deletion log lines, what a missing callback means) is `Twin`.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/notify/row_options.h"

class QWidget;

namespace tzm {

class AttachmentMeta;
class ChannelStateUI;

class AttachmentSingleExport {
 public:
  enum class Twin { tile, row };

  // "[THUMB-W] " or "[FILE-ROW] ".
  static QString prefix(Twin twin);

  // The worker's temporary copy of the attachment's file; none on failure (logged).
  static QCoro::Task<std::optional<QString>> exportToTemp(Twin twin,
                                                          std::shared_ptr<ChannelStateUI> channel,
                                                          std::shared_ptr<AttachmentMeta> meta);

  // Asks the person what to do with `path` and does it; the copy is deleted or scheduled for
  // deletion whatever happens. A view gone before the answer ends it with the deletion.
  static QCoro::Task<> chooseAndAct(Twin twin, QPointer<QWidget> view,
                                    std::shared_ptr<AttachmentMeta> meta, QString path,
                                    rowoptions::ShowAttachmentExport exportCallback);

  // Opens a file with its default program (`FileOpener`); tests replace it to see the calls.
  using OpenHook = std::function<bool(const QString& path)>;
  static OpenHook& openHook();
  static bool openWithDefaultProgram(const QString& path);

  // `view` places the dialog that tells the person what happened.
  static void _shareFile(Twin twin, QPointer<QWidget> view, std::shared_ptr<AttachmentMeta> meta,
                         QString path);
  static QCoro::Task<> _saveFileTo(Twin twin, QPointer<QWidget> window,
                                   std::shared_ptr<AttachmentMeta> meta, QString path);
  static void _scheduleTempCleanup(Twin twin, const QString& path);
  static void _deleteTempFile(Twin twin, const QString& path);
};

}  // namespace tzm
