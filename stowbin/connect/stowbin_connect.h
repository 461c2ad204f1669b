#pragma once
// Inspection hooks for a developer tool attached through the developer-tool channel: it can
// list the open boxes, read their frames and values, and follow their changes. Every box is
// registered when it has opened and unregistered when it closes or is deleted; without an
// attached tool this has no visible effect. Process-wide; single-context use, like the boxes.

#include <memory>

#include "stowbin/box/inspectable_box.h"

namespace stowbin {

class StowbinConnect {
 public:
  // Registers the three service extensions on first use in the process; a box of a name that
  // is registered already is not registered again.
  static void registerBox(std::shared_ptr<InspectableBox> box);
  // Only this very box is unregistered, so a box of the same name opened by another database
  // instance stays.
  static void unregisterBox(const InspectableBox& box);
};

}  // namespace stowbin
