/*
 * Turns the name that came with an attachment into a plain file name and copies the file into a
 * chosen folder under it. copyInto drives the work: folderProblem checks the folder, plainName
 * cleans the name, Pathz::uniqueDestPath picks a path, and copyNew creates the file there. A
 * picked path is checked for length, folder and occupancy before the copy, and one that is too
 * long or already taken sends the loop round again, for at most eight rounds. Folder problems are
 * worded for the person; failures while copying are thrown.
 */
#include "tessamir/ui_utilz/attachment_file_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <stdexcept>

#include "tessamir_core/utilz/pathz.h"

namespace tzm {

namespace {

bool isTrimmed(QChar c) { return c == QLatin1Char('.') || c.isSpace(); }

QString trimDotsAndBlanks(const QString& s) {
  qsizetype start = 0;
  qsizetype end = s.size();
  while (start < end && isTrimmed(s[start])) ++start;
  while (end > start && isTrimmed(s[end - 1])) --end;
  return s.mid(start, end - start);
}

// Only the part before the first dot counts, and it must match whole: "com1.tar.gz" is tested as
// "com1" and matches, "CONSOLE.txt" as "CONSOLE" and does not.
bool isDeviceName(const QString& name) {
  static const QRegularExpression device(
      QRegularExpression::anchoredPattern(QStringLiteral("(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])")),
      QRegularExpression::CaseInsensitiveOption);
  // Windows takes "CON.txt" and "CON .txt" for the device too.
  const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
  return device.match(stem).hasMatch();
}

// The longest start of `s` on a character boundary within `maxBytes` of UTF-8.
QString cutToBytes(const QString& s, qsizetype maxBytes) {
  if (s.toUtf8().size() <= maxBytes) return s;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, s);
  // Stays 0, giving an empty result, when even the first grapheme is over the limit.
  // toNextBoundary returns -1 past the end, which stops the loop.
  qsizetype last = 0;
  for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
    if (s.left(at).toUtf8().size() > maxBytes) break;
    last = at;
  }
  return s.left(last);
}

// Resolves links in the parent folder only, so the file at `path` need not exist yet.
QString canonicalFolder(const QString& path) {
  return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

}  // namespace

QString AttachmentFileName::plainName(const QString& originalName, int maxBytes) {
  QString name;
  name.reserve(originalName.size());
  for (QChar c : originalName) {
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f ||
                         c.category() == QChar::Other_Control;
    name.append(control || reserved.contains(c) ? QChar(u'_') : c);
  }
  // Trimming comes after the replacement and before the device check: "../a" is ".._a" by now and
  // becomes "_a", while " nul" becomes "nul" and is then recognised.
  name = trimDotsAndBlanks(name);
  if (isDeviceName(name)) name.prepend(QLatin1Char('_'));
  if (name.isEmpty()) name = kFallback;
  if (name.toUtf8().size() > maxBytes) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    // An "extension" that alone would fill the name is none.
    if (extension.toUtf8().size() > maxBytes / 4) extension.clear();
    // With the limit at 255, an ending over 63 bytes does not count as an extension and is cut
    // with the rest of the name.
    const QString base = extension.isEmpty() ? name : name.left(dot);
    // The extension's bytes come off the budget first: 296 letters and ".jpg" leave 251 bytes for
    // the base, 255 in all. The cut can expose a dot or blank at the end of the base, hence the
    // second trim.
    name = trimDotsAndBlanks(cutToBytes(base, maxBytes - extension.toUtf8().size())) + extension;
    if (trimDotsAndBlanks(name).isEmpty()) name = kFallback;
  }
  return name;
}

void AttachmentFileName::copyNew(const QString& source, const QString& dest) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read the exported file: " + in.errorString().toStdString());
  }
  QFile out(dest);
  // NewOnly creates the file or fails when one is there: nothing is ever replaced.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    throw std::runtime_error("Cannot create " + dest.toStdString() + ": " +
                             out.errorString().toStdString());
  }
  constexpr qint64 kPiece = 256 * 1024;
  QByteArray piece;
  while (!in.atEnd()) {
    piece = in.read(kPiece);
    if (piece.isEmpty() && in.error() != QFileDevice::NoError) break;
    if (out.write(piece) != piece.size()) break;
  }
  // flush() writes out what is still buffered, so an error such as a full disk can surface here,
  // before success is reported.
  const bool ok = in.error() == QFileDevice::NoError && out.error() == QFileDevice::NoError &&
                  out.flush();
  // Kept before close(), which can change the error state.
  const QString error = out.error() != QFileDevice::NoError ? out.errorString() : in.errorString();
  out.close();
  if (!ok || out.error() != QFileDevice::NoError) {
    // Removing the partial file also steers copyInto: finding nothing at `dest`, it rethrows
    // instead of trying another name.
    out.remove();
    throw std::runtime_error("Cannot copy to " + dest.toStdString() + ": " + error.toStdString());
  }
}

std::optional<QString> AttachmentFileName::folderProblem(const QString& folder) {
  const QString shown = QStringLiteral("\"") + folder + QStringLiteral("\"");
  // A relative path would resolve against wherever the program happens to run.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo::exists(folder)) {
    return QStringLiteral("The folder ") + shown +
           QStringLiteral(" does not exist: choose an existing folder.");
  }
  const QFileInfo info(folder);
  if (!info.isDir()) return shown + QStringLiteral(" is not a folder: choose a folder.");
  if (!info.isWritable()) {
    return QStringLiteral("The folder ") + shown +
           QStringLiteral(" cannot be written to: choose a folder you may save in.");
  }
  return std::nullopt;
}

// Judges only the form of the path and its parent folder; a file already at `dest` is not reported
// as a problem.
std::optional<QString> AttachmentFileName::fileProblem(const QString& dest) {
  if (dest.isEmpty() || !QDir::isAbsolutePath(dest)) {
    return QStringLiteral("\"") + dest +
           QStringLiteral("\" is not a place to save to: choose a file in the dialog.");
  }
  return folderProblem(QFileInfo(dest).absolutePath());
}

QString AttachmentFileName::copyInto(const QString& source, const QString& folder,
                                     const QString& originalName) {
  if (const std::optional<QString> problem = folderProblem(folder))
    throw std::runtime_error(problem->toStdString());
  // Canonical, so that it compares equal to canonicalFolder(dest) even when the given path runs
  // through a link.
  const QString inside = QFileInfo(folder).canonicalFilePath();
  if (inside.isEmpty()) throw std::runtime_error("The folder does not exist");
  int maxBytes = kMaxBytes;
  for (int attempt = 0; attempt < 8; ++attempt) {
    QString dest;
    try {
      dest = Pathz::uniqueDestPath(inside, plainName(originalName, maxBytes));
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("No file name in the folder: ") + e.what());
    }
    const qsizetype excess = QFileInfo(dest).fileName().toUtf8().size() - kMaxBytes;
    if (excess > 0) {  // " (n)" pushed it over the limit
      // A 255-byte name with " (1)" added is 259 bytes: the excess of 4 lowers the limit to 251
      // for the next round.
      maxBytes -= static_cast<int>(excess);
      continue;
    }
    if (canonicalFolder(dest) != inside) throw std::runtime_error("Not a file in the folder");
    // exists() follows links and is false for a link whose target is gone, so links are tested
    // separately.
    if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink()) continue;  // taken meanwhile
    try {
      copyNew(source, dest);
      return dest;
    } catch (const std::runtime_error&) {
      // Taken between the look and the copy: the next free name.
      if (!QFileInfo::exists(dest)) throw;
    }
  }
  throw std::runtime_error("No free file name in the folder");
}

}  // namespace tzm
