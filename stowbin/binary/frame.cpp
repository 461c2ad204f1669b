/*
 * Builds, compares, hashes and prints the entries of a box. A frame is full, deleted or lazy; the
 * factories here make the last two, which carry no value.
 */
#include "stowbin/binary/frame.h"

#include <functional>

namespace stowbin {
namespace {

std::string lengthText(const std::optional<std::uint32_t>& length) {
  return length ? std::to_string(*length) : "null";
}

}  // namespace

Frame Frame::deletion(Key key) {
  Frame frame(std::move(key));
  frame.deleted = true;
  return frame;
}

Frame Frame::lazyFrame(Key key, std::optional<std::uint32_t> length, std::int64_t offset) {
  Frame frame(std::move(key));
  frame.lazy = true;
  frame.length = length;
  frame.offset = offset;
  return frame;
}

Frame Frame::toLazy() const {
  // A lazy frame has its deleted flag unset, so converting a deletion would make the key look
  // present again.
  if (deleted) return *this;
  return lazyFrame(key, length, offset);
}

bool Frame::operator==(const Frame& other) const {
  return key == other.key && value == other.value && length == other.length &&
         deleted == other.deleted;
}

// Mixes the same four fields that operator== compares, so equal frames hash alike; offset and lazy
// must stay out of both.
std::size_t Frame::hash() const {
  std::size_t h = std::hash<std::string_view>{}("Frame");
  // Each step depends on the hash so far, so the order of the calls matters.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<Key>{}(key));
  mix(value ? value->hash() : 0);
  mix(length ? std::hash<std::uint32_t>{}(*length) : 0);
  mix(deleted ? 1 : 0);
  return h;
}

std::string Frame::toString() const {
  const std::string k = keyToString(key);
  if (deleted) return "Frame.deleted(key: " + k + ", length: " + lengthText(length) + ")";
  if (lazy) {
    return "Frame.lazy(key: " + k + ", length: " + lengthText(length) +
           ", offset: " + std::to_string(offset) + ")";
  }
  return "Frame(key: " + k + ", value: " + (value ? value->toString() : "null") +
         ", length: " + lengthText(length) + ", offset: " + std::to_string(offset) + ")";
}

}  // namespace stowbin
