// Settings kept between runs: what is stored comes back, and a damaged or
// foreign settings file falls back to the defaults field by field.
#include "view/settings_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kvview {
namespace {

class SettingsStoreTest : public testing::Test {
 protected:
  QTemporaryDir dir_;
  QSettings Open() { return QSettings(dir_.filePath("kvview.ini"), QSettings::IniFormat); }
};

TEST_F(SettingsStoreTest, StoredValuesComeBack) {
  Knobs k;
  k.channel[2] = {false, 0.05, -0.1};
  k.sample_rate_hz = 2e6;
  k.seconds_per_div = 5.12e-4;
  k.record_length = 102400;
  k.trigger_source = 2;
  k.trigger_edge = KV_EDGE_FALLING;
  k.trigger_level_v = -0.125;
  k.trigger_position = 12.5;
  k.sweep = KV_SWEEP_NORMAL;
  k.peak_detect = true;
  k.roll = true;
  CursorState c{true, 3, {-1e-4, 2e-4, 0.5, -0.5}};
  GeneratorRequest g{GeneratorRequest::TABLE, 1234.5, 0.75, "/tmp/table.csv"};
  {
    QSettings s = Open();
    StoreKnobs(s, k);
    StoreCursors(s, c);
    StoreGenerator(s, g);
  }
  QSettings s = Open();
  const Knobs back = LoadKnobs(s);
  EXPECT_FALSE(back.channel[2].on);
  EXPECT_EQ(back.channel[2].volts_per_div, 0.05);
  EXPECT_EQ(back.channel[2].offset_v, -0.1);
  EXPECT_EQ(back.sample_rate_hz, 2e6);
  EXPECT_EQ(back.seconds_per_div, 5.12e-4);
  EXPECT_EQ(back.record_length, 102400u);
  EXPECT_EQ(back.trigger_source, 2);
  EXPECT_EQ(back.trigger_edge, KV_EDGE_FALLING);
  EXPECT_EQ(back.trigger_level_v, -0.125);
  EXPECT_EQ(back.trigger_position, 12.5);
  EXPECT_EQ(back.sweep, KV_SWEEP_NORMAL);
  EXPECT_TRUE(back.peak_detect);
  EXPECT_TRUE(back.roll);
  const CursorState cursors = LoadCursors(s);
  EXPECT_TRUE(cursors.on);
  EXPECT_EQ(cursors.channel, 3);
  EXPECT_EQ(cursors.cursors.t2, 2e-4);
  EXPECT_EQ(cursors.cursors.v2, -0.5);
  const GeneratorRequest gen = LoadGenerator(s);
  EXPECT_EQ(gen.shape, GeneratorRequest::TABLE);
  EXPECT_EQ(gen.frequency_hz, 1234.5);
  EXPECT_EQ(gen.amplitude_v, 0.75);
  EXPECT_EQ(gen.table_path, "/tmp/table.csv");
}

TEST_F(SettingsStoreTest, DamagedValuesFallBackToTheDefaults) {
  struct Case {
    const char* key;
    QVariant value;
  } cases[] = {
      {"channel1/volts_per_div", "lots"},  {"channel2/volts_per_div", -1},
      {"channel3/offset_v", 1e9},          {"time/record_length", 0},
      {"time/seconds_per_div", "nan"},     {"trigger/source", 7},
      {"trigger/edge", -1},                {"trigger/position", 250},
      {"trigger/sweep", "normal"},         {"cursors/channel", 4},
      {"generator/shape", 9},
  };
  {
    QSettings s = Open();
    for (const Case& c : cases) s.setValue(c.key, c.value);
  }
  QSettings s = Open();
  const Knobs d;
  const Knobs k = LoadKnobs(s, d);
  EXPECT_EQ(k.channel[0].volts_per_div, d.channel[0].volts_per_div);
  EXPECT_EQ(k.channel[1].volts_per_div, d.channel[1].volts_per_div);
  EXPECT_EQ(k.channel[2].offset_v, SCREEN_HALF_DIVISIONS * d.channel[2].volts_per_div)
      << "an offset off the screen is held at its edge";
  EXPECT_EQ(k.record_length, d.record_length);
  EXPECT_EQ(k.seconds_per_div, d.seconds_per_div);
  EXPECT_EQ(k.trigger_source, d.trigger_source);
  EXPECT_EQ(k.trigger_edge, d.trigger_edge);
  EXPECT_EQ(k.trigger_position, 100);
  EXPECT_EQ(k.sweep, d.sweep);
  EXPECT_EQ(LoadCursors(s).channel, 0);
  EXPECT_EQ(LoadGenerator(s).shape, GeneratorRequest{}.shape);
}

}  // namespace
}  // namespace kvview
