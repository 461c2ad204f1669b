/*
 * Checks calculateChatColumns against a table of widths around the column steps, the cap and the
 * non-finite values.
 */
#include "tessamir/theme/chat_columns.h"

#include <gtest/gtest.h>

#include <limits>

namespace tzm {
namespace {

TEST(ChatColumns, WidthsToColumns) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, int> cases[] = {
      {747.9, 1},
      {748, 2},
      {1121.9, 2},
      {1122, 3},
      {1496, 4},
      {400000, 999},
      {0, 1},
      {-1, 1},
      {-kInf, 1},
      {kInf, 999},
      {std::numeric_limits<double>::quiet_NaN(), 1},
      {374.0 * 999, 999},
      {374.0 * 1000, 999},
  };
  // Streaming the width names the failing row; 374 * 1000, for example, must stop at 999.
  for (const auto& [width, columns] : cases)
    EXPECT_EQ(calculateChatColumns(width), columns) << width;
}

}  // namespace
}  // namespace tzm
