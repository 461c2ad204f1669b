// The desktop window manager as the app sees its one main window: size, minimum size, title,
// close prevention, show and focus, and the safe-area insets that sheets keep clear of.
//
// The runner makes the window and owns it; the app re-configures it through this host. With close
// prevention on, the window's close button only raises closeRequested() and the window stays
// until destroy().
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

namespace tzm {

class WindowHost : public QObject {
  Q_OBJECT

 public:
  explicit WindowHost(QMainWindow* window, QObject* parent = nullptr);
  ~WindowHost() override;

  // The host of the window that shows `widget`, or none.
  static WindowHost* of(const QWidget* widget);

  // None once the window is gone.
  QMainWindow* window() const { return _window; }
  bool isAlive() const { return !_window.isNull(); }

  void setPreventClose(bool prevent) { _preventClose = prevent; }
  bool preventsClose() const { return _preventClose; }

  // Logical pixels of the window's client area; an empty size once the window is gone.
  QSize size() const;
  void setSize(QSize size);
  void setMinimumSize(QSize size);
  void setTitle(const QString& title);
  // Takes the window out of full screen, maximised or minimised, in that order.
  void restoreNormal();
  // Shows, activates and focuses the window and lets the person resize it. While the first frame
  // is held back (FirstFrameHold), it is done when the hold is released.
  void showAndFocus();
  // The widget the app draws into (the window's central widget).
  void setContent(QWidget* content);

  // Areas of the window that system bars cover; none on the desktop. Tests set them.
  QMargins safeAreaInsets() const { return _safeAreaInsets; }
  void setSafeAreaInsets(QMargins insets) { _safeAreaInsets = insets; }

  // Deletes the window (later, on the event loop); the runner ends when it is gone.
  void destroy();

 Q_SIGNALS:
  // The close button was pressed while close prevention is on.
  void closeRequested();
  // The window's client area changed size.
  void metricsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QMainWindow> _window;
  bool _preventClose = false;
  bool _showPending = false;
  QMargins _safeAreaInsets;
};

}  // namespace tzm
