/*
 * Linux side of the runner: caps glibc's malloc arenas and checks argv as UTF-8; the other calls
 * do nothing here.
 */
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/runner/runner_host.h"

namespace tzm::runner {

void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

void attachConsole() {}

RunnerArguments commandLineToUtf8Args(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  // Starts at 1 to leave out the program path.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return argumentsFromUtf8(arguments);
}

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

void followSystemTitleBarTheme(quintptr) {}

}  // namespace tzm::runner
