// A window as the app builds it, without the app: the window host, the root area with its overlay
// host and navigator, and plain pages to push. Kit tests open their sheets, alerts and lists here.
//
//   KitWindow w({500, 800});
//   QWidget* page = w.pushPage("/a");
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "platform/ui/window_host.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/overlay_host.h"

namespace tzm::testui {

class KitWindow {
 public:
  // Named routes come from `generator` (none by default).
  explicit KitWindow(QSize size = {500, 800}, Navigator::RouteGenerator generator = {});
  ~KitWindow();
  KitWindow(const KitWindow&) = delete;
  KitWindow& operator=(const KitWindow&) = delete;

  // A page filled with `color`, pushed at once (no fade).
  QWidget* pushPage(const QString& name = {}, const QColor& color = Qt::white);
  // The window's picture as drawn now.
  QImage grab() const;
  // Sends a press and release at `pos` (in `widget`) through the application.
  static void tap(QWidget* widget, QPoint pos);
  static void tap(QWidget* widget) { tap(widget, widget->rect().center()); }
  // Taps whatever widget lies topmost at `pos` of the window, as a click there would.
  void tapAt(QPoint pos);
  // The topmost widget at `pos` of the window.
  QWidget* widgetAt(QPoint pos) const;

  QPointer<QMainWindow> window;
  std::unique_ptr<WindowHost> host;
  QPointer<QWidget> root;
  QPointer<OverlayHost> overlays;
  QPointer<Navigator> navigator;
};

}  // namespace tzm::testui
