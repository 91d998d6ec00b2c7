// Renders captured channels as a PNG: a dark screen with a 10 x 8 division
// grid, one coloured trace per channel over the raw 0..255 sample range, and
// a legend naming each trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvscope {

struct Trace {
  std::string label;               // legend text, e.g. "CH1 1KHZ"
  std::vector<uint16_t> samples;   // raw values, 0..255
  size_t colour = 0;               // index into the trace colours, e.g. the channel number
};

struct Rgb {
  uint8_t r, g, b;
};

// An RGB image, row-major.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3

  Rgb At(int x, int y) const;
};

constexpr int PLOT_WIDTH = 1000;
constexpr int PLOT_HEIGHT = 600;

// Colour of trace i (cycles through four).
Rgb TraceColour(size_t i);
Rgb GridColour();
Rgb BackgroundColour();

// Draws the traces into an image of the given size.
Image RenderPlot(const std::vector<Trace>& traces, int width = PLOT_WIDTH,
                 int height = PLOT_HEIGHT);

// Scale and labels of a plot in physical units.
struct PlotAxes {
  double seconds_per_division = 0;
  double first_time = 0;           // seconds at the left edge
  double volts_per_division = 0;
  double position_code = 128;      // the code of 0 V
  double codes_per_division = 25;
  double trigger_fraction = -1;    // trigger point as a share of the width; <0: none
  int trigger_level = -1;          // trigger level code; <0: none
  std::string caption;             // settings, under the time labels
};

// The traces over a grid of the profile's divisions with the time of each
// vertical line, the volts of each horizontal line, the trigger point (a
// marker on the top edge) and level (a marker on the right edge) and a caption.
Image RenderPlot(const std::vector<Trace>& traces, const PlotAxes& axes, int width = PLOT_WIDTH,
                 int height = PLOT_HEIGHT);

// Writes an image as an 8-bit RGB PNG; false with the reason in *why.
bool WritePng(const Image& image, const std::string& path, std::string* why);

}  // namespace kvscope
