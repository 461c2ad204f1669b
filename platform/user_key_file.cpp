/*
 * Stores each secret in a file of its own, named after the entry, and uses permission bits to keep
 * group and others out. Reading, writing and removing all go through path(), which throws on an
 * unfit entry name before the disk is touched. A file that cannot be opened or written throws too,
 * whereas a missing one is an ordinary result.
 */
#include "platform/user_key_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace tzm {
namespace {

constexpr QFileDevice::Permissions kUserOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner needs the execute bit to enter the folder.
constexpr QFileDevice::Permissions kUserOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

std::string text(const QString& s) {
  return s.toStdString();
}

}  // namespace

UserKeyFile::UserKeyFile(QString folder) : _folder(QDir::cleanPath(std::move(folder))) {}

QString UserKeyFile::path(const QString& entry) const {
  // The first character may not be a dot and a slash is accepted nowhere, so ".." and "a/b" are
  // refused.
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
  if (!plainName.match(entry).hasMatch()) {
    throw UserKeyFileError("not a key file entry name: " + text(entry));
  }
  return _folder + QLatin1Char('/') + entry + QStringLiteral(".key");
}

std::optional<QByteArray> UserKeyFile::read(const QString& entry) const {
  const QString p = path(entry);
  QFile file(p);
  if (!file.exists()) return std::nullopt;
  // A file of mode 0644 shares two bits with kOthers and is set to 0600 before it is opened.
  if (file.permissions() & kOthers) file.setPermissions(kUserOnlyFile);
  if (!file.open(QIODevice::ReadOnly)) {
    throw UserKeyFileError("cannot read key file " + text(p) + ": " + text(file.errorString()));
  }
  return file.readAll();
}

void UserKeyFile::write(const QString& entry, const QByteArray& secret) const {
  const QString p = path(entry);
  if (!QDir().mkpath(_folder)) throw UserKeyFileError("cannot create folder " + text(_folder));
  if (QFile::permissions(_folder) & kOthers) QFile::setPermissions(_folder, kUserOnlyFolder);

  // The bytes go to a temporary file that replaces the old one at commit(), so a failed write
  // leaves the earlier key in place.
  QSaveFile file(p);
  // Narrowed before the first byte goes in.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kUserOnlyFile) ||
      file.write(secret) != secret.size() || !file.commit()) {
    // Taken before cancelWriting(), so the message is that of the step that failed.
    const QString error = file.errorString();
    file.cancelWriting();
    throw UserKeyFileError("cannot write key file " + text(p) + ": " + text(error));
  }
}

bool UserKeyFile::remove(const QString& entry) const {
  QFile file(path(entry));
  return !file.exists() || file.remove();
}

}  // namespace tzm
