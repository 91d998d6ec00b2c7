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

// Writes an image as an 8-bit RGB PNG; false with the reason in *why.
bool WritePng(const Image& image, const std::string& path, std::string* why);

}  // namespace kvscope
