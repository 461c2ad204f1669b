// The UI toolkit's first-frame deferral: at start-up the main window's first showing can be held
// back and let through later, so nothing appears before there is something worth showing (the
// splash video's first frame). Everything runs on the UI thread.
//
//   FirstFrameHold::defer();                        // at start-up
//   FirstFrameHold::whenReleased(host, [host] { host->showAndFocus(); });
//   FirstFrameHold::release();                      // runs what waited, once
#pragma once

#include <QObject>
#include <functional>

namespace tzm {

class FirstFrameHold {
 public:
  static void defer();
  // Runs what waited, in the order it came, unless its context is gone. Without a hold, nothing.
  static void release();
  static bool isHeld();
  // Runs `show` at release(), unless `context` is gone by then. Without a hold, at once.
  static void whenReleased(QObject* context, std::function<void()> show);
};

}  // namespace tzm
