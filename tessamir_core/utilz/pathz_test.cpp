/*
 * Checks the paths Pathz chooses against real entries in a temporary folder. Each test first
 * creates the names that should count as taken, then compares the chosen path as text. Choosing a
 * path creates nothing, so the same question gets the same answer until a test touches the name.
 */
#include "tessamir_core/utilz/pathz.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>

namespace tzm {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's files; the folder goes
// when `dir` is destroyed.
class PathzTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // A failed ASSERT leaves only this helper: the test is marked as failed but runs on.
  void touch(const QString& name) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
  }
  QString at(const QString& name) const { return dir.path() + "/" + name; }

  QTemporaryDir dir;
};

TEST_F(PathzTest, FirstFreeNumberedName) {
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), "photo.jpg"), at("photo.jpg"));
  touch("photo.jpg");
  touch("photo (1).jpg");
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), "photo.jpg"), at("photo (2).jpg"));
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path() + "/", "photo.jpg"), at("photo (2).jpg"));

  touch(".profile");
  // The only dot is at position 0, so the whole name is the base and the number goes at its end.
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), ".profile"), at(".profile (1)"));
  touch("archive.tar.gz");
  // Only the part from the last dot is the extension, here ".gz".
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), "archive.tar.gz"), at("archive.tar (1).gz"));
  QDir(dir.path()).mkdir("folder");
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), "folder"), at("folder (1)"));
}

TEST_F(PathzTest, AllNumbersTakenFallsBackToTheTime) {
  touch("a.txt");
  for (int n = 1; n <= 999; ++n) touch(QStringLiteral("a (%1).txt").arg(n));
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const QString path = Pathz::uniqueDestPath(dir.path(), "a.txt");
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(path.startsWith(at("a (")) && path.endsWith(").txt")) << path.toStdString();
  // Cuts out the digits: mid skips everything up to the bracket, and chopped drops the five
  // characters of ").txt".
  const qint64 ms = path.mid(at("a (").size()).chopped(5).toLongLong();
  EXPECT_TRUE(ms >= before && ms <= after);
}

// Names from peers: only the last component counts, and the result stays in the folder.
TEST_F(PathzTest, NamesAreReducedToPlainFileNamesInsideTheFolder) {
  struct Case {
    const char* name;
    const char* want;
  };
  // A null `want` marks a name that must be refused.
  const Case cases[] = {
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/abs/path/x.jpg", "x.jpg"},
      {"sub/dir/..", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"a/", nullptr},
  };
  for (const auto& c : cases) {
    if (c.want) {
      EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), c.name), at(c.want)) << c.name;
    } else {
      EXPECT_THROW(Pathz::uniqueDestPath(dir.path(), c.name), std::invalid_argument) << c.name;
    }
  }
  // Joined from pieces because a C string would end at the null character.
  EXPECT_THROW(Pathz::uniqueDestPath(dir.path(), QString("a") + QChar(0) + "b"),
               std::invalid_argument);
}

TEST_F(PathzTest, ADanglingLinkCountsAsTaken) {
  // The target is never created. A check that followed the link would find nothing and call the
  // name free.
  std::filesystem::create_symlink(dir.filePath("nowhere").toStdString(),
                                  dir.filePath("link.jpg").toStdString());
  EXPECT_EQ(Pathz::uniqueDestPath(dir.path(), "link.jpg"), at("link (1).jpg"));
}

TEST_F(PathzTest, AnExistenceCheckThatFailsRaises) {
  // Longer than the 255 units file systems commonly allow for a name, so the check itself fails
  // instead of reporting "not found".
  const QString tooLong(300, QLatin1Char('x'));
  try {
    Pathz::uniqueDestPath(dir.path(), tooLong);
    FAIL() << "no error";
  } catch (const std::filesystem::filesystem_error& e) {
    // Searches for a part only, as the library adds paths and the system's error text to the
    // message.
    EXPECT_NE(std::string(e.what()).find("Cannot check existence of file"), std::string::npos);
  }
}

}  // namespace
}  // namespace tzm
