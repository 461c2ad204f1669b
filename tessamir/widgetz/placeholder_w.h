// A stand-in for a view another screen's work provides: an outlined box that shows what it stands
// for (plain text), so the rows around it can be built and seen meanwhile.
#pragma once

#include <QWidget>

namespace tzm {

class PlaceholderW : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderW(QString name, int height = 48, QWidget* parent = nullptr);
  const QString& name() const { return _name; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _name;
  int _height;
};

}  // namespace tzm
