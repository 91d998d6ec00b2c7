// Averaging, probe factors and the exact time per division against kvsim:
// CH1 a 1 kHz sine of 1 V with noise of 0.4 V added, CH2 the same sine clean.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <string>

#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

class AcquisitionModesTest : public ::testing::Test {
 protected:
  kvtest::KvsimProcess sim_{KVSIM_PROGRAM, {"--ch1", "sine:1k:1+noise:0:0.4", "--ch2", "sine:1k:1"}};
  Handle h_ = Open("usb:0");

  kv_settings Base() {
    kv_settings s = Defaults();
    s.sample_rate_hz = 1e6;
    s.record_length = 10000;
    s.trigger_source = 1;
    for (auto& channel : s.channel) channel.volts_per_div = 0.5;
    return s;
  }

  Record Capture(const kv_settings& s, kv_settings* chosen = nullptr) {
    kv_settings picked{};
    picked.size = sizeof picked;
    EXPECT_EQ(kv_set_settings(h_.get(), &s, &picked), KV_OK) << kv_last_error(h_.get());
    if (chosen != nullptr) *chosen = picked;
    kv_record* r = nullptr;
    EXPECT_EQ(kv_capture(h_.get(), &r), KV_OK) << kv_last_error(h_.get());
    return Record(r);
  }

  // Standard deviation of CH1 - CH2: the noise alone, the sine taken out.
  static double Noise(const kv_record* r) {
    std::vector<float> noisy = Volts(r, 0), clean = Volts(r, 1);
    double sum = 0, squares = 0;
    for (size_t i = 0; i < noisy.size(); ++i) {
      double d = noisy[i] - clean[i];
      sum += d;
      squares += d * d;
    }
    double n = static_cast<double>(noisy.size()), mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
  }
};

// A program built with the 1.0 header passes its struct's padded size; the
// padding after its last field, where `averages` now lies, may hold anything
// and must not be read as a count.
TEST_F(AcquisitionModesTest, AFirstVersionStructsPaddingIsNotAnAveragingCount) {
  kv_settings s = Base();
  s.size = (offsetof(kv_settings, averages) + alignof(kv_settings) - 1) / alignof(kv_settings) *
           alignof(kv_settings);
  ASSERT_LT(s.size, sizeof s);
  s.averages = 0xABABABAB;
  kv_settings chosen{};
  Record r = Capture(s, &chosen);
  ASSERT_TRUE(r);
  EXPECT_EQ(chosen.averages, 1u);
  EXPECT_EQ(InfoOf(r.get()).averages, 1u);
}

// The mean of 16 records: the noise falls about 4 times (sqrt 16), the
// record says 16, and peak detection with averaging is refused.
TEST_F(AcquisitionModesTest, AveragingLowersNoise) {
  kv_settings s = Base();
  Record single = Capture(s);
  s.averages = 16;
  kv_settings chosen{};
  Record averaged = Capture(s, &chosen);
  ASSERT_TRUE(single && averaged);
  EXPECT_EQ(chosen.averages, 16u);
  EXPECT_EQ(InfoOf(averaged.get()).averages, 16u);
  EXPECT_EQ(InfoOf(single.get()).averages, 1u);
  double ratio = Noise(single.get()) / Noise(averaged.get());
  EXPECT_GT(ratio, 3.2);
  EXPECT_LT(ratio, 5.0);
  kv_measurements m{};
  m.size = sizeof m;
  ASSERT_EQ(kv_measure(averaged.get(), 1, &m), KV_OK);
  EXPECT_NEAR(m.frequency_hz, 1e3, 5);

  s.peak_detect = 1;
  EXPECT_EQ(kv_set_settings(h_.get(), &s, nullptr), KV_ERR_ARGUMENT);
  EXPECT_NE(std::string(kv_last_error(h_.get())).find("averages"), std::string::npos);
  s.peak_detect = 0;
  s.averages = 5000;
  EXPECT_EQ(kv_set_settings(h_.get(), &s, nullptr), KV_ERR_RANGE);
}

// An averaged record's volts are finer than its codes: every format that
// stores volts keeps them, and the record reads back equal with its count.
TEST_F(AcquisitionModesTest, AveragedRecordsKeepTheirVoltsInFiles) {
  kv_settings s = Base();
  s.averages = 8;
  Record averaged = Capture(s);
  ASSERT_TRUE(averaged);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv_averaged_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    int format;
    bool keeps_count;  // the file carries the record's settings
  };
  for (const Case& c : {Case{"a.csv", KV_FORMAT_CSV, true}, Case{"a.json", KV_FORMAT_JSON, true},
                        Case{"a.npy", KV_FORMAT_NPY, false}, Case{"a.sr", KV_FORMAT_SR, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    ASSERT_EQ(kv_record_save(averaged.get(), path.c_str(), c.format, 0), KV_OK) << kv_last_error(nullptr);
    kv_record* loaded = nullptr;
    ASSERT_EQ(kv_record_load(path.c_str(), &loaded), KV_OK) << kv_last_error(nullptr);
    Record back(loaded);
    for (int ch : {0, 1}) EXPECT_EQ(Volts(back.get(), ch), Volts(averaged.get(), ch)) << ch;
    if (c.keeps_count) {
      EXPECT_EQ(InfoOf(back.get()).averages, 8u);
    }
  }
  std::filesystem::remove_all(dir);
}

// A probe factor multiplies every volt figure: scales, offset, trigger
// level, samples and measurements are at the probe tip, and the same steps
// go to the instrument.
TEST_F(AcquisitionModesTest, ProbeMultipliesEveryVoltFigure) {
  struct Case {
    double probe;
  } cases[] = {{1}, {10}, {100}};
  std::vector<float> reference;
  double reference_vpp = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    kv_settings s = Base();
    s.probe[1] = c.probe;
    s.channel[1].volts_per_div = 0.5 * c.probe;
    s.channel[1].offset_v = 0.2 * c.probe;
    s.trigger_level_v = 0.1 * c.probe;
    kv_settings chosen{};
    Record r = Capture(s, &chosen);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(chosen.probe[1], c.probe);
    EXPECT_DOUBLE_EQ(chosen.channel[1].volts_per_div, 0.5 * c.probe);
    EXPECT_NEAR(chosen.channel[1].offset_v, 0.2 * c.probe, 0.02 * c.probe);
    EXPECT_NEAR(chosen.trigger_level_v, 0.1 * c.probe, 0.02 * c.probe);
    kv_record_info info = InfoOf(r.get());
    EXPECT_DOUBLE_EQ(info.probe[1], c.probe);
    EXPECT_DOUBLE_EQ(info.probe[0], 1.0);
    EXPECT_DOUBLE_EQ(info.volts_per_div[1], 0.5 * c.probe);
    kv_measurements m{};
    m.size = sizeof m;
    ASSERT_EQ(kv_measure(r.get(), 1, &m), KV_OK);
    std::vector<float> v = Volts(r.get(), 1);
    if (c.probe == 1) {
      reference = v;
      reference_vpp = m.vpp;
      continue;
    }
    EXPECT_NEAR(m.vpp, reference_vpp * c.probe, 1e-6 * c.probe);
    float vmax = *std::max_element(v.begin(), v.end());
    float reference_max = *std::max_element(reference.begin(), reference.end());
    EXPECT_NEAR(vmax, reference_max * c.probe, 1e-5 * c.probe);
  }
  kv_settings s = Base();
  s.probe[2] = -10;
  EXPECT_EQ(kv_set_settings(h_.get(), &s, nullptr), KV_ERR_RANGE);
  EXPECT_NE(std::string(kv_last_error(h_.get())).find("CH3 probe"), std::string::npos);
}

// A time per division picks the rate and length together: ten divisions are
// the time asked where some length makes them so, that nearest the length
// asked; else the span nearest the one asked.
TEST_F(AcquisitionModesTest, TimePerDivisionIsExact) {
  struct Case {
    double seconds_per_div;
    uint32_t wanted_length;
    double rate;
    uint32_t length;
  } cases[] = {
      {1e-3, 10240, 1e6, 10000},   {500e-6, 10240, 2e6, 10000}, {1e-6, 10240, 500e6, 5000},
      {3e-6, 10240, 500e6, 15000}, {2e-3, 1000, 50e3, 1000},    {20e-9, 10240, 500e6, 100},
      {33.33e-9, 10240, 500e6, 167},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds_per_div);
    kv_settings s = Base();
    s.sample_rate_hz = 0;
    s.seconds_per_div = c.seconds_per_div;
    s.record_length = c.wanted_length;
    kv_settings chosen{};
    chosen.size = sizeof chosen;
    ASSERT_EQ(kv_set_settings(h_.get(), &s, &chosen), KV_OK) << kv_last_error(h_.get());
    EXPECT_DOUBLE_EQ(chosen.sample_rate_hz, c.rate);
    EXPECT_EQ(chosen.record_length, c.length);
    EXPECT_NEAR(chosen.seconds_per_div, c.length / c.rate / 10, 1e-15);
  }
  kv_settings beyond = Base();
  beyond.sample_rate_hz = 0;
  beyond.seconds_per_div = 1e-9;
  EXPECT_EQ(kv_set_settings(h_.get(), &beyond, nullptr), KV_ERR_RANGE);
  Record r = [&] {
    kv_settings s = Base();
    s.sample_rate_hz = 0;
    s.seconds_per_div = 1e-3;
    return Capture(s);
  }();
  ASSERT_TRUE(r);
  kv_record_info info = InfoOf(r.get());
  EXPECT_EQ(info.length, 10000u);
  EXPECT_DOUBLE_EQ(info.seconds_per_div, 1e-3);
}

}  // namespace
}  // namespace layertest
