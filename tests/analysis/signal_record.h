// Records of known signals for the analysis tests: volts given as functions
// of time, stored as fine 16-bit codes (1/6400 of a division).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "kvscope.h"

namespace analysistest {

using Signal = std::function<double(double t)>;

struct RecordFree {
  void operator()(kv_record* r) const { kv_record_free(r); }
};
using Record = std::unique_ptr<kv_record, RecordFree>;

constexpr double FINE_CODES_PER_DIV = 6400;
constexpr double FINE_MIDSCALE = 32768;

// A record of `length` samples at `rate` with one channel per non-null
// signal, 1 V/div, range +-5.12 V.
inline Record MakeRecord(double rate, uint64_t length, const std::array<Signal, KV_CHANNELS>& signals) {
  kv_record_info info{};
  info.size = sizeof info;
  info.length = length;
  info.sample_rate_hz = rate;
  info.codes_per_div = FINE_CODES_PER_DIV;
  info.midscale_code = FINE_MIDSCALE;
  std::array<std::vector<uint16_t>, KV_CHANNELS> codes;
  const uint16_t* pointers[KV_CHANNELS] = {};
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!signals[c]) continue;
    info.channel_mask |= 1u << c;
    info.volts_per_div[c] = 1;
    codes[c].resize(length);
    for (uint64_t i = 0; i < length; ++i) {
      double v = signals[c](static_cast<double>(i) / rate);
      codes[c][i] = static_cast<uint16_t>(std::lround(FINE_MIDSCALE + v * FINE_CODES_PER_DIV));
    }
    pointers[c] = codes[c].data();
  }
  kv_record* r = nullptr;
  EXPECT_EQ(kv_record_create(&info, pointers, &r), KV_OK) << kv_last_error(nullptr);
  return Record(r);
}

inline Signal Sine(double frequency, double amplitude) {
  return [=](double t) { return amplitude * std::sin(2 * std::numbers::pi * frequency * t); };
}

inline Signal Constant(double volts) {
  return [=](double) { return volts; };
}

}  // namespace analysistest
