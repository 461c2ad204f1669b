/*
 * Keeps the encoded entries of a byte-list map as one run of bytes, with the end offset of each
 * entry, so that a growing map costs only its new tail. Updating trims the run to its unchanged
 * start and appends the rest; writing puts the type code and count in front of the run and shows
 * the map as of the last update.
 */
#include "tessamir_core/data/record_schema_map_bytes.h"

#include <algorithm>
#include <span>

namespace tzm {

void EncodedByteValuesMap::update(const ByteValuesMap& map, std::size_t first,
                                  const StoredValue& storedValue) {
  const auto& all = map.entries();
  const std::size_t total = static_cast<std::size_t>(all.size());
  first = std::min(first, total);
  const std::span entries(all.constData() + first, total - first);
  const std::size_t count = entries.size();
  std::size_t kept = 0;
  // Comparing addresses is enough because each kept Entry holds its buffer, so that memory cannot
  // be freed and reused for other bytes.
  for (const std::size_t limit = std::min(count, _entries.size()); kept < limit; ++kept) {
    const Entry& e = _entries[kept];
    const auto& [key, bytes] = entries[kept];
    if (e.key != key || e.source.constData() != bytes.constData() ||
        e.source.size() != bytes.size()) {
      break;
    }
  }
  forgetFrom(kept);
  for (std::size_t i = kept; i < count; ++i) {
    const auto& [key, bytes] = entries[i];
    const auto k = stowbin::encodedValue(stowbin::Value(static_cast<std::int64_t>(key)));
    const auto v = stowbin::encodedValue(storedValue(i, key, bytes));
    _bytes.insert(_bytes.end(), k.begin(), k.end());
    _bytes.insert(_bytes.end(), v.begin(), v.end());
    _entries.push_back({key, bytes, _bytes.size()});
  }
}

void EncodedByteValuesMap::write(stowbin::BinaryWriter& writer) const {
  // An empty map's stored form is its type code and a u32 count of 0.
  static const std::vector<std::uint8_t> emptyMap =
      stowbin::encodedValue(stowbin::Value(stowbin::ValueMap()));
  // Dropping the last 4 bytes leaves the type code without the zero count; the real count takes
  // its place.
  writer.writeRaw(std::span(emptyMap).first(emptyMap.size() - 4));
  writer.writeInt32(static_cast<std::int64_t>(_entries.size()));
  writer.writeRaw(_bytes);
}

void EncodedByteValuesMap::forgetFrom(std::size_t index) {
  if (index >= _entries.size()) return;
  _entries.resize(index);
  // With entry ends 10, 25 and 40, forgetFrom(2) leaves 25 bytes. Index 0 is apart because back()
  // needs an entry.
  _bytes.resize(index == 0 ? 0 : _entries.back().end);
}

void EncodedByteValuesMap::clear() {
  _entries.clear();
  _bytes.clear();
}

}  // namespace tzm
