/*
 * Saves a widget as a PNG named after the running test: saveGrab decides whether a picture is due,
 * and writeGrab creates the folder and the file at the path grabPath builds.
 */
#include "testing/ui/grabs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>

#ifndef TZM_GRABS_DIR
#error "the build defines TZM_GRABS_DIR"
#endif

namespace tzm::testui {

namespace {

// A parameterized test's name holds a slash, which would add a folder level: "Sizes/0" becomes
// "Sizes_0".
QString safeName(const char* text) {
  QString name = QString::fromUtf8(text ? text : "");
  for (QChar& c : name) {
    if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-')) {
      c = QLatin1Char('_');
    }
  }
  return name;
}

}  // namespace

bool grabsWanted() {
  return qgetenv("TZM_GRABS") == "1";
}

QString grabPath(const QString& tag) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString suite = test ? safeName(test->test_suite_name()) : QStringLiteral("no_suite");
  QString name = test ? safeName(test->name()) : QStringLiteral("no_test");
  if (!tag.isEmpty()) name += QLatin1Char('_') + tag;
  return QStringLiteral(TZM_GRABS_DIR) + QLatin1Char('/') + suite + QLatin1Char('/') + name +
         QStringLiteral(".png");
}

QString writeGrab(QWidget* widget, const QString& tag) {
  if (!widget) return {};
  const QString path = grabPath(tag);
  QDir().mkpath(QFileInfo(path).absolutePath());
  return widget->grab().save(path, "PNG") ? path : QString();
}

QString saveGrab(QWidget* widget, const QString& tag) {
  // HasFailure knows only the failures recorded so far, so a later one does not bring back a
  // skipped grab.
  if (!grabsWanted() && !::testing::Test::HasFailure()) return {};
  return writeGrab(widget, tag);
}

GrabOnTestEnd::~GrabOnTestEnd() {
  // A widget deleted earlier reads as null here, and nothing is written.
  saveGrab(_widget, _tag);
}

}  // namespace tzm::testui
