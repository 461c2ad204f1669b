#include "platform/ui/share_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <stdexcept>

namespace tzm {

namespace {

// The clipboard owns and deletes it when something else takes the clipboard's place.
QPointer<QMimeData>& placed() {
  static QPointer<QMimeData> data;
  return data;
}

}  // namespace

void ShareSheet::shareFiles(const QStringList& paths, const QString&) {
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard) throw std::runtime_error("No clipboard to share the files through");
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  auto* data = new QMimeData();
  data->setUrls(urls);
  clipboard->setMimeData(data);
  placed() = data;
}

bool ShareSheet::holds(const QString& path) {
  QClipboard* clipboard = QApplication::clipboard();
  const QMimeData* data = placed();
  // Comparing the pointer asks no other program for its clipboard content.
  if (!clipboard || !data || clipboard->mimeData() != data) return false;
  return data->urls().contains(QUrl::fromLocalFile(path));
}

}  // namespace tzm
