// The folder chooser and the save-file dialog. Each opens window-modal with open() and answers
// through `done` once, when it finishes (a path, or none when cancelled) or goes away unanswered;
// no nested event loop runs.
//
//   QFileDialog* d = FileDialogs::chooseFolder(window, title, [](std::optional<QString> folder) {...});
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace tzm {

class FileDialogs {
 public:
  using Done = std::function<void(std::optional<QString> path)>;

  // A folder; the accept button reads "Save".
  static QFileDialog* chooseFolder(QWidget* parent, const QString& title, Done done);
  // A file to write, `proposedName` filled in.
  static QFileDialog* saveFile(QWidget* parent, const QString& title,
                               const QString& proposedName, Done done);
};

}  // namespace tzm
