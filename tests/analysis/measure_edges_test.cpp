// Where the measurements place a pass of the middle level: between the two
// samples either side of it, even when the sample before the one that left
// the hysteresis band already lay past the middle; and the periods found
// between passes of one kind when the record's ends fall on the others.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

// Passes at a record's very ends cannot be told from noise (the signal is not
// seen beyond the band on both sides), so a record of exactly two periods
// that starts and ends on rising passes holds one rising pass but two
// falling ones: a whole period between those.
TEST(MeasureEdges, PeriodsBetweenPassesOfEitherKind) {
  constexpr int64_t PERIOD = 100;  // samples
  struct Case {
    const char* name;
    Signal signal;
    uint64_t length;
    double period_samples;  // NaN: no whole period between passes of one kind
    double duty_cycle;
  };
  // Square waves high for the first half of each period from sample `from`.
  auto square_from = [](uint64_t from) {
    return [from](double t) { return (std::lround(t * RATE) + from) % PERIOD < PERIOD / 2 ? 1.0 : -1.0; };
  };
  const Signal sine = [](double t) { return std::sin(2 * std::numbers::pi * std::lround(t * RATE) / PERIOD); };
  const Case cases[] = {
      {"square, two periods from a rise", square_from(0), 200, PERIOD, 0.5},
      {"sine, two periods from a rising pass to one", sine, 201, PERIOD, 0.5},
      {"square, two periods from inside a high half", square_from(30), 200, PERIOD, 0.5},
      {"square, one period from a rise", square_from(0), 100, NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Record r = MakeRecord(RATE, c.length, {c.signal, nullptr, nullptr, nullptr});
    kv_measurements m{};
    m.size = sizeof m;
    ASSERT_EQ(kv_measure(r.get(), 0, &m), KV_OK);
    if (std::isnan(c.period_samples)) {
      EXPECT_TRUE(std::isnan(m.frequency_hz)) << m.frequency_hz;
      EXPECT_TRUE(std::isnan(m.duty_cycle)) << m.duty_cycle;
      continue;
    }
    EXPECT_NEAR(m.period_s, c.period_samples / RATE, 0.01 / RATE);
    EXPECT_NEAR(m.frequency_hz, RATE / c.period_samples, 1);
    EXPECT_NEAR(m.duty_cycle, c.duty_cycle, 0.01);
  }
}

}  // namespace
