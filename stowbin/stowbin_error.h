#pragma once
// Moved to stowbin/util/stowbin_error.h; this path goes once code outside the engine includes stowbin.h only.
#include "stowbin/util/stowbin_error.h"
