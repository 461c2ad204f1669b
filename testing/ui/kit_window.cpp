/*
 * Shows a real window whose root widget carries an overlay host and a navigator, and drives it
 * with synthetic mouse events. A tap at a window position finds its target through widgetAt.
 * Construction, pushes, taps and destruction end by delivering posted events, so queued work is
 * handled before the caller goes on.
 */
#include "testing/ui/kit_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "testing/ui/virtual_time.h"

namespace tzm::testui {

namespace {

class PlainPage final : public QWidget {
 public:
  explicit PlainPage(QColor color) : _color(std::move(color)) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _color); }

 private:
  QColor _color;
};

}  // namespace

KitWindow::KitWindow(QSize size, Navigator::RouteGenerator generator)
    : window(new QMainWindow()) {
  host = std::make_unique<WindowHost>(window);
  root = new QWidget();
  overlays = new OverlayHost(root);
  if (!generator) {
    generator = [](const QString&, const QVariant&) { return std::unique_ptr<Route>(); };
  }
  navigator = new Navigator(root, overlays, std::move(generator));
  window->setCentralWidget(root);
  window->resize(size);
  window->show();
  VirtualTime::deliverPostedEvents();
}

KitWindow::~KitWindow() {
  // The host was built on the window, so it goes first; deleting the window then takes its central
  // widget, root, along.
  host.reset();
  delete window.data();
  VirtualTime::deliverPostedEvents();
}

QWidget* KitWindow::pushPage(const QString& name, const QColor& color) {
  QPointer<QWidget> page;
  // The builder writes to the local `page` by reference, so it must not run after this method
  // returns.
  navigator->push(std::make_unique<PageRoute>(
      name, QVariant(),
      [&page, color] {
        page = new PlainPage(color);
        return page.data();
      },
      PageTransition::none));
  VirtualTime::deliverPostedEvents();
  return page;
}

QWidget* KitWindow::widgetAt(QPoint pos) const {
  QWidget* w = window->childAt(pos);
  return w ? w : window.data();
}

void KitWindow::tapAt(QPoint pos) {
  QWidget* target = widgetAt(pos);
  // For a target whose corner is at (100, 50) in the window, (120, 80) becomes (20, 30).
  tap(target, target->mapFrom(window, pos));
}

QImage KitWindow::grab() const {
  return window->grab().toImage();
}

void KitWindow::tap(QWidget* widget, QPoint pos) {
  const QPointF local(pos);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // The buttons argument is the state after the event, hence none on release.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  VirtualTime::deliverPostedEvents();
}

}  // namespace tzm::testui
