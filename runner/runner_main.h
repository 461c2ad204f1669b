#pragma once

#if defined(_WIN32)
#define TZM_RUNNER_EXPORT
#else
#define TZM_RUNNER_EXPORT __attribute__((visibility("default")))
#endif

// The program's entry, in the library the program file opens (launcher.cpp; linked into the
// program on Windows): the worker branch, else the window and the app. Same contract as `main`.
extern "C" TZM_RUNNER_EXPORT int tzm_runner_main(int argc, char** argv);
