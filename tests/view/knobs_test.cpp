// From knobs to the layer's settings: steps, drags on the screen, and what
// the instrument chose coming back.
#include "view/knobs.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvview {
namespace {

const std::vector<double> STEPS = {0.01, 0.02, 0.05, 0.1, 0.5, 1, 2, 5};

TEST(Steps, NearestByRatioAndHeldAtTheEnds) {
  struct Case {
    double value;
    int delta;
    double expected;
  } cases[] = {
      {0.25, 0, 0.5},   // 2x from 0.5 beats 2.5x from 0.1 (by distance it would be 0.1)
      {0.5, 1, 1},      {0.5, -1, 0.1},  {0.012, -1, 0.01}, {5, 1, 5},
      {100, 0, 5},      {1e-6, 0, 0.01}, {1, 3, 5},         {0.02, -5, 0.01},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(StepFrom(STEPS, c.value, c.delta), c.expected)
        << c.value << " stepped " << c.delta;
  }
  EXPECT_EQ(StepFrom({}, 0.3, 1), 0.3) << "no steps known yet: the value stays";
}

TEST(Settings, KnobsBecomeSettingsAndChosenValuesComeBack) {
  Knobs k;
  k.channel[1] = {false, 0.5, -0.25, 10};
  k.channel[3].volts_per_div = 2;
  k.sample_rate_hz = 1e6;
  k.record_length = 4096;
  k.trigger_source = 3;
  k.trigger_edge = KV_EDGE_FALLING;
  k.trigger_level_v = 1.5;
  k.trigger_position = 10;
  k.sweep = KV_SWEEP_NORMAL;
  k.peak_detect = true;
  k.averages = 16;
  k.roll = true;
  const kv_settings s = ToSettings(k);
  EXPECT_EQ(s.size, sizeof(kv_settings));
  EXPECT_EQ(s.channel[0].enabled, 1);
  EXPECT_EQ(s.channel[1].enabled, 0);
  EXPECT_EQ(s.channel[1].volts_per_div, 0.5);
  EXPECT_EQ(s.channel[1].offset_v, -0.25);
  EXPECT_EQ(s.channel[3].volts_per_div, 2);
  EXPECT_EQ(s.sample_rate_hz, 1e6);
  EXPECT_EQ(s.record_length, 4096u);
  EXPECT_EQ(s.trigger_source, 3);
  EXPECT_EQ(s.trigger_edge, KV_EDGE_FALLING);
  EXPECT_EQ(s.trigger_level_v, 1.5);
  EXPECT_EQ(s.trigger_position, 10);
  EXPECT_EQ(s.sweep, KV_SWEEP_NORMAL);
  EXPECT_EQ(s.trigger_timeout_s, AUTO_TIMEOUT_S);
  EXPECT_EQ(s.peak_detect, 1);
  EXPECT_EQ(s.averages, 16u);
  EXPECT_EQ(s.probe[1], 10) << "the probe factor of each channel";
  EXPECT_EQ(s.probe[0], 1);

  kv_settings chosen = s;
  chosen.channel[3].volts_per_div = 2.5;  // the instrument's nearest step
  chosen.seconds_per_div = 4.096e-4;
  chosen.trigger_level_v = 1.52;
  chosen.probe[2] = 100;
  chosen.averages = 8;
  const Knobs back = WithChosen(k, chosen);
  EXPECT_EQ(back.channel[3].volts_per_div, 2.5);
  EXPECT_FALSE(back.channel[1].on);
  EXPECT_EQ(back.seconds_per_div, 4.096e-4);
  EXPECT_EQ(back.trigger_level_v, 1.52);
  EXPECT_TRUE(back.peak_detect);
  EXPECT_EQ(back.channel[2].probe, 100);
  EXPECT_EQ(back.channel[1].probe, 10);
  EXPECT_EQ(back.averages, 8u);
  EXPECT_TRUE(back.roll) << "roll is the window's own choice";
}

TEST(Drags, LevelAndPositionStayOnTheScreen) {
  struct Level {
    double divisions, volts_per_div, offset_v, expected;
  } levels[] = {
      {2, 0.5, 0, 1.0},     {2, 0.5, 0.5, 0.5},   {-1, 2, -1, -1},
      {6, 0.5, 0, 2.0},     {-9, 1, 0.5, -4.5},
  };
  for (const Level& l : levels) {
    EXPECT_DOUBLE_EQ(LevelAtDivisions(l.divisions, l.volts_per_div, l.offset_v), l.expected)
        << l.divisions << " div at " << l.volts_per_div << " V/div, offset " << l.offset_v;
  }
  const std::pair<double, double> positions[] = {{-0.1, 0}, {0, 0}, {0.25, 25}, {1.2, 100}};
  for (auto [fraction, percent] : positions) {
    EXPECT_DOUBLE_EQ(PositionAtFraction(fraction), percent) << fraction;
  }
  const std::pair<double, double> offsets[] = {{1, 1}, {5, 2}, {-3, -2}};
  for (auto [offset, held] : offsets) EXPECT_DOUBLE_EQ(ClampOffset(offset, 0.5), held);
}

TEST(Roll, OnlyAtTheSlowTimeBases) {
  EXPECT_FALSE(RollAllowed(10e-6));
  EXPECT_FALSE(RollAllowed(ROLL_MIN_SECONDS_PER_DIV / 2));
  EXPECT_TRUE(RollAllowed(ROLL_MIN_SECONDS_PER_DIV));
  EXPECT_TRUE(RollAllowed(5));
}

}  // namespace
}  // namespace kvview
