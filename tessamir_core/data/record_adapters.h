// The one place every stored record's adapter is registered with the engine.
#pragma once

#include <memory>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_sealing.h"

namespace tzm {

// Registers the adapter of every stored record (record_type_ids.h), usually with the StowbinImpl
// the main store opens its boxes through; a lookup by value tries them in this order. Relay,
// channel, share invite and ratchet state adapters seal their secrets with `sealing`. Once per
// registry, before a box opens: the engine refuses an adapter registered twice.
void registerRecordAdapters(stowbin::TypeRegistryImpl& registry,
                            const std::shared_ptr<RecordSealing>& sealing);

}  // namespace tzm
