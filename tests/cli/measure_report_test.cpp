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
  EXPECT_NE(json.find("\"rise_time_s\":null,\"duty_cycle_percent\":50,\"over_range\":true}"),
            std::string::npos) << json;
  EXPECT_NE(json.find("\"over_range\":false}]"), std::string::npos) << json;
}

}  // namespace
