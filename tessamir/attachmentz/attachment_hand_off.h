// Handing decrypted copies of received attachments to the person, shared by the single and the
// bulk export: onto the clipboard for other programs (the copies stay while the clipboard offers
// them, the person is told and may open their folder), or into a folder they chose, refused with
// a reason when it cannot take files, and reported with the full place written.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "tessamir/ui_utilz/temp_file_cleanup.h"

class QWidget;

namespace tzm {

class AttachmentHandOff {
 public:
  // Hands the files to the share layer; tests replace it to see the calls or a failure.
  using ShareHook = std::function<void(const QStringList& paths, const QString& title)>;
  static ShareHook& shareHook();
  // Opens the files' folder in the desktop's file manager; tests replace it to see the calls.
  using OpenFolderHook = std::function<bool(const QString& folder)>;
  static OpenFolderHook& openFolderHook();

  // Shares `paths`, keeps them for as long as the clipboard offers them (`deleter` runs then),
  // and tells the person what happened in a dialog over `context` offering "Show in folder".
  // Throws when the share layer fails; nothing is kept then.
  static void share(QPointer<QWidget> context, const QStringList& paths, const QString& title,
                    TempFileCleanup::Deleter deleter);
  // "Copied 3 files to the clipboard" and what to do with them.
  static QString sharedText(int count);

  // The success message for files written: one names its full path, several their folder.
  static QString savedText(const QStringList& written);

 private:
  static QCoro::Task<> _tellShared(QPointer<QWidget> context, int count, QString folder);
};

}  // namespace tzm
