#include "platform/ui/share_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <stdexcept>

namespace tzm {

void ShareSheet::shareFiles(const QStringList& paths, const QString&) {
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard) throw std::runtime_error("No clipboard to share the files through");
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  auto* data = new QMimeData();
  data->setUrls(urls);
  clipboard->setMimeData(data);
}

}  // namespace tzm
