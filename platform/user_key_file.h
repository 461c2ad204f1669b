// Small secrets in files that only the user can read: the stand-in for a keyring where none
// answers. One file per entry, "<entry>.key", in a folder only the user can enter.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace tzm {

class UserKeyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UserKeyFile {
 public:
  explicit UserKeyFile(QString folder);

  // Entry names are plain file names of letters, digits, '-', '_' and '.', not starting with a
  // dot; any other name is refused with UserKeyFileError.
  QString path(const QString& entry) const;

  // The secret, or nothing when there is no file. A file that others may read is narrowed to
  // the user first. Unreadable file: UserKeyFileError.
  std::optional<QByteArray> read(const QString& entry) const;
  // Creates the folder (user only) and replaces the file in one step. Failure: UserKeyFileError.
  void write(const QString& entry, const QByteArray& secret) const;
  // True when no file is left for the entry.
  bool remove(const QString& entry) const;

  const QString& folder() const { return _folder; }

 private:
  QString _folder;
};

}  // namespace tzm
