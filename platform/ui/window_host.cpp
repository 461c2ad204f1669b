#include "platform/ui/window_host.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMainWindow>

namespace tzm {

WindowHost::WindowHost(QMainWindow* window, QObject* parent) : QObject(parent), _window(window) {
  if (_window) _window->installEventFilter(this);
}

WindowHost::~WindowHost() {
  if (_window) _window->removeEventFilter(this);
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
  states &= ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
  _window->setWindowState(states);
}

void WindowHost::showAndFocus() {
  if (!_window) return;
  _window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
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
  _window.clear();
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window) {
    if (event->type() == QEvent::Close && _preventClose) {
      event->ignore();
      Q_EMIT closeRequested();
      return true;
    }
    if (event->type() == QEvent::Resize) Q_EMIT metricsChanged();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tzm
