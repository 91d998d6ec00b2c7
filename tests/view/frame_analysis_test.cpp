// What the layer's analysis adds to a frame: the math channel, the spectrum
// over the shown window (its peak where the signal is), averaging that
// shows complete averages, and the math the command line names.
#include "view/frame_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/view/made_frames.h"
#include "view/measure_shown.h"
#include "view/screen_map.h"

namespace kvview {
namespace {

constexpr uint64_t LENGTH = 100'000;
constexpr double RATE = 1e6;

// Channel 1 a 1 kHz sine of 2 V, channel 2 a 10 kHz sine of 1 V.
std::shared_ptr<Frame> Sines(uint64_t length = LENGTH) {
  return MadeFrame(length, RATE, 0b0011, [](int c, uint64_t i) {
    return 128 + (c == 0 ? 50 : 25) * std::sin(2 * M_PI * (c == 0 ? 1000 : 10000) * i / RATE);
  });
}

// As the acquisition does it: the shown samples as a record, then the analysis.
void Analyse(FrameAnalysis& analysis, Frame& frame, Zoom zoom) {
  const std::shared_ptr<const kv_record> shown = ShownRecord(frame, zoom);
  analysis.Apply(frame, zoom, shown.get());
}

TEST(FrameAnalysis, MathIsTheLayersRecordOnItsOwnScale) {
  struct Case {
    const char* expression;
    double min_v, max_v;  // of the math channel, read back through its scale
  } cases[] = {{"CH1-CH1", 0, 0}, {"ch1 + ch2", -3, 3}, {"-CH2", -1, 1}, {"CH1*CH2", -2, 2}};
  for (const Case& c : cases) {
    AnalysisKnobs knobs;
    ASSERT_TRUE(ParseMath(c.expression, &knobs)) << c.expression;
    FrameAnalysis analysis;
    analysis.Set(knobs);
    auto frame = Sines();
    Analyse(analysis, *frame, {});
    ASSERT_TRUE(frame->math) << c.expression;
    EXPECT_FALSE(frame->spectrum) << "no spectrum unless asked";
    const ChannelScale scale = ChannelScale::Of(frame->math->info, 0);
    const auto [lo, hi] = std::minmax_element(frame->math->codes.begin(), frame->math->codes.end());
    const double tolerance = 2 * scale.volts_per_div / scale.codes_per_div + 0.05 * (c.max_v - c.min_v);
    EXPECT_NEAR(scale.VoltsOfDivisions(scale.DivisionsOfCode(*lo)), c.min_v, tolerance) << c.expression;
    EXPECT_NEAR(scale.VoltsOfDivisions(scale.DivisionsOfCode(*hi)), c.max_v, tolerance) << c.expression;
    EXPECT_EQ(frame->math->label, MathLabel(knobs));
    EXPECT_EQ(frame->math->codes.size(), LENGTH);
  }
  // Zoomed, only the shown samples, on the same time axis.
  AnalysisKnobs knobs;
  ASSERT_TRUE(ParseMath("CH1+CH2", &knobs));
  FrameAnalysis analysis;
  analysis.Set(knobs);
  auto frame = Sines();
  Analyse(analysis, *frame, {0.5, 0.6});
  ASSERT_TRUE(frame->math);
  EXPECT_EQ(frame->math->codes.size(), LENGTH / 10);
  EXPECT_DOUBLE_EQ(frame->math->info.trigger_index, 0) << "the trigger is the first shown sample";
}

TEST(FrameAnalysis, SpectrumPeaksAtTheSignalOverTheShownSamples) {
  struct Case {
    int source;
    Zoom zoom;
    double peak_hz;
    uint64_t samples;
  } cases[] = {{0, {}, 1000, SPECTRUM_POINTS},
               {1, {0.25, 0.5}, 10000, LENGTH / 4},
               {MATH_SOURCE, {}, 10000, SPECTRUM_POINTS}};  // -CH2
  for (const Case& c : cases) {
    AnalysisKnobs knobs;
    knobs.spectrum_on = true;
    knobs.spectrum_source = c.source;
    knobs.math_op = KV_MATH_NEGATE;
    knobs.math_a = 1;
    FrameAnalysis analysis;
    analysis.Set(knobs);
    auto frame = Sines();
    Analyse(analysis, *frame, c.zoom);
    ASSERT_TRUE(frame->spectrum) << "source " << c.source;
    const SpectrumTrace& s = *frame->spectrum;
    EXPECT_EQ(s.samples, c.samples) << "the shown samples, at most SPECTRUM_POINTS";
    ASSERT_TRUE(s.has_peak);
    EXPECT_NEAR(s.peak.frequency_hz, c.peak_hz, s.bin_hz) << "source " << c.source;
    EXPECT_EQ(s.levels.size(), static_cast<size_t>(std::llround(RATE / 2 / s.bin_hz)) + 1);
    EXPECT_FALSE(frame->math) << "the math feeds the spectrum without being shown";
  }
}

TEST(FrameAnalysis, AveragesAreShownOnceCompleteAndStartAgainOnAChange) {
  AnalysisKnobs knobs;
  knobs.spectrum_on = true;
  knobs.averages = 3;
  FrameAnalysis analysis;
  analysis.Set(knobs);
  std::vector<uint32_t> shown;
  for (int i = 0; i < 5; ++i) {
    auto frame = Sines(20'000);
    Analyse(analysis, *frame, {});
    ASSERT_TRUE(frame->spectrum);
    shown.push_back(frame->spectrum->averages);
  }
  EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 3, 3, 3}));
  knobs.window = KV_WINDOW_FLATTOP;
  analysis.Set(knobs);
  auto frame = Sines(20'000);
  Analyse(analysis, *frame, {});
  EXPECT_EQ(frame->spectrum->averages, 1u) << "a new window starts again";
  EXPECT_EQ(frame->spectrum->window, KV_WINDOW_FLATTOP);
  auto longer = Sines(30'000);
  Analyse(analysis, *longer, {});
  EXPECT_EQ(longer->spectrum->averages, 1u) << "another length starts again";
}

TEST(FrameAnalysis, MathExpressions) {
  struct Case {
    const char* text;
    bool ok;
    int op, a, b;
  } cases[] = {{"CH1-CH2", true, KV_MATH_SUBTRACT, 0, 1}, {"ch3+ch4", true, KV_MATH_ADD, 2, 3},
               {"CH2*CH1", true, KV_MATH_MULTIPLY, 1, 0}, {" -CH4 ", true, KV_MATH_NEGATE, 3, -1},
               {"CH1/CH2", false, 0, 0, 0},             {"CH5-CH1", false, 0, 0, 0},
               {"CH1-", false, 0, 0, 0},                {"CH1", false, 0, 0, 0},
               {"", false, 0, 0, 0}};
  for (const Case& c : cases) {
    AnalysisKnobs knobs;
    EXPECT_EQ(ParseMath(c.text, &knobs), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(knobs, AnalysisKnobs{}) << "refused text changes nothing: " << c.text;
      continue;
    }
    EXPECT_TRUE(knobs.math_on);
    EXPECT_EQ(knobs.math_op, c.op) << c.text;
    EXPECT_EQ(knobs.math_a, c.a) << c.text;
    if (c.b >= 0) {
      EXPECT_EQ(knobs.math_b, c.b) << c.text;
    }
  }
}

TEST(FrameAnalysis, StatisticsCountEachRecordUntilReset) {
  AnalysisKnobs knobs;
  knobs.statistics_on = true;
  FrameAnalysis analysis;
  analysis.Set(knobs);
  for (uint64_t n = 1; n <= 3; ++n) {
    auto frame = Sines();
    Analyse(analysis, *frame, {});
    ASSERT_TRUE(frame->statistics);
    ASSERT_TRUE(frame->statistics->ok[0]);
    EXPECT_FALSE(frame->statistics->ok[2]) << "a channel that is off";
    const kv_measurement_stats& s = frame->statistics->values[0];
    EXPECT_EQ(s.records, n);
    EXPECT_EQ(s.frequency_hz.count, n);
    EXPECT_NEAR(s.frequency_hz.mean, 1000, 10);
    EXPECT_NEAR(s.vpp.max, 4, 0.2);
  }
  ++knobs.statistics_epoch;
  analysis.Set(knobs);
  auto frame = Sines();
  Analyse(analysis, *frame, {});
  EXPECT_EQ(frame->statistics->values[0].records, 1u) << "reset";
  Analyse(analysis, *frame, {0.5, 0.6});
  EXPECT_EQ(frame->statistics->values[0].records, 1u) << "another window is another set of figures";
}

}  // namespace
}  // namespace kvview
