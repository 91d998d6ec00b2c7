// The numbers the window prints: SI quantities, cursors, measurements.
#include "view/readouts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvview {
namespace {

TEST(FormatSi, PrefixesAndRounding) {
  struct Case {
    double value;
    const char* unit;
    const char* expected;
  } cases[] = {
      {0.00125, "s", "1.25 ms"}, {-0.2, "V", "-200 mV"},   {10000, "Hz", "10 kHz"},
      {0.99996, "V", "1 V"},     {999.6e-6, "s", "1 ms"},  {0, "V", "0 V"},
      {2.5e-8, "s", "25 ns"},    {1.5e6, "Hz", "1.5 MHz"}, {3.3, "V", "3.3 V"},
      {NAN, "Hz", "---"},        {INFINITY, "s", "---"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSi(c.value, c.unit), c.expected) << c.value;
}

TEST(Cursors, DifferencesAndInverse) {
  const CursorReadout r = ReadCursors({-1e-3, 1e-3, 0.5, -0.25});
  EXPECT_EQ(r.t1, "-1 ms");
  EXPECT_EQ(r.t2, "1 ms");
  EXPECT_EQ(r.dt, "2 ms");
  EXPECT_EQ(r.inverse_dt, "500 Hz");
  EXPECT_EQ(r.v1, "500 mV");
  EXPECT_EQ(r.v2, "-250 mV");
  EXPECT_EQ(r.dv, "-750 mV");

  const CursorReadout reversed = ReadCursors({2e-6, 1e-6, 0, 0});
  EXPECT_EQ(reversed.dt, "-1 us");
  EXPECT_EQ(reversed.inverse_dt, "1 MHz") << "1/dt reads the magnitude";
  EXPECT_EQ(ReadCursors({3e-3, 3e-3, 0, 0}).inverse_dt, "---") << "coinciding cursors";
}

kv_measurements Sine() {
  kv_measurements m{};
  m.size = sizeof m;
  m.vmin = -1;
  m.vmax = 1;
  m.vpp = 2;
  m.mean = 0.001;
  m.rms = 0.7071;
  m.frequency_hz = 1000;
  m.period_s = 1e-3;
  m.rise_time_s = 3e-4;
  m.duty_cycle = 0.5;
  return m;
}

TEST(Measurements, RowsInKvscopesOrder) {
  const auto rows = MeasurementRows(Sine());
  const std::pair<const char*, const char*> expected[] = {
      {"Frequency", "1 kHz"}, {"Period", "1 ms"},    {"Vpp", "2 V"},
      {"Min", "-1 V"},        {"Max", "1 V"},        {"Mean", "1 mV"},
      {"RMS", "707 mV"},      {"Rise time", "300 us"}, {"Duty cycle", "50.0 %"}};
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first);
    EXPECT_EQ(rows[i].value, expected[i].second) << rows[i].name;
  }
}

TEST(Measurements, NotMeasurableAndOverRange) {
  kv_measurements m = Sine();
  m.frequency_hz = m.period_s = m.rise_time_s = m.duty_cycle = NAN;
  m.over_range = 1;
  const auto rows = MeasurementRows(m);
  const std::pair<size_t, const char*> expected[] = {
      {0, "---"}, {1, "---"}, {2, ">2 V"}, {3, "<-1 V"}, {4, ">1 V"},
      {5, "~1 mV"}, {6, "~707 mV"}, {7, "---"}, {8, "---"}};
  for (auto [row, text] : expected) EXPECT_EQ(rows[row].value, text) << rows[row].name;
}

TEST(Readouts, StatisticRowsInTheMeasurementsUnits) {
  kv_measurement_stats s{};
  s.size = sizeof s;
  s.frequency_hz = {12, 1000, 990, 1010, 5.5};
  s.duty_cycle = {12, 0.5, 0.49, 0.51, 0.004};
  s.vpp = {12, 4, 3.9, 4.1, 0.05};
  const std::vector<StatisticRow> rows = StatisticRows(s);
  ASSERT_EQ(rows.size(), MeasurementRows({}).size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, MeasurementRows({})[i].name);
  EXPECT_EQ(rows[0].count, "12");
  EXPECT_EQ(rows[0].mean, "1 kHz");
  EXPECT_EQ(rows[0].min, "990 Hz");
  EXPECT_EQ(rows[0].std, "5.5 Hz");
  EXPECT_EQ(rows[2].max, "4.1 V");
  EXPECT_EQ(rows[8].mean, "50.0 %");
  EXPECT_EQ(rows[7].count, "0");
  EXPECT_EQ(rows[7].mean, "---") << "nothing counted reads as not measurable";
}

}  // namespace
}  // namespace kvview
