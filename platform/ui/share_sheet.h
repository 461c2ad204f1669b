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
};

}  // namespace tzm
