// Base of the records that are stored in boxes and bind to their box and key.
#pragma once

#include "stowbin/stowbin.h"

namespace tzm {

using StowbinObject = stowbin::StowbinObject;

}  // namespace tzm
