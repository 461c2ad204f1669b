// The window's history of routes over a QStackedWidget of pages, with modal routes drawn by the
// window's OverlayHost on top. Only the topmost page is shown, and only the modal routes above it.
//
//   Navigator* nav = Navigator::of(widget);
//   nav->pushReplacementNamed("/ChannelListPage");
//   QVariant choice = co_await nav->push(std::make_unique<ModalRoute>(...));
//
// Named routes come from the generator the navigator is made with; an unknown name throws
// UnknownRouteError at the push. Removed pages and modal contents are deleted later (a click
// handler may pop its own route). Every route's result is completed when it leaves the history,
// so an awaiting coroutine always resumes: it checks its own widgets (QPointer) before using them.
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tessamir/ui_utilz/route.h"

class QWidget;

namespace tzm {

class OverlayHost;
class PageCover;

class UnknownRouteError : public std::runtime_error {
 public:
  explicit UnknownRouteError(const QString& name)
      : std::runtime_error("no route named " + name.toStdString()) {}
};

// Told of every change of a navigator's history, after it happened.
class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush(Route* /*route*/, Route* /*previousRoute*/) {}
  virtual void didPop(Route* /*route*/, Route* /*previousRoute*/) {}
  virtual void didRemove(Route* /*route*/, Route* /*previousRoute*/) {}
  virtual void didReplace(Route* /*newRoute*/, Route* /*oldRoute*/) {}
};

class Navigator : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 200;

  // Builds the route of a name, or none for a name it does not know.
  using RouteGenerator =
      std::function<std::unique_ptr<Route>(const QString& name, const QVariant& arguments)>;
  using RoutePredicate = std::function<bool(const Route*)>;

  // Fills `area` with the page stack; modal routes go to `overlays`, which must draw over `area`.
  Navigator(QWidget* area, OverlayHost* overlays, RouteGenerator generator);
  ~Navigator() override;

  // The navigator whose area holds `widget`, or none.
  static Navigator* of(const QWidget* widget);

  RouteResult pushNamed(const QString& name, const QVariant& arguments = {});
  RouteResult push(std::unique_ptr<Route> route);
  // The new route replaces the current one, which ends with `result`.
  RouteResult pushReplacementNamed(const QString& name, const QVariant& arguments = {},
                                   const QVariant& result = {});
  RouteResult pushReplacement(std::unique_ptr<Route> route, const QVariant& result = {});
  // Pushes, then removes every route beneath the new one down to the first that `keep` accepts.
  RouteResult pushNamedAndRemoveUntil(const QString& name, const RoutePredicate& keep,
                                      const QVariant& arguments = {});
  RouteResult pushAndRemoveUntil(std::unique_ptr<Route> route, const RoutePredicate& keep);
  // Ends the current route with `result`; false (nothing done) when it is the only one.
  bool pop(const QVariant& result = {});
  // Pops until `stop` accepts the current route (never the last one).
  void popUntil(const RoutePredicate& stop);
  // Ends `route` with no result, wherever it is in the history.
  void removeRoute(Route* route);

  bool canPop() const { return _history.size() > 1; }
  Route* currentRoute() const { return _history.empty() ? nullptr : _history.back().get(); }
  QList<Route*> routes() const;
  // A cross-fade is running.
  bool isTransitioning() const;

  void addObserver(NavigatorObserver* observer) { _observers << observer; }
  void removeObserver(NavigatorObserver* observer) { _observers.removeAll(observer); }

  QStackedWidget* stack() const { return _stack; }
  // Where the modal routes and the window's other overlays are drawn.
  OverlayHost* overlays() const { return _overlays; }

 Q_SIGNALS:
  // After every change of the history, once it is complete: a page shown by an operation may
  // see routes that the same operation removes a moment later.
  void historyChanged();

 private:
  std::unique_ptr<Route> generate(const QString& name, const QVariant& arguments);
  void mount(Route* route);
  // Takes `route` out of the history and deletes its widgets later; the caller completes it.
  std::unique_ptr<Route> detach(Route* route);
  // Ends a route whose widget went away, or that removeRoute named.
  void forget(Route* route);
  // Shows the top page and the modal routes above it; when the top page changed and `picture`
  // holds the page left, cross-fades from it.
  void showTop(QWidget* previousPage, const QPixmap& picture, PageTransition transition);
  // The picture a fade starts from: the top page now, when `transition` fades.
  QPixmap pictureFor(PageTransition transition) const;
  PageTransition transitionOf(const Route* route) const;
  QWidget* topPage() const;

  QPointer<QWidget> _area;
  QPointer<QStackedWidget> _stack;
  QPointer<OverlayHost> _overlays;
  RouteGenerator _generator;
  std::vector<std::unique_ptr<Route>> _history;
  QList<NavigatorObserver*> _observers;
  QPointer<PageCover> _cover;
};

}  // namespace tzm
