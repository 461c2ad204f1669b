// What the benchmarks share of their statistics.
#pragma once

#include <algorithm>
#include <vector>

namespace tzm::bench {

// The middle sample (of an even count, the upper of the two middle ones); the samples must not
// be empty.
inline double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace tzm::bench
