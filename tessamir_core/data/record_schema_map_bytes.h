// A byte-list map field (a ratchet state's public keys and checkpoints) kept in its stored form
// between writes. Such maps grow at their end and are written whole after every message, so
// re-encoding them made a save cost the whole history: here a write encodes only the entries
// after the leading ones that still stand as they were encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {

class EncodedByteValuesMap {
 public:
  // The value entry `index` (key `key`, bytes `bytes`) is stored as.
  using StoredValue =
      std::function<stowbin::Value(std::size_t index, qint64 key, const ByteValues& bytes)>;

  // Brings the stored form up to `map`'s entries from index `first` on (`index` counts from
  // there). An entry counts as unchanged while it holds the very buffer it was encoded from under
  // the same key: this keeps a reference to each, so a change made in place detaches the entry's
  // buffer and is seen.
  void update(const ByteValuesMap& map, std::size_t first, const StoredValue& storedValue);

  // The map value as `update` last left it, byte for byte what writing the map's value would
  // give.
  void write(stowbin::BinaryWriter& writer) const;

  // Drops the stored form of the entries from `index` on, so that the next update encodes them
  // anew whatever they hold.
  void forgetFrom(std::size_t index);

  void clear();
  std::size_t size() const { return _entries.size(); }

 private:
  struct Entry {
    qint64 key;
    QByteArray source;
    std::size_t end;  // where the entry's bytes end in _bytes
  };
  std::vector<Entry> _entries;
  std::vector<std::uint8_t> _bytes;
};

}  // namespace tzm
