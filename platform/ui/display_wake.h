// Keeps the display from sleeping while a video plays. Nothing here does so yet: a splash of a
// few seconds never meets a screen saver, and the calls stay where a platform that needs it
// would act.
#pragma once

namespace tzm {

class DisplayWake {
 public:
  static void keepOn() {}
  static void allowOff() {}
};

}  // namespace tzm
