// Base of the records that are stored in boxes and bind to their box and key.
#pragma once

#include "stowbin/binary/value.h"

namespace tzm {

// Until the engine's stored-object binding lands this is the plain value base; records name
// this alias only, so the switch happens here.
using StowbinObject = stowbin::TypedValue;

}  // namespace tzm
