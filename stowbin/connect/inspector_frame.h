#pragma once
// A frame as the inspection hooks show it: the value in its raw written form (an array of
// byte numbers in JSON), or absent (JSON null) where the frame holds none.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "stowbin/binary/frame.h"

namespace stowbin {

struct InspectorFrame {
  Key key;
  std::optional<Bytes> value;
  bool lazy = false;
  bool deleted = false;

  // Key and flags of the frame; the value is set by copyWith once it is written.
  static InspectorFrame fromFrame(const Frame& frame);
  InspectorFrame copyWith(std::optional<Bytes> newValue) const;
  // {"key": ..., "value": [...] or null, "lazy": ..., "deleted": ...}
  nlohmann::json toJson() const;
};

struct BoxEventPayload {
  std::string box;
  InspectorFrame frame;
  // {"box": ..., "frame": {...}}
  nlohmann::json toJson() const;
};

nlohmann::json keyToJson(const Key& key);
// An integer or a string; anything else fails with std::invalid_argument.
Key keyFromJson(const nlohmann::json& json);

}  // namespace stowbin
