/*
 * Converts frames, change events and keys to JSON, and JSON keys back, so that a tool can ask for
 * a key in the form it was shown.
 */
#include "stowbin/connect/inspector_frame.h"

#include <stdexcept>

namespace stowbin {

InspectorFrame InspectorFrame::fromFrame(const Frame& frame) {
  return InspectorFrame{frame.key, std::nullopt, frame.lazy, frame.deleted};
}

InspectorFrame InspectorFrame::copyWith(std::optional<Bytes> newValue) const {
  InspectorFrame copy = *this;
  copy.value = std::move(newValue);
  return copy;
}

nlohmann::json InspectorFrame::toJson() const {
  // An empty byte array is still a value and comes out as [], distinct from null for no value.
  return nlohmann::json{{"key", keyToJson(key)},
                        {"value", value ? nlohmann::json(*value) : nlohmann::json(nullptr)},
                        {"lazy", lazy},
                        {"deleted", deleted}};
}

nlohmann::json BoxEventPayload::toJson() const {
  return nlohmann::json{{"box", box}, {"frame", frame.toJson()}};
}

nlohmann::json keyToJson(const Key& key) {
  if (const auto* i = std::get_if<std::int64_t>(&key)) return *i;
  return std::get<std::string>(key);
}

Key keyFromJson(const nlohmann::json& json) {
  // The JSON type picks the key type: 5 and "5" are different keys, and 5.0 is refused because it
  // is a floating-point number.
  if (json.is_number_integer()) return Key(json.get<std::int64_t>());
  if (json.is_string()) return Key(json.get<std::string>());
  throw std::invalid_argument("A key is an integer or a string.");
}

}  // namespace stowbin
