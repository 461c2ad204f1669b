// A page that only shows its title: what a route shows until its real page is built.
#pragma once

#include <QWidget>

namespace tzm {

class PlaceholderPage final : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);

  QString title() const { return _title; }

 private:
  QString _title;
};

}  // namespace tzm
