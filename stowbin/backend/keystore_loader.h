#pragma once
// Fills the keystore of a box that opens from its data file, in one bulk load.

#include <cstdint>
#include <filesystem>

#include "stowbin/binary/type_registry.h"
#include "stowbin/box/keystore.h"

namespace stowbin {

// A box that holds its values maps the file (or reads it whole) and keeps it: values of plain
// data stay as the file's bytes until read, other values (records, collections of values) are
// decoded now. A lazy box reads the file through a buffer and keeps each frame's length and
// key. Returns -1 when every frame was whole, else the offset of the first damaged or
// incomplete frame (the frames before it are loaded). A frame that passes its CRC but does not
// decode fails the load, and the keystore stays empty.
std::int64_t loadKeystore(const std::filesystem::path& dataFile, const TypeRegistry& registry,
                          Keystore& keystore, bool lazy);

}  // namespace stowbin
