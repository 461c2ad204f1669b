#include "tessamir_core/utilz/pathz.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tzm {
namespace {

std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Whether anything is there: a file, a folder, or a link even when it points nowhere (writing
// through a dangling link would create its target, wherever that is).
bool existsAt(const QString& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(fsPath(path), ec);
  if (!std::filesystem::status_known(status)) {
    throw std::filesystem::filesystem_error("Cannot check existence of file", fsPath(path), ec);
  }
  return status.type() != std::filesystem::file_type::not_found;
}

bool isSeparator(QChar c) {
#ifdef Q_OS_WIN
  // "C:x" names a path relative to a drive, "x:y" an alternate data stream.
  return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':');
#else
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
#endif
}

}  // namespace

QString Pathz::plainFileName(const QString& name) {
  qsizetype start = name.size();
  while (start > 0 && !isSeparator(name[start - 1])) --start;
  const QString plain = name.mid(start);
  if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..") ||
      plain.contains(QChar(0))) {
    throw std::invalid_argument("Not a file name");
  }
  return plain;
}

QString Pathz::uniqueDestPath(const QString& folder, const QString& fileName) {
  const QString name = plainFileName(fileName);
  const QString sep = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
  const QString prefix = folder + sep;

  // A plain name cannot climb out; checked anyway, since the result is handed to a writer.
  const QString inside = QDir::cleanPath(QDir(folder).absolutePath());
  auto checked = [&inside](const QString& path) {
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != inside) {
      throw std::invalid_argument("Not a file name inside the folder");
    }
    return path;
  };

  const QString direct = prefix + name;
  if (!existsAt(direct)) return checked(direct);

  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString base = dot <= 0 ? name : name.left(dot);
  const QString extension = dot <= 0 ? QString() : name.mid(dot);
  for (int n = 1; n <= 999; ++n) {
    const QString candidate =
        prefix + base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")") + extension;
    if (!existsAt(candidate)) return checked(candidate);
  }
  return checked(prefix + base + QStringLiteral(" (") +
                 QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(")") +
                 extension);
}

}  // namespace tzm
