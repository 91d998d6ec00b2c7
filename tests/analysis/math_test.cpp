// Math channels on known signals: each operation sample by sample, the
// units and scale of the result, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

using namespace analysistest;

constexpr double RATE = 1e6;
constexpr uint64_t LENGTH = 4096;
constexpr double RESOLUTION = 1.0 / analysistest::FINE_CODES_PER_DIV;

Record Math(const kv_record* r, int op, int a, int b, double gain = 1, double offset = 0) {
  kv_math m{};
  kv_math_init(&m);
  m.op = op;
  m.a = a;
  m.b = b;
  m.gain = gain;
  m.offset_v = offset;
  kv_record* out = nullptr;
  EXPECT_EQ(kv_record_math(r, &m, &out), KV_OK) << kv_last_error(nullptr);
  return Record(out);
}

std::vector<double> Volts(const kv_record* r, int channel) {
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(r, &info);
  std::vector<double> v(info.length);
  EXPECT_EQ(kv_record_volts_f64(r, channel, 0, v.size(), v.data()), KV_OK);
  return v;
}

TEST(Math, EachOperationSampleBySample) {
  Record r = MakeRecord(RATE, LENGTH, {Sine(1e3, 2.0), Sine(3e3, 1.5), Constant(-0.25)});
  const std::vector<double> a = Volts(r.get(), 0), b = Volts(r.get(), 1);
  struct Case {
    const char* name;
    int op, a, b;
    double gain, offset;
    double (*expected)(double a, double b);
    uint32_t squared;
  } cases[] = {
      {"A+B", KV_MATH_ADD, 0, 1, 1, 0, [](double x, double y) { return x + y; }, 0},
      {"A-B", KV_MATH_SUBTRACT, 0, 1, 1, 0, [](double x, double y) { return x - y; }, 0},
      {"AxB", KV_MATH_MULTIPLY, 0, 1, 1, 0, [](double x, double y) { return x * y; }, 1},
      {"-A", KV_MATH_NEGATE, 0, 1, 1, 0, [](double x, double) { return -x; }, 0},
      {"2A+1", KV_MATH_SCALE, 0, 1, 2, 1, [](double x, double) { return 2 * x + 1; }, 0},
      {"-0.5A-0.1", KV_MATH_SCALE, 0, 1, -0.5, -0.1, [](double x, double) { return -0.5 * x - 0.1; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record m = Math(r.get(), c.op, c.a, c.b, c.gain, c.offset);
    kv_record_info info{};
    info.size = sizeof info;
    ASSERT_EQ(kv_record_info_get(m.get(), &info), KV_OK);
    EXPECT_EQ(info.channel_mask, 1u);
    EXPECT_EQ(info.length, LENGTH);
    EXPECT_EQ(info.squared_mask, c.squared);
    std::vector<double> v = Volts(m.get(), 0);
    for (size_t i = 0; i < v.size(); i += 7) ASSERT_NEAR(v[i], c.expected(a[i], b[i]), 1e-5) << i;
  }
}

// A - A is 0 everywhere; a math record measures and transforms like any other.
TEST(Math, DifferenceOfAChannelWithItselfAndUse) {
  Record r = MakeRecord(RATE, LENGTH, {Sine(RATE / 256, 2.0), Constant(0.5)});  // 16 whole periods
  Record zero = Math(r.get(), KV_MATH_SUBTRACT, 0, 0);
  for (double v : Volts(zero.get(), 0)) ASSERT_EQ(v, 0.0);
  Record shifted = Math(r.get(), KV_MATH_ADD, 0, 1);
  kv_measurements m{};
  m.size = sizeof m;
  ASSERT_EQ(kv_measure(shifted.get(), 0, &m), KV_OK);
  EXPECT_NEAR(m.mean, 0.5, 2 * RESOLUTION);
  EXPECT_NEAR(m.vpp, 4.0, 2 * RESOLUTION);
  kv_spectrum* s = nullptr;
  ASSERT_EQ(kv_spectrum_compute(zero.get(), 0, KV_WINDOW_HANN, &s), KV_OK);
  kv_spectrum_free(s);
}

// The result's time axis is the source's; its scale shows it: the larger
// source scale for a sum, the product of scales for a product.
TEST(Math, AxisAndScale) {
  Record r = MakeRecord(RATE, LENGTH, {Sine(1e3, 1.0), Sine(1e3, 1.0)});
  Record product = Math(r.get(), KV_MATH_MULTIPLY, 0, 1);
  double t_source[2], t_math[2];
  kv_record_time(r.get(), 100, 2, t_source);
  kv_record_time(product.get(), 100, 2, t_math);
  EXPECT_EQ(t_source[0], t_math[0]);
  EXPECT_EQ(t_source[1], t_math[1]);
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(Math(r.get(), KV_MATH_SCALE, 0, 0, 3, 0).get(), &info);
  EXPECT_DOUBLE_EQ(info.volts_per_div[0], 3.0);
}

// A record of converter codes (25 a division, 0 V at 128) on channels 0 and 1.
Record CodeRecord(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  kv_record_info info{};
  info.size = sizeof info;
  info.length = a.size();
  info.sample_rate_hz = RATE;
  info.codes_per_div = 25;
  info.midscale_code = 128;
  info.channel_mask = 3;
  info.volts_per_div[0] = 0.5;
  info.volts_per_div[1] = 0.2;
  const uint16_t* pointers[KV_CHANNELS] = {a.data(), b.data()};
  kv_record* r = nullptr;
  EXPECT_EQ(kv_record_create(&info, pointers, &r), KV_OK) << kv_last_error(nullptr);
  return Record(r);
}

std::vector<uint16_t> Codes(size_t length, const std::function<double(size_t)>& code) {
  std::vector<uint16_t> codes(length);
  for (size_t i = 0; i < length; ++i) codes[i] = static_cast<uint16_t>(std::lround(code(i)));
  return codes;
}

// Long records of codes are worked out through a table of code pairs; every
// sample must still be what the operation gives on the sources' float
// volts alone, rounded to the result's code and held to 0..255: on noise, a
// square, a sine, a clipped sine and a stretch of codes above 255.
TEST(Math, LongRecordsOfCodesAgreeWithEachSampleAlone) {
  constexpr size_t LONG = 70001;  // longer than the table, and not whole blocks
  uint32_t seed = 12345;
  auto noise = [&seed](size_t) { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  auto sine = [](size_t i) { return 128 + 90 * std::sin(2 * std::numbers::pi * i / 997.3); };
  auto clipped = [](size_t i) { return std::clamp(128 + 200 * std::sin(i / 150.0), 0.0, 255.0); };
  auto square = [](size_t i) { return i % 640 < 200 ? 210.0 : 40.0; };
  auto large = [&](size_t i) { return sine(i) + (i >= 20000 && i < 24100 ? 300 : 0); };
  const struct Fixture {
    const char* name;
    std::vector<uint16_t> a, b;
  } fixtures[] = {
      {"noise", Codes(LONG, noise), Codes(LONG, noise)},
      {"square and sine", Codes(LONG, square), Codes(LONG, sine)},
      {"clipped and noise", Codes(LONG, clipped), Codes(LONG, noise)},
      {"larger codes and square", Codes(LONG, large), Codes(LONG, square)},
  };
  const struct Op {
    int op;
    double gain, offset;
    float (*apply)(float x, float y, float gain, float offset);
  } ops[] = {
      {KV_MATH_ADD, 1, 0, [](float x, float y, float, float) { return x + y; }},
      {KV_MATH_SUBTRACT, 1, 0, [](float x, float y, float, float) { return x - y; }},
      {KV_MATH_MULTIPLY, 1, 0, [](float x, float y, float, float) { return x * y; }},
      {KV_MATH_NEGATE, 1, 0, [](float x, float, float, float) { return -x; }},
      {KV_MATH_SCALE, -1.7, 0.3, [](float x, float, float g, float o) { return g * x + o; }},
  };
  for (const Fixture& f : fixtures) {
    Record r = CodeRecord(f.a, f.b);
    std::vector<float> a(LONG), b(LONG);
    ASSERT_EQ(kv_record_volts(r.get(), 0, 0, LONG, a.data()), KV_OK);
    ASSERT_EQ(kv_record_volts(r.get(), 1, 0, LONG, b.data()), KV_OK);
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(f.name) + ", operation " + std::to_string(op.op));
      Record m = Math(r.get(), op.op, 0, 1, op.gain, op.offset);
      kv_record_info info{};
      info.size = sizeof info;
      ASSERT_EQ(kv_record_info_get(m.get(), &info), KV_OK);
      const double to_code = info.codes_per_div / info.volts_per_div[0];
      const double position = std::round(info.midscale_code);
      std::vector<float> volts(LONG);
      std::vector<uint16_t> codes(LONG);
      ASSERT_EQ(kv_record_volts(m.get(), 0, 0, LONG, volts.data()), KV_OK);
      ASSERT_EQ(kv_record_codes(m.get(), 0, 0, LONG, codes.data()), KV_OK);
      for (size_t i = 0; i < LONG; ++i) {
        float v = op.apply(a[i], b[i], static_cast<float>(op.gain), static_cast<float>(op.offset));
        double code = std::clamp(std::trunc(position + v * to_code + 0.5), 0.0, 255.0);
        ASSERT_EQ(volts[i], v) << i;
        ASSERT_EQ(codes[i], code) << i;
      }
    }
  }
}

TEST(Math, Refusals) {
  Record r = MakeRecord(RATE, LENGTH, {Sine(1e3, 1.0), nullptr, Constant(1)});
  struct Case {
    int op, a, b;
    double gain;
    int status;
  } cases[] = {
      {KV_MATH_ADD, 0, 1, 1, KV_ERR_RANGE},     {KV_MATH_SUBTRACT, 4, 0, 1, KV_ERR_RANGE},
      {KV_MATH_NEGATE, 1, 0, 1, KV_ERR_RANGE},  {42, 0, 2, 1, KV_ERR_ARGUMENT},
      {KV_MATH_SCALE, 0, 0, NAN, KV_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    kv_math m{};
    kv_math_init(&m);
    m.op = c.op;
    m.a = c.a;
    m.b = c.b;
    m.gain = c.gain;
    kv_record* out = nullptr;
    EXPECT_EQ(kv_record_math(r.get(), &m, &out), c.status) << c.op << " " << c.a << " " << c.b;
    EXPECT_EQ(out, nullptr);
  }
  // One source is enough for negate even when b names a channel that is off.
  EXPECT_NE(Math(r.get(), KV_MATH_NEGATE, 2, 1), nullptr);
  int op = -1;
  EXPECT_EQ(kv_math_op_from_name("Subtract", &op), KV_OK);
  EXPECT_EQ(op, KV_MATH_SUBTRACT);
  EXPECT_EQ(kv_math_op_from_name("divide", &op), KV_ERR_ARGUMENT);
}

}  // namespace
