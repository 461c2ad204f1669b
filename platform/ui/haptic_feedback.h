// Haptic pulses on controls. Desktops have no haptic engine: every pulse does nothing, and the
// calls stay so that a platform with one gets them at the right places.
#pragma once

namespace tzm {

class HapticFeedback {
 public:
  static void selectionClick() {}
  static void lightImpact() {}
  static void mediumImpact() {}
};

}  // namespace tzm
