// One entry of a Navigator's history: a page (shown in the window's page stack) or a modal route
// (a sheet, dialog or popup drawn over a barrier by the window's OverlayHost). Every route ends
// with a result, which whoever pushed it can await: the value it was popped with, or none (an
// invalid QVariant) when it was removed, dismissed by its barrier or dropped with the navigator.
//
//   QVariant picked = co_await navigator->push(std::make_unique<ModalRoute>(...));
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir_core/asyncz/one_shot.h"

class QWidget;

namespace tzm {

class Navigator;

enum class RouteKind { page, sheet, dialog, popup };

enum class PageTransition {
  none,  // shown at once, both ways
  fade,  // a 200 ms cross-fade from a picture of the page it covers or uncovers
};

using RouteResult = OneShot<QVariant>;

class Route {
 public:
  virtual ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // Empty for a route pushed without a name.
  const QString& name() const { return _name; }
  const QVariant& arguments() const { return _arguments; }
  RouteKind kind() const { return _kind; }
  bool isModal() const { return _kind != RouteKind::page; }

  // The page or the modal content; none once it is gone.
  QWidget* widget() const { return _widget; }
  // In a navigator's history, and at its top.
  bool isActive() const { return _navigator != nullptr; }
  bool isCurrent() const;
  Navigator* navigator() const { return _navigator; }

  RouteResult result() const { return _result; }

 protected:
  Route(QString name, QVariant arguments, RouteKind kind);

  // Makes the widget when the route joins a navigator; it becomes the navigator's to delete.
  virtual QWidget* build() = 0;

 private:
  friend class Navigator;

  QMetaObject::Connection _destroyedConnection;
  QString _name;
  QVariant _arguments;
  RouteKind _kind;
  QPointer<QWidget> _widget;
  Navigator* _navigator = nullptr;
  RouteResult _result;
};

class PageRoute final : public Route {
 public:
  using Builder = std::function<QWidget*()>;

  PageRoute(QString name, QVariant arguments, Builder builder,
            PageTransition transition = PageTransition::fade);

  PageTransition transition() const { return _transition; }

 protected:
  QWidget* build() override;

 private:
  Builder _builder;
  PageTransition _transition;
};

class ModalRoute final : public Route {
 public:
  struct Options {
    RouteKind kind = RouteKind::dialog;
    QColor barrierColor = QColor::fromRgba(0x8A000000);  // black at 54 %
    // A click on the barrier pops the route with no result.
    bool barrierDismissible = true;
    // Centred for dialogs and popups, at the bottom for sheets, when none is given.
    OverlayPlacement placement;
  };

  // Takes `content`; the navigator deletes it when the route goes.
  ModalRoute(QString name, QWidget* content, Options options);
  ~ModalRoute() override;

  const Options& options() const { return _options; }

 protected:
  QWidget* build() override;

 private:
  friend class Navigator;
  QPointer<QWidget> _content;
  Options _options;
  OverlayEntry* _entry = nullptr;
};

}  // namespace tzm
