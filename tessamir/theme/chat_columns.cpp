#include "tessamir/theme/chat_columns.h"

#include <cmath>

namespace tzm {

int calculateChatColumns(double width) {
  if (std::isnan(width) || width < 2 * kChatColumnWidth) return 1;
  // Clamped while still a double: the cast of a huge or infinite width is undefined.
  const double columns = std::floor(width / kChatColumnWidth);
  return columns >= kMaxChatColumns ? kMaxChatColumns : static_cast<int>(columns);
}

}  // namespace tzm
