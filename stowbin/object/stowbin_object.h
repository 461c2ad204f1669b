#pragma once
// Moved to stowbin/binary/stowbin_object.h; this path goes once code outside the engine includes stowbin.h only.
#include "stowbin/binary/stowbin_object.h"
