/*
 * Decides from a received file's name, MIME type and first bytes what a file row may show and do.
 * The preview path decodes a bounded prefix as UTF-8 and then shortens the text. The opening path
 * consults two fixed sets, one of MIME types and one of extensions, and a match in either refuses
 * the file. Both sets hold lower-case entries, so the callers normalize their input before looking
 * it up. Nothing here reads the disk or keeps state beyond those constant sets.
 */
#include "tessamir/attachmentz/attachment_file_rules.h"

#include <QSet>

namespace tzm::filerules {

namespace {

// Extensions whose default handler runs the file (Windows, desktop Linux and script hosts).
const QSet<QString>& runnableExtensions() {
  // Built once, on the first call, and shared afterwards. Entries are lower case and carry no dot,
  // because the lookup passes the lower-cased text after the last dot; an entry such as ".exe" or
  // "EXE" would not match anything.
  static const QSet<QString> set{"exe",
                                 "com",
                                 "bat",
                                 "cmd",
                                 "scr",
                                 "msi",
                                 "msp",
                                 "msc",
                                 "lnk",
                                 "pif",
                                 "hta",
                                 "cpl",
                                 "dll",
                                 "sys",
                                 "drv",
                                 "ocx",
                                 "js",
                                 "jse",
                                 "vbs",
                                 "vbe",
                                 "wsf",
                                 "wsh",
                                 "ws",
                                 "wsc",
                                 "ps1",
                                 "ps1xml",
                                 "ps2",
                                 "psc1",
                                 "psm1",
                                 "psd1",
                                 "reg",
                                 "inf",
                                 "scf",
                                 "url",
                                 "application",
                                 "gadget",
                                 "appx",
                                 "appxbundle",
                                 "msix",
                                 "msixbundle",
                                 "jar",
                                 "jnlp",
                                 "sh",
                                 "bash",
                                 "zsh",
                                 "csh",
                                 "ksh",
                                 "fish",
                                 "command",
                                 "desktop",
                                 "appimage",
                                 "run",
                                 "bin",
                                 "out",
                                 "elf",
                                 "so",
                                 "py",
                                 "pyw",
                                 "pyc",
                                 "pyz",
                                 "pl",
                                 "pm",
                                 "rb",
                                 "php",
                                 "lua",
                                 "tcl",
                                 "awk",
                                 "deb",
                                 "rpm",
                                 "flatpakref",
                                 "snap",
                                 "apk",
                                 "app",
                                 "pkg",
                                 "mpkg",
                                 "dmg",
                                 "action",
                                 "workflow",
                                 "scpt",
                                 "applescript",
                                 "xbap",
                                 "vb",
                                 "settingcontent-ms",
                                 "library-ms",
                                 "iso",
                                 "img",
                                 "vhd",
                                 "vhdx"};
  return set;
}

// Compares the bare type only: "Text/JavaScript; charset=utf-8" is cut at the semicolon, trimmed
// and lower-cased to "text/javascript", which is in the set. An empty or unknown type gives false,
// leaving the decision to the file's name. New entries must be lower case and without parameters.
bool runnableMime(const QString& mime) {
  static const QSet<QString> types{"application/x-msdownload",
                                   "application/x-msdos-program",
                                   "application/x-ms-installer",
                                   "application/x-msi",
                                   "application/x-ms-shortcut",
                                   "application/x-executable",
                                   "application/x-elf",
                                   "application/x-pie-executable",
                                   "application/x-sharedlib",
                                   "application/x-sh",
                                   "application/x-shellscript",
                                   "application/x-csh",
                                   "application/x-perl",
                                   "application/x-python",
                                   "application/x-python-code",
                                   "application/x-ruby",
                                   "application/x-php",
                                   "application/javascript",
                                   "application/x-javascript",
                                   "text/javascript",
                                   "application/ecmascript",
                                   "text/x-python",
                                   "text/x-shellscript",
                                   "text/x-sh",
                                   "text/x-perl",
                                   "text/x-script.python",
                                   "application/java-archive",
                                   "application/x-java-archive",
                                   "application/x-java-jnlp-file",
                                   "application/x-desktop",
                                   "application/x-appimage",
                                   "application/vnd.microsoft.portable-executable",
                                   "application/x-dosexec",
                                   "application/x-bat",
                                   "application/x-ms-application",
                                   "application/hta",
                                   "application/x-debian-package",
                                   "application/x-rpm",
                                   "application/vnd.android.package-archive",
                                   "application/x-apple-diskimage"};
  // section() returns the whole string when there is no semicolon, so a plain type passes through
  // unchanged.
  QString base = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return types.contains(base);
}

}  // namespace

// Works on a view, so a large file's bytes are not copied first. The minimum matters because
// first() requires a length within the view: 900 bytes are taken whole, while of 40000 only 32768
// are. A three-byte character that starts on the last byte of that range loses two bytes and comes
// out as a replacement character.
QString decodePreviewBytes(const QByteArray& bytes) {
  // Decoded as complete input: a sequence cut by the limit is replaced like any malformed one.
  return QString::fromUtf8(QByteArrayView(bytes).first(std::min(bytes.size(), kPreviewBytes)));
}

// Shortens before trimming, so leading blanks count towards the 320 characters. A text of 400
// letters becomes 320 letters and three dots, 323 in all; one of exactly 320 stays as it is,
// without dots.
QString textPreview(const QByteArray& bytes) {
  QString text = decodePreviewBytes(bytes);
  if (text.size() > kPreviewChars) text = text.left(kPreviewChars) + QStringLiteral("...");
  return text.trimmed();
}

// Either sign is enough to refuse: "notes.txt" with type "application/x-sh" fails on its type, and
// "setup.exe" with type "text/plain" fails on its name. Only a file that matches neither set may
// be opened.
bool mayOpenWithDefaultProgram(const QString& originalName, const QString& mimeType) {
  if (runnableMime(mimeType)) return false;
  // Windows drops trailing dots and blanks, so "a.exe. " runs as "a.exe".
  QString name = originalName;
  // "a.exe. " loses the blank, then the dot, and is judged as "a.exe". A name made only of dots
  // and blanks ends up empty, which the check for a missing dot then handles.
  while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
    name.chop(1);
  // Only the last extension counts: "report.pdf.exe" is judged as "exe" and refused,
  // "setup.exe.txt" as "txt" and allowed.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Without a dot there is no extension to judge, so for a name like "README" the MIME check above
  // has decided alone.
  if (dot < 0) return true;
  // Lower-casing makes "RUN.BAT" match "bat", and trimming makes "a. exe" match "exe".
  return !runnableExtensions().contains(name.mid(dot + 1).trimmed().toLower());
}

}  // namespace tzm::filerules
