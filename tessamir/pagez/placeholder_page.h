// A page that only shows its title: what a route shows until its real page is built. It is a
// top-level page, so it owns the alert mixin (alerts and the layout switch); embedded in a column
// it also shows a "Close" action.
#pragma once

#include <QWidget>
#include <functional>

#include "tessamir/mixins/alert_capable_mixin.h"

class QVBoxLayout;

namespace tzm {

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  // With `onClose`, the page shows "Close", which runs it.
  explicit PlaceholderPage(const QString& title, std::function<void()> onClose = {},
                           QWidget* parent = nullptr);

  QString title() const { return _title; }
  QWidget* closeButton() const { return _close; }

 protected:
  // Where subclasses add their own controls, under the title.
  QVBoxLayout* body() const { return _body; }

 private:
  QString _title;
  QWidget* _close = nullptr;
  QVBoxLayout* _body;
  AlertCapableMixin _mixin{this};
};

}  // namespace tzm
