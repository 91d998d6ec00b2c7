// The measurement report: a channel that went over range is named, its
// levels marked, in text and JSON; what cannot be measured shows as such.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/measure_report.h"

namespace {

using namespace kvscope;

kv_measurements Sine(double peak, bool over_range) {
  kv_measurements m{};
  m.size = sizeof m;
  m.vmin = -peak, m.vmax = peak, m.vpp = 2 * peak, m.mean = 0, m.rms = peak / std::sqrt(2.0);
  m.frequency_hz = 1000, m.period_s = 1e-3, m.rise_time_s = NAN, m.duty_cycle = 0.5;
  m.over_range = over_range;
  return m;
}

// A +-2 V sine at 100 mV/div fills the converter: vpp reads 204 mV.
const std::vector<ChannelMeasurements> CLIPPED_AND_CLEAN = {
    {0, 0.1, Sine(0.102, true)},
    {1, 0.5, Sine(1.0, false)},
};

TEST(MeasurementTable, NamesTheChannelThatWentOverRange) {
  std::string text = MeasurementTable(CLIPPED_AND_CLEAN);
  EXPECT_NE(text.find("over range              yes             no"), std::string::npos) << text;
  EXPECT_NE(text.find("* CH1 went over range at 100 mV/div: its levels are the converter's ends"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("* CH2"), std::string::npos) << text;
  // The clipped channel's levels carry the mark; its frequency and the other channel's do not.
  EXPECT_NE(text.find("204.0 mV *"), std::string::npos) << text;
  EXPECT_NE(text.find("1.000 kHz      1.000 kHz\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2.000 V\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rise time                 -              -"), std::string::npos) << text;
  EXPECT_NE(text.find("50.0 %"), std::string::npos) << text;
}

TEST(MeasurementJson, CarriesOverRangeAndNullForWhatIsNotMeasurable) {
  std::string json = MeasurementJson(CLIPPED_AND_CLEAN);
  EXPECT_NE(json.find("{\"channel\":\"CH1\",\"frequency_hz\":1000,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"vpp_v\":0.204,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"rise_time_s\":null,\"duty_cycle_percent\":50,\"rise_time_at_sampling_limit\":false,"
                      "\"over_range\":true}"),
            std::string::npos) << json;
  EXPECT_NE(json.find("\"over_range\":false}]"), std::string::npos) << json;
}

// An edge between two samples measures 0.9 of a period: that is a bound, not
// the edge's rise time, and the report says so; a slower edge is shown as it is.
TEST(MeasurementTable, RiseTimeAtTheSamplingLimitIsABound) {
  kv_measurements sharp = Sine(1.0, false), slow = Sine(1.0, false);
  sharp.rise_time_s = 0.9 * 500e-9;
  slow.rise_time_s = 3e-6;
  const std::vector<ChannelMeasurements> channels = {{0, 0.5, sharp, 500e-9}, {1, 0.5, slow, 500e-9}};
  std::string text = MeasurementTable(channels);
  EXPECT_NE(text.find("rise time        < 450.0 ns       3.000 us\n"), std::string::npos) << text;
  EXPECT_NE(text.find("< CH1's rise time is at the sampling limit: the edge takes at most one sample period (500 ns)"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("< CH2"), std::string::npos) << text;
  std::string json = MeasurementJson(channels);
  EXPECT_NE(json.find("\"rise_time_at_sampling_limit\":true,\"over_range\":false},{\"channel\":\"CH2\""),
            std::string::npos) << json;
}

}  // namespace
