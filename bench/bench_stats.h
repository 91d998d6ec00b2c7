// Small figures every benchmark program prints: the time since a start and
// the median of a run's samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace kvbench {

// Seconds since `from`.
inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace kvbench
