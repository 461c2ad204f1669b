// Handing files to other programs. Linux desktops have no share sheet: the files go on the
// clipboard as a text/uri-list (a file manager pastes them) and the call returns at once; the
// title is for platforms whose sheet shows one.
#pragma once

#include <QString>
#include <QStringList>

namespace tzm {

class ShareSheet {
 public:
  static void shareFiles(const QStringList& paths, const QString& title);
  // Whether what the last share placed is still on the clipboard and lists `path`: while it is, a
  // paste elsewhere still needs the file. Looks only at this program's own clipboard data.
  static bool holds(const QString& path);
};

}  // namespace tzm
