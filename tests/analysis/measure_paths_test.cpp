// Measurements of a channel kept as converter codes (walked as codes) and of
// the same volts kept as computed volts (walked as volts) agree: levels,
// edges and their timing, across block boundaries and with codes above the
// 8-bit range in part of the record.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

using namespace analysistest;

constexpr double RATE = 1e6;
constexpr double CODES_PER_DIV = 25;
constexpr double MIDSCALE = 128;

// A record of `codes` on channel 0 at 0.5 V/div, 25 codes a division.
Record CodeRecord(const std::vector<uint16_t>& codes) {
  kv_record_info info{};
  info.size = sizeof info;
  info.length = codes.size();
  info.sample_rate_hz = RATE;
  info.codes_per_div = CODES_PER_DIV;
  info.midscale_code = MIDSCALE;
  info.channel_mask = 1;
  info.volts_per_div[0] = 0.5;
  const uint16_t* pointers[KV_CHANNELS] = {codes.data()};
  kv_record* r = nullptr;
  EXPECT_EQ(kv_record_create(&info, pointers, &r), KV_OK) << kv_last_error(nullptr);
  return Record(r);
}

// The same channel as computed volts: 1 x CH1 + 0.
Record AsVolts(const kv_record* record) {
  kv_math math{};
  math.size = sizeof math;
  kv_math_init(&math);
  math.op = KV_MATH_SCALE;
  math.a = 0;
  kv_record* out = nullptr;
  EXPECT_EQ(kv_record_math(record, &math, &out), KV_OK) << kv_last_error(nullptr);
  return Record(out);
}

kv_measurements Measured(const kv_record* record) {
  kv_measurements m{};
  m.size = sizeof m;
  EXPECT_EQ(kv_measure(record, 0, &m), KV_OK);
  return m;
}

// Codes of a sine just off mid-scale with a little deterministic noise.
std::vector<uint16_t> NoisySine(size_t length, double period, double amplitude_codes) {
  std::vector<uint16_t> codes(length);
  for (size_t i = 0; i < length; ++i) {
    double noise = ((i * 7919) % 5) - 2.0;
    double v = MIDSCALE + 0.3 + amplitude_codes * std::sin(2 * std::numbers::pi * i / period) + noise;
    codes[i] = static_cast<uint16_t>(std::lround(std::fmax(0, v)));
  }
  return codes;
}

std::vector<uint16_t> Square(size_t length, size_t period, uint16_t low, uint16_t high) {
  std::vector<uint16_t> codes(length);
  for (size_t i = 0; i < length; ++i) codes[i] = (i % period) < period / 3 ? high : low;
  return codes;
}

std::vector<uint16_t> WithLargeCodes(std::vector<uint16_t> codes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) codes[i] = static_cast<uint16_t>(codes[i] + 300);
  return codes;
}

TEST(MeasurePaths, CodesAndComputedVoltsMeasureAlike) {
  struct Case {
    const char* name;
    std::vector<uint16_t> codes;
    bool over_range;
  };
  // Levels chosen so that the middle level and the band fall between codes:
  // there float and double volts cannot take different sides.
  const Case cases[] = {
      {"noisy sine over block ends", NoisySine(100003, 1237.5, 90.5), false},
      {"square, a third high", Square(20000, 333, 60, 201), false},
      {"square reaching the converter's ends", Square(9001, 90, 0, 255), true},
      {"sine with codes above 255 in one stretch", WithLargeCodes(NoisySine(50000, 999, 100.5), 10000, 14100),
       true},
      {"flat at mid-scale", std::vector<uint16_t>(5000, 128), false},
      {"one sample", std::vector<uint16_t>(1, 77), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record codes = CodeRecord(c.codes);
    Record volts = AsVolts(codes.get());
    kv_measurements got = Measured(codes.get()), want = Measured(volts.get());
    // The computed volts are floats: agreement to their precision.
    const double VOLTS = 1e-6, SECONDS = 1e-6 / RATE;
    EXPECT_NEAR(got.vmin, want.vmin, VOLTS);
    EXPECT_NEAR(got.vmax, want.vmax, VOLTS);
    EXPECT_NEAR(got.mean, want.mean, VOLTS);
    EXPECT_NEAR(got.rms, want.rms, VOLTS);
    EXPECT_EQ(std::isnan(got.period_s), std::isnan(want.period_s));
    if (!std::isnan(want.period_s)) {
      EXPECT_NEAR(got.period_s, want.period_s, SECONDS);
      EXPECT_NEAR(got.rise_time_s, want.rise_time_s, SECONDS);
      EXPECT_NEAR(got.duty_cycle, want.duty_cycle, 1e-6);
    }
    EXPECT_EQ(got.over_range, c.over_range ? 1u : 0u);
  }
}

// Level sums over codes carry no rounding of a long sum: a flat channel's
// mean is its one sample's volts and its rms their size (exactly for the
// converter's codes, to a few units in the last place for larger ones).
TEST(MeasurePaths, FlatChannelsHaveExactLevels) {
  for (uint16_t code : {uint16_t{128}, uint16_t{3}, uint16_t{250}, uint16_t{1000}}) {
    Record r = CodeRecord(std::vector<uint16_t>(70001, code));
    double one = 0;
    ASSERT_EQ(kv_record_volts_f64(r.get(), 0, 0, 1, &one), KV_OK);
    kv_measurements m = Measured(r.get());
    if (code < 256) {
      EXPECT_EQ(m.mean, one) << code;
      EXPECT_EQ(m.rms, std::fabs(one)) << code;
    } else {
      EXPECT_DOUBLE_EQ(m.mean, one) << code;
      EXPECT_DOUBLE_EQ(m.rms, std::fabs(one)) << code;
    }
    EXPECT_EQ(m.vpp, 0) << code;
  }
}

}  // namespace
