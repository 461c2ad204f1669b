/*
 * Drives the main window through a guarded pointer, so calls made after the window is gone do
 * nothing. The host attaches itself to the window twice: as an event filter, which turns close and
 * resize events into signals, and as a property, through which of() finds the host from a widget
 * inside. Showing may be postponed by FirstFrameHold and is then repeated on release.
 */
#include "platform/ui/window_host.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMainWindow>

#include "platform/ui/first_frame_hold.h"
#include "platform/ui/start_marks.h"

namespace tzm {

namespace {
const char* const kHostProperty = "tzmWindowHost";
}

WindowHost::WindowHost(QMainWindow* window, QObject* parent) : QObject(parent), _window(window) {
  if (!_window) return;
  _window->installEventFilter(this);
  _window->setProperty(kHostProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

WindowHost::~WindowHost() {
  if (!_window) return;
  _window->removeEventFilter(this);
  _window->setProperty(kHostProperty, QVariant());
}

WindowHost* WindowHost::of(const QWidget* widget) {
  if (!widget) return nullptr;
  const QVariant v = widget->window()->property(kHostProperty);
  return v.isValid() ? qobject_cast<WindowHost*>(v.value<QObject*>()) : nullptr;
}

QSize WindowHost::size() const {
  return _window ? _window->size() : QSize();
}

void WindowHost::setSize(QSize size) {
  if (_window) _window->resize(size);
}

void WindowHost::setMinimumSize(QSize size) {
  if (_window) _window->setMinimumSize(size);
}

void WindowHost::setTitle(const QString& title) {
  if (_window) _window->setWindowTitle(title);
}

void WindowHost::restoreNormal() {
  if (!_window) return;
  Qt::WindowStates states = _window->windowState();
  // Clears these three bits alone, so other state such as Qt::WindowActive is kept.
  states &= ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
  _window->setWindowState(states);
}

void WindowHost::showAndFocus() {
  if (!_window) return;
  if (FirstFrameHold::isHeld()) {
    // Remembered once; done when the first frame is let through.
    if (_showPending) return;
    _showPending = true;
    FirstFrameHold::whenReleased(this, [this] {
      // Cleared first, so the repeated call can queue again if another hold has begun meanwhile.
      _showPending = false;
      showAndFocus();
    });
    return;
  }
  // Lifts a maximum size set earlier, which would otherwise limit resizing.
  _window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  StartMarks::mark("window shown");
  _window->show();
  _window->raise();
  _window->activateWindow();
  _window->setFocus(Qt::ActiveWindowFocusReason);
}

void WindowHost::setContent(QWidget* content) {
  if (_window) _window->setCentralWidget(content);
}

void WindowHost::destroy() {
  if (!_window) return;
  _window->removeEventFilter(this);
  _window->hide();
  _window->deleteLater();
  // Cleared at once, although the window lives on until the event loop deletes it, so isAlive() is
  // already false.
  _window.clear();
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window) {
    if (event->type() == QEvent::Close && _preventClose) {
      // Ignoring the event keeps the window open; returning true keeps it from the window's own
      // handler.
      event->ignore();
      Q_EMIT closeRequested();
      return true;
    }
    if (event->type() == QEvent::Resize) Q_EMIT metricsChanged();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tzm
