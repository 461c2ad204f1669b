#pragma once
// The content of a box's lock file: {"isolated": bool}.

#include <string>
#include <string_view>

namespace stowbin {

struct LockProps {
  bool isolated = false;

  std::string toJson() const;
  // Anything that is not a JSON object whose "isolated" is a bool reads as not isolated.
  static LockProps fromJson(std::string_view text);
};

}  // namespace stowbin
