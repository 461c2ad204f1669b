/*
 * Opens each dialog without blocking and returns while it is still showing; the result reaches the
 * caller's callback later. The folder and save dialogs share openDialog, which turns the dialog's
 * end into one optional path, while openFiles wires the same signals itself because its answer is
 * a list. The callback sits in a shared holder, and whichever of the finished and destroyed
 * handlers runs first takes it out. Dialogs delete themselves on close, so the returned pointer
 * must not be kept beyond that.
 */
#include "platform/ui/file_dialogs.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <memory>

namespace tzm {

namespace {

// Several names typed in quotes ("a" "b"): the toolkit's dialog answers with the first of them
// alone, so `"/" "tmp"` became "/" and a save landed there. Such a text comes back as typed, which
// names no folder or file, and the caller's checks refuse it.
std::optional<QString> severalTyped(const QFileDialog* dialog) {
  // At least two quoted parts are needed: "a" "b" matches, while "a" alone or an unquoted name
  // with spaces does not and is answered from the dialog's selection.
  static const QRegularExpression several(QStringLiteral(R"(^\s*"[^"]*"(\s*"[^"]*")+\s*$)"));
  // Found by the object name that Qt's own dialog widget gives its name field; without such a
  // child the typed text is not checked.
  const auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!typed || !several.match(typed->text()).hasMatch()) return std::nullopt;
  return typed->text().trimmed();
}

std::optional<QString> answerOf(const QFileDialog* dialog) {
  if (std::optional<QString> typed = severalTyped(dialog)) return typed;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  return chosen.first();
}

QFileDialog* openDialog(QFileDialog* dialog, FileDialogs::Done done) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // One answer: by the dialog's end, or none when it is destroyed first (its window closed).
  auto answer = std::make_shared<FileDialogs::Done>(std::move(done));
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
    std::optional<QString> path;
    if (result == QDialog::Accepted) path = answerOf(dialog);
    // The holder is emptied before the call, so the destroyed signal that follows the close finds
    // nothing left to call.
    if (auto reply = std::exchange(*answer, {})) reply(path);
  });
  // The dialog is being torn down when this runs, so the handler captures the answer alone and
  // does not touch the dialog.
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
      // Several quoted names are a proper choice here, so the selection is taken without the
      // severalTyped check.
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
