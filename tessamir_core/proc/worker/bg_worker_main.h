// The program's branch that runs the background worker instead of the window.
#pragma once

namespace tzm {

// True when the arguments ask for the worker (BgWorkerArgs::kWorkerArgument first).
[[nodiscard]] bool isBgWorkerCommandLine(int argc, char** argv);

// Runs the worker process to its end and gives its exit code. Call first thing in main(), before
// any application object exists: it makes its own QCoreApplication.
int runBgWorker(int argc, char** argv);

}  // namespace tzm
