// Settings kept between runs: what is stored comes back, and a damaged or
// foreign settings file falls back to the defaults field by field; setup
// files come back whole and other files are refused.
#include "view/settings_store.h"

#include <gtest/gtest.h>

#include <QFile>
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
  k.channel[2] = {false, 0.05, -0.1, 100};
  k.averages = 64;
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
  EXPECT_EQ(back.channel[2].probe, 100);
  EXPECT_EQ(back.averages, 64u);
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
      {"generator/shape", 9},              {"channel4/probe", 0},
      {"acquire/averages", 5000},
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
  EXPECT_EQ(k.channel[3].probe, d.channel[3].probe);
  EXPECT_EQ(k.averages, d.averages);
  EXPECT_EQ(LoadCursors(s).channel, 0);
  EXPECT_EQ(LoadGenerator(s).shape, GeneratorRequest{}.shape);
}

TEST_F(SettingsStoreTest, ASetupFileRestoresEverything) {
  ScopeSetup setup;
  setup.knobs.channel[1] = {false, 0.2, 0.3, 10};
  setup.knobs.averages = 4;
  setup.knobs.seconds_per_div = 1e-3;
  setup.knobs.record_length = 102400;
  setup.knobs.trigger_source = 3;
  setup.knobs.trigger_level_v = 0.75;
  setup.knobs.sweep = KV_SWEEP_NORMAL;
  setup.cursors = {true, 2, {-1e-4, 3e-4, 1, -1}};
  setup.view.zoom = {0.45, 0.55};
  setup.view.xy = {true, 2, 0};
  setup.view.analysis = {true, KV_MATH_MULTIPLY, 2, 3, true, MATH_SOURCE, KV_WINDOW_FLATTOP, KV_LEVEL_VRMS, 16, true, 0};
  setup.view.spectrum_cursors = {true, 1000, 2500};
  const QString path = dir_.filePath("bench.ini");
  QString why;
  ASSERT_TRUE(SaveSetupFile(path, setup, &why)) << why.toStdString();
  ScopeSetup back;
  ASSERT_TRUE(LoadSetupFile(path, {}, &back, &why)) << why.toStdString();
  EXPECT_TRUE(back == setup);
  // Saving again replaces the file whole: nothing of the first setup stays.
  ASSERT_TRUE(SaveSetupFile(path, {}, &why));
  ASSERT_TRUE(LoadSetupFile(path, setup, &back, &why));
  EXPECT_TRUE(back == ScopeSetup{});
}

TEST_F(SettingsStoreTest, WhatIsNoSetupIsRefusedWithItsReason) {
  {
    QSettings other = Open();
    StoreKnobs(other, {});  // the kept settings, not a setup
  }
  QFile text(dir_.filePath("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("just text\n");
  text.close();
  struct Case {
    QString path;
    const char* reason;
  } cases[] = {{dir_.filePath("missing.ini"), "no such readable file"},
               {dir_.path(), "no such readable file"},
               {dir_.filePath("kvview.ini"), "is not a kvview setup"},
               {text.fileName(), "is not a kvview setup"}};
  for (const Case& c : cases) {
    ScopeSetup out;
    out.knobs.record_length = 77;
    QString why;
    EXPECT_FALSE(LoadSetupFile(c.path, {}, &out, &why)) << c.path.toStdString();
    EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
    EXPECT_EQ(out.knobs.record_length, 77u) << "a refused file changes nothing";
  }
  QString why;
  EXPECT_FALSE(SaveSetupFile(text.fileName() + "/setup.ini", {}, &why));
  EXPECT_FALSE(why.isEmpty());
}

}  // namespace
}  // namespace kvview
