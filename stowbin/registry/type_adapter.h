#pragma once
// Moved to stowbin/binary/type_adapter.h; this path goes once code outside the engine includes stowbin.h only.
#include "stowbin/binary/type_adapter.h"
