// The folder chooser, the save-file dialog and the multiple-file picker. Each opens window-modal
// with open() and answers through `done` once, when it finishes (a path, or none when cancelled) or
// goes away unanswered; no nested event loop runs.
//
//   QFileDialog* d = FileDialogs::chooseFolder(window, title, [](std::optional<QString> folder)
//   {...});
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace tzm {

class FileDialogs {
 public:
  using Done = std::function<void(std::optional<QString> path)>;
  // The chosen files in the dialog's order; empty when cancelled.
  using DoneFiles = std::function<void(QStringList paths)>;

  // A folder; the accept button reads "Save".
  static QFileDialog* chooseFolder(QWidget* parent, const QString& title, Done done);
  // A file to write, `proposedName` filled in.
  static QFileDialog* saveFile(QWidget* parent, const QString& title,
                               const QString& proposedName, Done done);
  // Existing files, several at once; `nameFilter` ("Images (*.jpg *.png)") or empty for any.
  // Nothing of the files is read.
  static QFileDialog* openFiles(QWidget* parent, const QString& title, const QString& nameFilter,
                                DoneFiles done);
};

}  // namespace tzm
