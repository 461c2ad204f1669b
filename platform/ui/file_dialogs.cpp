#include "platform/ui/file_dialogs.h"

#include <QFileDialog>
#include <memory>

namespace tzm {

namespace {

QFileDialog* openDialog(QFileDialog* dialog, FileDialogs::Done done) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // One answer: by the dialog's end, or none when it is destroyed first (its window closed).
  auto answer = std::make_shared<FileDialogs::Done>(std::move(done));
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
    std::optional<QString> path;
    const QStringList chosen = dialog->selectedFiles();
    if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty()) {
      path = chosen.first();
    }
    if (auto reply = std::exchange(*answer, {})) reply(path);
  });
  QObject::connect(dialog, &QObject::destroyed, [answer] {
    if (auto reply = std::exchange(*answer, {})) reply(std::nullopt);
  });
  dialog->open();
  return dialog;
}

}  // namespace

QFileDialog* FileDialogs::chooseFolder(QWidget* parent, const QString& title, Done done) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
  return openDialog(dialog, std::move(done));
}

QFileDialog* FileDialogs::saveFile(QWidget* parent, const QString& title,
                                   const QString& proposedName, Done done) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->selectFile(proposedName);
  return openDialog(dialog, std::move(done));
}

QFileDialog* FileDialogs::openFiles(QWidget* parent, const QString& title,
                                    const QString& nameFilter, DoneFiles done) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (!nameFilter.isEmpty()) dialog->setNameFilter(nameFilter);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  auto answer = std::make_shared<DoneFiles>(std::move(done));
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
    QStringList chosen;
    if (result == QDialog::Accepted) {
      for (const QString& path : dialog->selectedFiles()) {
        if (!path.isEmpty()) chosen.append(path);
      }
    }
    if (auto reply = std::exchange(*answer, {})) reply(chosen);
  });
  QObject::connect(dialog, &QObject::destroyed, [answer] {
    if (auto reply = std::exchange(*answer, {})) reply({});
  });
  dialog->open();
  return dialog;
}

}  // namespace tzm
