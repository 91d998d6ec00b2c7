// What the served instrument's analysis commands keep between messages:
// the averaging count, each channel's statistics and the records counted
// in them, and the spectrum and math set up. Shared by every client.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kvscope.h"

namespace kvserve {

struct StatsFree {
  void operator()(kv_stats* s) const { kv_stats_free(s); }
};

struct AnalysisState {
  uint32_t average_count = 16;  // :ACQuire:COUNt, used while :ACQuire:TYPE is AVERage
  std::array<std::unique_ptr<kv_stats, StatsFree>, KV_CHANNELS> stats;
  std::array<uint64_t, KV_CHANNELS> counted{};  // capture number last added to each channel's statistics
  int fft_source = 0;
  int fft_window = KV_WINDOW_HANN;
  int fft_unit = KV_LEVEL_DBV;
  kv_math math{sizeof(kv_math), KV_MATH_ADD, 0, 1, 1.0, 0.0};
};

}  // namespace kvserve
