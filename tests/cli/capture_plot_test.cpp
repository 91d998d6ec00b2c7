// The capture plot: each channel on its own scale and offset, and a channel
// that went over range named in the legend.
#include <gtest/gtest.h>

#include "cli/capture_plot.h"

namespace {

using namespace kvscope;

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Channels 1 and 3 at 4000 samples a second, 25 codes a division, 0 V at code 128.
kv_record_info Info() {
  kv_record_info info{};
  info.size = sizeof info;
  info.channel_mask = 0b0101;
  info.sample_rate_hz = 4000;
  info.volts_per_div[0] = 0.5;
  info.volts_per_div[2] = 2;
  info.offset_v[2] = -2;  // the centre line shows +2 V
  info.codes_per_div = 25;
  info.midscale_code = 128;
  info.trigger_index = 100;
  return info;
}

TEST(CapturePlot, EachChannelOnItsOwnScaleAndOffset) {
  kv_record_info info = Info();
  struct Case {
    int channel;
    double volts;
    double level;
  } cases[] = {
      {0, 0, 128}, {0, 1, 178}, {0, -0.5, 103},  // two divisions a volt
      {2, 2, 128}, {2, 4, 153}, {2, 0, 103},     // one division is 2 V, centred on 2 V
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ScreenLevel(info, c.channel, c.volts), c.level) << c.channel << " " << c.volts;
  }
}

TEST(CapturePlot, LegendNamesScaleAndOverRange) {
  kv_record_info info = Info();
  EXPECT_EQ(LegendLabels(info), (std::vector<std::string>{"CH1 500 mV/div", "CH3 2 V/div"}));
  info.over_range_mask = 0b0100;
  EXPECT_EQ(LegendLabels(info),
            (std::vector<std::string>{"CH1 500 mV/div", "CH3 2 V/div OVER RANGE"}));
}

TEST(CapturePlot, TracesLandAtTheirVoltsAndClipAtTheScreenEdge) {
  PlotSamples s;
  s.info = Info();
  s.volts[0].assign(400, 1.0f);    // two divisions up
  s.volts[2].assign(400, 100.0f);  // far above the screen: drawn on its top edge
  Image image = RenderCapture(s, "USB 0");
  int first_row_of[2] = {-1, -1};
  // Right of the legend, which is drawn in the traces' colours along the top.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 650; x < 900; ++x) {
      if (image.At(x, y) == TraceColour(0) && first_row_of[0] < 0) first_row_of[0] = y;
      if (image.At(x, y) == TraceColour(2) && first_row_of[1] < 0) first_row_of[1] = y;
    }
  }
  ASSERT_GE(first_row_of[0], 0);
  ASSERT_GE(first_row_of[1], 0);
  EXPECT_LT(first_row_of[1], first_row_of[0]) << "the clipped trace runs along the top";
  // Two divisions above the centre of an area whose height is 255 codes.
  double area_top = first_row_of[1], area_height = image.height - 64 - 1 - area_top;
  EXPECT_NEAR(first_row_of[0], area_top + area_height * (255 - 178) / 255.0, 3);
}

}  // namespace
