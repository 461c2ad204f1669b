// The one rule that turns a window width into a number of chat columns.
#pragma once

namespace tzm {

inline constexpr double kChatColumnWidth = 374;  // each column's share of the width
inline constexpr int kMaxChatColumns = 999;

// One column below 748 logical pixels; otherwise the whole part of width / 374, from 1 to
// 999. A NaN width gives 1 and an infinite one 999, never an undefined integer cast.
int calculateChatColumns(double width);

}  // namespace tzm
