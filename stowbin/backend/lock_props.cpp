/*
 * Turns the lock file's one flag into JSON text and back, without throwing on malformed text.
 */
#include "stowbin/backend/lock_props.h"

#include <nlohmann/json.hpp>

namespace stowbin {

std::string LockProps::toJson() const {
  return nlohmann::json{{"isolated", isolated}}.dump();
}

LockProps LockProps::fromJson(std::string_view text) {
  // Malformed text gives a discarded value, which is_object() rejects below.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  LockProps props;
  if (json.is_object()) {
    const auto it = json.find("isolated");
    if (it != json.end() && it->is_boolean()) props.isolated = it->get<bool>();
  }
  return props;
}

}  // namespace stowbin
