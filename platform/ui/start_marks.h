// Timing marks along the program's start, for finding where its first frame's time goes: with
// TZM_START_MARKS set in the environment each mark prints one line on standard error, the
// milliseconds since the process started and what was reached; without it a mark costs one
// branch. Safe from any thread.
//
//   StartMarks::mark("libmpv loaded");   // -> "tessamir start:   212.4 ms libmpv loaded"
#pragma once

namespace tzm {

class StartMarks {
 public:
  static bool enabled();
  static void mark(const char* what);
};

}  // namespace tzm
