// The capture files: CSV layout and the rendered plot.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/plot.h"

namespace {

using namespace kvscope;

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + name;
}

TEST(Plot, TracesLandAtTheirLevelsOverTheGrid) {
  // Channel 1 at full scale, channel 4 at zero, 4000 samples over 200 columns.
  std::vector<Trace> traces = {{"CH1", std::vector<uint16_t>(4000, 255), 0},
                               {"CH4", std::vector<uint16_t>(4000, 0), 3}};
  Image image = RenderPlot(traces, 232, 132);
  // Plot area spans x 16..215 (centre 115), y 16..115; full scale is the top edge.
  EXPECT_TRUE(image.At(150, 16) == TraceColour(0));
  EXPECT_TRUE(image.At(150, 115) == TraceColour(3)) << "a trace keeps its channel's colour";
  EXPECT_TRUE(image.At(150, 60) == BackgroundColour());
  EXPECT_TRUE(image.At(115, 60) == GridColour()) << "centre line of the grid";
  EXPECT_TRUE(image.At(2, 2) == BackgroundColour());
}

TEST(Plot, ALongRecordKeepsAOneSampleGlitch) {
  std::vector<uint16_t> samples(100000, 0);
  samples[50000] = 255;
  Image image = RenderPlot({{"CH3", samples}}, 232, 132);
  bool seen = false;
  for (int x = 16; x <= 215; ++x) seen = seen || image.At(x, 16) == TraceColour(0);
  EXPECT_TRUE(seen);
}

// The columns of the time-label band that hold text, in a 1000 x 600 plot
// whose plot area spans x 96..975 and ends at y 535.
std::vector<int> TimeLabelColumns(const PlotAxes& axes) {
  Image image = RenderPlot({{"CH1", {128, 128}}}, axes);
  constexpr Rgb TEXT = {200, 200, 200};
  std::vector<int> columns;
  for (int x = 0; x < image.width; ++x) {
    for (int y = 541; y < 556; ++y) {
      if (image.At(x, y) == TEXT) {
        columns.push_back(x);
        break;
      }
    }
  }
  return columns;
}

TEST(Plot, TimeLabelsShowTheTriggerTimeAndStayInsideTheImage) {
  struct Case {
    const char* name;
    double first_divisions;  // time at the left edge, in divisions
    int zero_x;              // where t = 0 lies
  } cases[] = {
      {"trigger in the middle", -5, 536},
      {"trigger one division in", -1, 184},
      {"trigger between lines", -3.5, 404},
  };
  for (const Case& c : cases) {
    PlotAxes axes;
    axes.seconds_per_division = 512e-6;
    axes.first_time = c.first_divisions * axes.seconds_per_division;
    axes.volts_per_division = 0.5;
    std::vector<int> columns = TimeLabelColumns(axes);
    ASSERT_FALSE(columns.empty()) << c.name;
    EXPECT_TRUE(std::any_of(columns.begin(), columns.end(),
                            [&](int x) { return std::abs(x - c.zero_x) <= 12; }))
        << c.name << ": no label at t = 0";
    EXPECT_GE(columns.front(), 4) << c.name;
    EXPECT_LE(columns.back(), 995) << c.name << ": the rightmost label touches the edge";
    EXPECT_GE(columns.back(), 900) << c.name << ": the right edge has its label";
    EXPECT_LE(columns.front(), 100) << c.name << ": the left edge has its label";
  }
}

TEST(Plot, WritesAPngOfTheImageSize) {
  std::string path = TempPath("plot.png");
  std::string why;
  Image image = RenderPlot({{"CH1", {0, 128, 255}}}, 120, 80);
  ASSERT_TRUE(WritePng(image, path, &why)) << why;
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
  EXPECT_EQ(read.width, 120u);
  EXPECT_EQ(read.height, 80u);
  png_image_free(&read);
  std::remove(path.c_str());
}

}  // namespace
