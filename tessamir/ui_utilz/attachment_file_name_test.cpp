// A peer's attachment name saved into a chosen folder stays a plain file in that folder and never
// replaces a file there.
#include "tessamir/ui_utilz/attachment_file_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tzm {
namespace {

QString write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also fails when
// the file is missing.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AttachmentFileNameTest, PlainNames) {
  // 300 bytes in all: ".jpg" takes 4 of the 255, so 251 of the 296 letters remain.
  const QString long300 = QString(296, QLatin1Char('x')) + QStringLiteral(".jpg");
  // 404 bytes in all. The base may take 251 bytes, and 125 letters make 250 while 126 would make
  // 252, so the name ends up at 254 bytes, one under the limit.
  const QString longWide = QString(200, QChar(0x00E9)) + QStringLiteral(".png");  // 2 bytes each
  const std::pair<QString, QString> cases[] = {
      {"../../.config/autostart/x.desktop", "_.._.config_autostart_x.desktop"},
      {"/abs/x.txt", "_abs_x.txt"},
      {"a\\b:c", "a_b_c"},
      {"w*h?\"<>|.txt", "w_h_____.txt"},
      {"..", "attachment"},
      {" .x ", "x"},
      {"CON.txt", "_CON.txt"},
      {"nul", "_nul"},
      {"com1.tar.gz", "_com1.tar.gz"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"a\nb.jpg", "a_b.jpg"},
      {QString("a") + QChar(0x85) + "b\x7f", "a_b_"},
      {"", "attachment"},
      {"photo.jpg", "photo.jpg"},
      {long300, QString(251, QLatin1Char('x')) + ".jpg"},
      {longWide, QString(125, QChar(0x00E9)) + ".png"},
  };
  for (const auto& [original, plain] : cases) {
    SCOPED_TRACE(original.toStdString());
    const QString name = AttachmentFileName::plainName(original);
    EXPECT_EQ(name, plain);
    EXPECT_LE(name.toUtf8().size(), AttachmentFileName::kMaxBytes);
  }
}

TEST(AttachmentFileNameTest, CopiesLandInTheFolderUnderAFreeName) {
  QTemporaryDir dir;
  // A subfolder of the temporary folder, so that a copy landing one level up can be looked for
  // below.
  const QString folder = dir.filePath(QStringLiteral("chosen"));
  QDir().mkpath(folder);
  const QString source = write(dir.filePath(QStringLiteral("tmp.bin")), "new bytes");
  // Both ".." and "" come out as "attachment", so the later one has to take a numbered name.
  const QString names[] = {"../../.config/autostart/x.desktop", "/abs/x.txt", "a\\b:c", "..",
                           " .x ", "CON.txt", "a\nb.jpg", QString(300, QLatin1Char('y')), ""};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString dest = AttachmentFileName::copyInto(source, folder, name);
    // Both sides are canonical, since the temporary folder's own path may contain a link.
    EXPECT_EQ(QFileInfo(dest).dir().canonicalPath(), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(read(dest), "new bytes");
  }
  // One file for each of the nine names: had a copy replaced an earlier one, there would be fewer.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 9);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.desktop"))));

  // A name taken keeps its file; the copy takes "name (1).ext".
  write(folder + QStringLiteral("/a.jpg"), "old");
  const QString dest = AttachmentFileName::copyInto(source, folder, QStringLiteral("a.jpg"));
  // The number goes before the extension, so the file keeps its type.
  EXPECT_EQ(QFileInfo(dest).fileName(), QStringLiteral("a (1).jpg"));
  EXPECT_EQ(read(folder + QStringLiteral("/a.jpg")), "old");
  EXPECT_EQ(read(dest), "new bytes");

  // copyNew never replaces; a failed copy leaves nothing behind.
  EXPECT_THROW(AttachmentFileName::copyNew(source, folder + QStringLiteral("/a.jpg")),
               std::runtime_error);
  EXPECT_EQ(read(folder + QStringLiteral("/a.jpg")), "old");
  EXPECT_THROW(AttachmentFileName::copyNew(dir.filePath(QStringLiteral("gone")),
                                           folder + QStringLiteral("/b.jpg")),
               std::runtime_error);
  // An unreadable source fails before the destination is opened, so b.jpg is not even created.
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/b.jpg")));
  // A missing folder is refused by the folder check; copyInto does not create it.
  EXPECT_THROW(AttachmentFileName::copyInto(source, dir.filePath(QStringLiteral("none")), "a"),
               std::runtime_error);
}

}  // namespace
}  // namespace tzm
