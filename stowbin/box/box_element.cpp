#include "stowbin/box/box_element.h"

namespace stowbin {

std::string elementTypeName(const std::type_info& type) {
  const std::string full = typeName(type);
  // Drop the qualifiers of the type itself, not those inside its template arguments.
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (full[i] == '<') ++depth;
    if (full[i] == '>') --depth;
    if (depth == 0 && full.compare(i, 2, "::") == 0) start = i + 2;
  }
  return full.substr(start);
}

}  // namespace stowbin
