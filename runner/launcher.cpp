// The program file `tessamir`: it opens the library holding the program's code and runs its
// entry. Opened locally, the app's ~120 libraries (Qt, gRPC, ...) stay out of the process's global
// lookup scope, which every later library load searches for each of its symbols: libmpv's ~180
// libraries, loaded when the splash starts, then resolve against their own set only.
#include "runner_main.h"

#if defined(_WIN32)

int main(int argc, char** argv) { return tzm_runner_main(argc, argv); }

#else

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// Beside the program file (the build folder and the installed layout alike).
std::string runnerLibraryPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  const std::size_t slash = path.rfind('/');
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return path + "libtessamir_runner.so";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = runnerLibraryPath();
  void* runner = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!runner) {
    std::fprintf(stderr, "tessamir: %s\n", dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(runner, "tzm_runner_main"));
  if (!entry) {
    std::fprintf(stderr, "tessamir: %s\n", dlerror());
    return 1;
  }
  // The library stays loaded: its static objects end with the process, as a linked one's would.
  return entry(argc, argv);
}

#endif
