#include "platform/ui/start_marks.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

namespace tzm {

namespace {

double nowMs() {
  timespec now{};
#if defined(Q_OS_LINUX)
  clock_gettime(CLOCK_BOOTTIME, &now);
#else
  timespec_get(&now, TIME_UTC);
#endif
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's start on the same clock, in the kernel's ticks since boot (field 22 of
// /proc/self/stat, after the command name in parentheses); else the first mark.
double processStartMs() {
#if defined(Q_OS_LINUX)
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (std::getline(stat, line)) {
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos) {
      const char* field = line.c_str() + close + 2;  // field 3
      for (int i = 3; i < 22 && field; ++i) {
        field = std::strchr(field, ' ');
        if (field) ++field;
      }
      const long ticks = sysconf(_SC_CLK_TCK);
      if (field && ticks > 0) return std::strtod(field, nullptr) * 1000.0 / ticks;
    }
  }
#endif
  return nowMs();
}

}  // namespace

bool StartMarks::enabled() {
  static const bool on = qEnvironmentVariableIsSet("TZM_START_MARKS");
  return on;
}

void StartMarks::mark(const char* what) {
  if (!enabled()) return;
  static const double origin = processStartMs();
  std::fprintf(stderr, "tessamir start: %9.1f ms %s\n", nowMs() - origin, what);
}

}  // namespace tzm
