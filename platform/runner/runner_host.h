// What the program's entry asks of the operating system before and around the application
// object, one side per platform (runner_host_linux.cpp, runner_host_win.cpp).
//
//   tuneAllocator();
//   attachConsole();                                  // before anything is written
//   RunnerArguments args = commandLineToUtf8Args(argc, argv);
//   ComApartment com;                                 // before QApplication
//   QApplication app(argc, argv); ... window->winId() ...
//   followSystemTitleBarTheme(window->winId());
#pragma once

#include <QtGlobal>

#include "platform/runner/runner_rules.h"

namespace tzm::runner {

// Linux (glibc): one malloc arena for the UI process, as the worker has. Threads that come and go
// (the splash video's decoders) otherwise leave tens of megabytes in arenas of their own, which
// glibc never hands back. Windows: nothing. Call first, before any thread starts.
void tuneAllocator();

// Windows: the parent process's console, else, under a debugger only, a console of its own with
// standard output and error reopened on it. Linux: nothing; the streams are inherited.
void attachConsole();

// The command line without the program path, strictly converted to UTF-8. Windows reads it
// again from the system (GetCommandLineW) and ignores argv; Linux takes argv as it is.
RunnerArguments commandLineToUtf8Args(int argc, char** argv);

// Windows: the main thread as a single-threaded COM apartment for the program's life. Linux:
// nothing.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  [[maybe_unused]] bool _initialized = false;  // Windows only
};

// Windows: the title bar follows the system's light or dark app mode, now and whenever the
// desktop window manager reports a colourisation change. Linux: nothing; the window manager
// draws the frame. Needs the application object; `nativeWindow` is the window's WId.
void followSystemTitleBarTheme(quintptr nativeWindow);

}  // namespace tzm::runner
