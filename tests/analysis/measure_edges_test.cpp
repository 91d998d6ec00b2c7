// Where the measurements place a pass of the middle level: between the two
// samples either side of it, even when the sample before the one that left
// the hysteresis band already lay past the middle.
#include <gtest/gtest.h>

#include <cmath>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

using namespace analysistest;

constexpr double RATE = 1e6;
constexpr uint64_t LENGTH = 500;

// A square wave of 1 V, period 100 samples, whose rising edges take one
// sample just over the middle (0.55 V) before the top; it starts high, with
// one low sample at index 2 before the first such edge.
double Square(double t) {
  const auto i = static_cast<uint64_t>(std::lround(t * RATE));
  if (i < 2) return 0.7 + 0.2 * static_cast<double>(i);
  if (i == 2) return 0;
  const uint64_t phase = (i - 3) % 100;
  return phase == 0 ? 0.55 : phase < 50 ? 1 : 0;
}

TEST(MeasureEdges, APassJustOverTheMiddleIsPlacedBetweenItsSamples) {
  const Record r = MakeRecord(RATE, LENGTH, {Square, nullptr, nullptr, nullptr});
  kv_measurements m{};
  m.size = sizeof m;
  ASSERT_EQ(kv_measure(r.get(), 0, &m), KV_OK);
  // Rising passes at 2.9, 102.9, ..., 402.9 samples: exactly 100 apart.
  EXPECT_NEAR(m.period_s, 100 / RATE, 0.01 / RATE) << "the first pass was placed before the record's start";
  EXPECT_NEAR(m.frequency_hz, RATE / 100, 1);
  EXPECT_NEAR(m.duty_cycle, 0.5, 0.02);
}

}  // namespace
