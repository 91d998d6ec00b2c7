// Spectra of known signals: a sine's level and frequency per window and
// unit, a square's harmonics, power averaging, peaks, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

using namespace analysistest;

constexpr double RATE = 1e6;
constexpr uint64_t LENGTH = 10240;
constexpr double BIN = RATE / LENGTH;  // 97.65625 Hz

struct SpectrumFree {
  void operator()(kv_spectrum* s) const { kv_spectrum_free(s); }
};
using Spectrum = std::unique_ptr<kv_spectrum, SpectrumFree>;

Spectrum Compute(const kv_record* r, int channel, int window) {
  kv_spectrum* s = nullptr;
  EXPECT_EQ(kv_spectrum_compute(r, channel, window, &s), KV_OK) << kv_last_error(nullptr);
  return Spectrum(s);
}

std::vector<kv_peak> Peaks(const kv_spectrum* s, int unit, size_t capacity) {
  std::vector<kv_peak> peaks(capacity);
  size_t count = 0;
  EXPECT_EQ(kv_spectrum_peaks(s, unit, peaks.data(), peaks.size(), &count), KV_OK);
  peaks.resize(count);
  return peaks;
}

double LevelAt(const kv_spectrum* s, int unit, uint64_t bin) {
  double level = 0;
  EXPECT_EQ(kv_spectrum_levels(s, unit, bin, 1, &level), KV_OK);
  return level;
}

// A 1 V sine reads 1/sqrt(2) Vrms, -3.01 dBV, +10.00 dBm into 50 ohms, at
// its frequency within a bin. Frequencies on a bin and half-way between two
// show each window's worst case: only the flat-top holds 0.1 dB there.
TEST(Spectrum, SineLevelAndFrequencyPerWindow) {
  const double DBV = 20 * std::log10(1 / std::sqrt(2.0));
  struct Case {
    int window;
    double frequency;
    double tolerance_db;
  } cases[] = {
      {KV_WINDOW_RECTANGULAR, 100 * BIN, 0.01},     {KV_WINDOW_HANN, 100 * BIN, 0.01},
      {KV_WINDOW_HAMMING, 100 * BIN, 0.01},         {KV_WINDOW_BLACKMAN_HARRIS, 100 * BIN, 0.01},
      {KV_WINDOW_FLATTOP, 100 * BIN, 0.01},         {KV_WINDOW_FLATTOP, 100.5 * BIN, 0.1},
      {KV_WINDOW_FLATTOP, 1234.3 * BIN, 0.1},       {KV_WINDOW_HANN, 100.5 * BIN, 1.5},
      {KV_WINDOW_BLACKMAN_HARRIS, 100.5 * BIN, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kv_window_name(c.window)) + " at " + std::to_string(c.frequency) + " Hz");
    Record r = MakeRecord(RATE, LENGTH, {Sine(c.frequency, 1.0)});
    Spectrum s = Compute(r.get(), 0, c.window);
    std::vector<kv_peak> peaks = Peaks(s.get(), KV_LEVEL_DBV, 1);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].frequency_hz, c.frequency, BIN);
    EXPECT_NEAR(peaks[0].level, DBV, c.tolerance_db);
  }
  Record r = MakeRecord(RATE, LENGTH, {Sine(100 * BIN, 1.0)});
  Spectrum s = Compute(r.get(), 0, KV_WINDOW_HANN);
  struct UnitCase {
    int unit;
    double level;
  } units[] = {{KV_LEVEL_VRMS, 1 / std::sqrt(2.0)}, {KV_LEVEL_DBV, DBV}, {KV_LEVEL_DBM_50, 10.0}};
  for (const UnitCase& u : units) EXPECT_NEAR(LevelAt(s.get(), u.unit, 100), u.level, 0.002) << u.unit;
}

// A square wave's odd harmonics fall as 1/n: the third 9.54 dB under the
// fundamental, the fifth 13.98 dB; the even ones are absent.
TEST(Spectrum, SquareHarmonics) {
  const double f = 40 * BIN;
  Record r = MakeRecord(RATE, LENGTH, {[f](double t) { return std::sin(2 * std::numbers::pi * f * t) >= 0 ? 1.0 : -1.0; }});
  Spectrum s = Compute(r.get(), 0, KV_WINDOW_FLATTOP);
  std::vector<kv_peak> peaks = Peaks(s.get(), KV_LEVEL_DBV, 3);
  ASSERT_EQ(peaks.size(), 3u);
  struct Harmonic {
    double frequency, below_db;
  } harmonics[] = {{f, 0}, {3 * f, 9.54}, {5 * f, 13.98}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(peaks[i].frequency_hz, harmonics[i].frequency, BIN) << i;
    EXPECT_NEAR(peaks[0].level - peaks[i].level, harmonics[i].below_db, 0.2) << i;
  }
  EXPECT_LT(LevelAt(s.get(), KV_LEVEL_DBV, 80), peaks[0].level - 40) << "second harmonic";
}

// 0 V reads 0 Vrms, a DC level reads itself at 0 Hz, and the peak list
// leaves 0 Hz out; the frequency axis steps by the bin.
TEST(Spectrum, DcAxisAndPeaks) {
  Record r = MakeRecord(RATE, LENGTH, {Constant(0.5), Constant(0), [](double t) {
                                         return 0.5 + 0.2 * std::sin(2 * std::numbers::pi * 30 * BIN * t);
                                       }});
  Spectrum dc = Compute(r.get(), 0, KV_WINDOW_RECTANGULAR);
  EXPECT_NEAR(LevelAt(dc.get(), KV_LEVEL_VRMS, 0), 0.5, 1e-4);
  Spectrum zero = Compute(r.get(), 1, KV_WINDOW_HANN);
  EXPECT_NEAR(LevelAt(zero.get(), KV_LEVEL_DBV, 7), -300, 1e-9) << "empty bins read the floor";
  Spectrum mixed = Compute(r.get(), 2, KV_WINDOW_HANN);
  std::vector<kv_peak> peaks = Peaks(mixed.get(), KV_LEVEL_VRMS, 1);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_DOUBLE_EQ(peaks[0].frequency_hz, 30 * BIN);
  EXPECT_NEAR(peaks[0].level, 0.2 / std::sqrt(2.0), 1e-3);

  kv_spectrum_info info{};
  info.size = sizeof info;
  ASSERT_EQ(kv_spectrum_info_get(mixed.get(), &info), KV_OK);
  EXPECT_EQ(info.bins, LENGTH / 2 + 1);
  EXPECT_EQ(info.samples, LENGTH);
  EXPECT_DOUBLE_EQ(info.bin_hz, BIN);
  EXPECT_NEAR(info.noise_bandwidth, 1.5, 1e-6) << "Hann";
  double frequencies[3];
  ASSERT_EQ(kv_spectrum_frequencies(mixed.get(), info.bins - 3, 3, frequencies), KV_OK);
  EXPECT_DOUBLE_EQ(frequencies[2], RATE / 2);
  EXPECT_DOUBLE_EQ(frequencies[2] - frequencies[1], BIN);
}

// Power averaging: the mean of the bins' powers, so sines of 1 V and 2 V
// average to sqrt((0.5 + 2) / 2) Vrms; a record of another length is refused
// and leaves the average as it was.
TEST(Spectrum, PowerAverage) {
  Record one = MakeRecord(RATE, LENGTH, {Sine(50 * BIN, 1.0)});
  Record two = MakeRecord(RATE, LENGTH, {Sine(50 * BIN, 2.0)});
  Record shorter = MakeRecord(RATE, LENGTH / 2, {Sine(50 * BIN, 2.0)});
  Spectrum s = Compute(one.get(), 0, KV_WINDOW_HANN);
  ASSERT_EQ(kv_spectrum_accumulate(s.get(), two.get(), 0), KV_OK);
  EXPECT_EQ(kv_spectrum_accumulate(s.get(), shorter.get(), 0), KV_ERR_ARGUMENT);
  EXPECT_EQ(kv_spectrum_accumulate(s.get(), two.get(), 3), KV_ERR_RANGE);
  kv_spectrum_info info{};
  info.size = sizeof info;
  kv_spectrum_info_get(s.get(), &info);
  EXPECT_EQ(info.averages, 2u);
  EXPECT_NEAR(LevelAt(s.get(), KV_LEVEL_VRMS, 50), std::sqrt(1.25), 1e-3);
}

// A record length with a large prime factor is cut to the longest fast
// length under it; the sine still reads true.
TEST(Spectrum, LengthsWithLargeFactors) {
  struct Case {
    uint64_t length, samples;
  } cases[] = {{10007, 10000}, {1048576, 1048576}, {17, 16}, {30, 30}};
  for (const Case& c : cases) {
    Record r = MakeRecord(RATE, c.length, {Sine(RATE / 8, 1.0)});
    Spectrum s = Compute(r.get(), 0, KV_WINDOW_FLATTOP);
    kv_spectrum_info info{};
    info.size = sizeof info;
    kv_spectrum_info_get(s.get(), &info);
    EXPECT_EQ(info.samples, c.samples) << c.length;
    if (c.samples >= 1000) {
      EXPECT_NEAR(Peaks(s.get(), KV_LEVEL_VRMS, 1).at(0).level, 1 / std::sqrt(2.0), 0.01);
    }
  }
}

TEST(Spectrum, Refusals) {
  Record r = MakeRecord(RATE, LENGTH, {Sine(BIN, 1.0)});
  Record tiny = MakeRecord(RATE, 15, {Sine(BIN, 1.0)});
  kv_spectrum* out = nullptr;
  struct Case {
    const kv_record* record;
    int channel, window, status;
  } cases[] = {
      {nullptr, 0, KV_WINDOW_HANN, KV_ERR_ARGUMENT}, {r.get(), 0, 99, KV_ERR_ARGUMENT},
      {r.get(), 1, KV_WINDOW_HANN, KV_ERR_RANGE},    {r.get(), -1, KV_WINDOW_HANN, KV_ERR_RANGE},
      {tiny.get(), 0, KV_WINDOW_HANN, KV_ERR_RANGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv_spectrum_compute(c.record, c.channel, c.window, &out), c.status) << c.channel << " " << c.window;
  }
  EXPECT_EQ(out, nullptr);
  // A channel that is off is named as users number it.
  EXPECT_EQ(kv_spectrum_compute(r.get(), 1, KV_WINDOW_HANN, &out), KV_ERR_RANGE);
  EXPECT_NE(std::string(kv_last_error(nullptr)).find("CH2 is not in the record"), std::string::npos)
      << kv_last_error(nullptr);
  Spectrum s = Compute(r.get(), 0, KV_WINDOW_HANN);
  double level;
  EXPECT_EQ(kv_spectrum_levels(s.get(), 7, 0, 1, &level), KV_ERR_ARGUMENT);
  EXPECT_EQ(kv_spectrum_levels(s.get(), KV_LEVEL_DBV, LENGTH / 2, 2, &level), KV_ERR_RANGE);
  EXPECT_EQ(kv_spectrum_frequencies(s.get(), LENGTH / 2 + 1, 1, &level), KV_ERR_RANGE);
}

TEST(Spectrum, Names) {
  struct Case {
    const char* name;
    int status, window;
  } cases[] = {{"hann", KV_OK, KV_WINDOW_HANN},          {"Flat-Top", KV_OK, KV_WINDOW_FLATTOP},
               {"rect", KV_OK, KV_WINDOW_RECTANGULAR},   {"blackmanharris", KV_OK, KV_WINDOW_BLACKMAN_HARRIS},
               {"hammin", KV_ERR_ARGUMENT, -1},          {"", KV_ERR_ARGUMENT, -1}};
  for (const Case& c : cases) {
    int window = -1;
    EXPECT_EQ(kv_window_from_name(c.name, &window), c.status) << c.name;
    EXPECT_EQ(window, c.window) << c.name;
  }
  for (int w = KV_WINDOW_RECTANGULAR; w <= KV_WINDOW_FLATTOP; ++w) {
    int back = -1;
    EXPECT_EQ(kv_window_from_name(kv_window_name(w), &back), KV_OK);
    EXPECT_EQ(back, w);
  }
  int unit = -1;
  EXPECT_EQ(kv_level_unit_from_name("dBm", &unit), KV_OK);
  EXPECT_EQ(unit, KV_LEVEL_DBM_50);
  EXPECT_EQ(kv_level_unit_from_name("dB", &unit), KV_ERR_ARGUMENT);
}

}  // namespace
