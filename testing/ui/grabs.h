// Pictures of widgets under test, for people: "<build>/grabs/<suite>/<test>.png".
//
//   GrabOnTestEnd grab(window);   // saved when the test fails, or always with TZM_GRABS=1
//   saveGrab(window, "after");    // "<build>/grabs/<suite>/<test>_after.png" likewise
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tzm::testui {

// Whether TZM_GRABS=1 asks for grabs of passing tests too.
bool grabsWanted();
// Where the running test's grab goes; `tag` is appended to the test's name.
QString grabPath(const QString& tag = {});
// Saves a grab of `widget` to grabPath(tag) when grabs are wanted or the test has failed;
// the path written, or empty.
QString saveGrab(QWidget* widget, const QString& tag = {});
// Writes the grab unconditionally; the path written, or empty.
QString writeGrab(QWidget* widget, const QString& tag = {});

class GrabOnTestEnd {
 public:
  explicit GrabOnTestEnd(QWidget* widget, QString tag = {})
      : _widget(widget), _tag(std::move(tag)) {}
  ~GrabOnTestEnd();
  GrabOnTestEnd(const GrabOnTestEnd&) = delete;
  GrabOnTestEnd& operator=(const GrabOnTestEnd&) = delete;

 private:
  QPointer<QWidget> _widget;
  QString _tag;
};

}  // namespace tzm::testui
