#include <vector>

#include "platform/runner/runner_host.h"

namespace tzm::runner {

void attachConsole() {}

RunnerArguments commandLineToUtf8Args(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return argumentsFromUtf8(arguments);
}

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

void followSystemTitleBarTheme(quintptr) {}

}  // namespace tzm::runner
