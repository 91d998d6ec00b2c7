#include "cli/plot.h"

#if !defined(_WIN32)
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/font5x7.h"
#include "cli/host.h"
#include "cli/units.h"

namespace kvscope {
namespace {

constexpr int MARGIN = 16;
constexpr int GRID_COLUMNS = 10;
constexpr int GRID_ROWS = 8;
constexpr int FULL_SCALE = 255;
constexpr int GLYPH_SCALE = 2;  // legend glyphs are drawn at twice their size

constexpr Rgb TRACE_COLOURS[] = {{255, 221, 0}, {0, 230, 255}, {255, 64, 200}, {64, 255, 64}};

void Put(Image& image, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void FillRect(Image& image, int x0, int y0, int x1, int y1, Rgb c) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) Put(image, x, y, c);
  }
}

void DrawText(Image& image, int x, int y, const std::string& text, Rgb c) {
  for (char ch : text) {
    if (const Glyph* g = FindGlyph(ch)) {
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (g->rows[row] & (0x10 >> col)) {
            FillRect(image, x + col * GLYPH_SCALE, y + row * GLYPH_SCALE,
                     x + col * GLYPH_SCALE + GLYPH_SCALE - 1,
                     y + row * GLYPH_SCALE + GLYPH_SCALE - 1, c);
          }
        }
      }
    }
    x += 6 * GLYPH_SCALE;
  }
}

struct Area {
  int left, top, right, bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  int YOf(int value) const { return bottom - value * Height() / FULL_SCALE; }
};

void DrawGrid(Image& image, const Area& a) {
  for (int i = 0; i <= GRID_COLUMNS; ++i) {
    int x = a.left + i * a.Width() / GRID_COLUMNS;
    for (int y = a.top; y <= a.bottom; ++y) {
      if (i == 0 || i == GRID_COLUMNS || i == GRID_COLUMNS / 2 || y % 4 == 0) {
        Put(image, x, y, GridColour());
      }
    }
  }
  for (int j = 0; j <= GRID_ROWS; ++j) {
    int y = a.top + j * a.Height() / GRID_ROWS;
    for (int x = a.left; x <= a.right; ++x) {
      if (j == 0 || j == GRID_ROWS || j == GRID_ROWS / 2 || x % 4 == 0) {
        Put(image, x, y, GridColour());
      }
    }
  }
}

// Each pixel column spans the samples that fall into it, joined to the
// column before, so a long record keeps its peaks and a short one stays connected.
void DrawTrace(Image& image, const Area& a, const std::vector<uint16_t>& samples, Rgb c) {
  size_t n = samples.size();
  if (n == 0) return;
  int columns = a.Width() + 1;
  int previous = -1;
  for (int col = 0; col < columns; ++col) {
    size_t first = static_cast<size_t>(col) * n / columns;
    size_t last = std::max(first + 1, static_cast<size_t>(col + 1) * n / columns);
    int lo = FULL_SCALE, hi = 0;
    for (size_t i = first; i < last && i < n; ++i) {
      int v = std::min<int>(samples[i], FULL_SCALE);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (previous >= 0) {
      lo = std::min(lo, previous);
      hi = std::max(hi, previous);
    }
    for (int y = a.YOf(hi); y <= a.YOf(lo); ++y) Put(image, a.left + col, y, c);
    previous = std::min<int>(samples[std::min(last, n) - 1], FULL_SCALE);
  }
}

constexpr int AXIS_LEFT = 96;
constexpr int AXIS_BOTTOM = 64;
constexpr int GLYPH_WIDTH = 6 * GLYPH_SCALE;
constexpr Rgb TEXT_COLOUR = {200, 200, 200};
constexpr Rgb TRIGGER_COLOUR = {255, 140, 0};

// Room kept free between text and the image's edges, and between two labels.
constexpr int TEXT_EDGE = 6;
constexpr int LABEL_GAP = 2 * GLYPH_WIDTH;

// A time label: its text and where it starts, centred under its x where the
// image allows.
struct TimeLabel {
  std::string text;
  int left = 0;
  int right = 0;  // one past the last drawn column
};

TimeLabel PlaceLabel(const Image& image, int x, const std::string& text) {
  // The last glyph's spacing column is not drawn.
  int width = static_cast<int>(text.size()) * GLYPH_WIDTH - GLYPH_SCALE;
  int left = std::clamp(x - width / 2, TEXT_EDGE, image.width - TEXT_EDGE - width);
  return {text, left, left + width};
}

// The time under the vertical lines: t = 0 first (on its line, or at the
// trigger point between lines), then both edges, then the lines two, four,
// ... divisions from t = 0, then the rest, each one only where it keeps
// clear of the labels already placed.
std::vector<TimeLabel> TimeLabels(const Image& image, const Area& a, const PlotAxes& axes) {
  auto x_of = [&](int i) { return a.left + i * a.Width() / GRID_COLUMNS; };
  auto text_of = [&](int i) {
    return Engineering(axes.first_time + i * axes.seconds_per_division, "s");
  };
  double zero = axes.seconds_per_division > 0 ? -axes.first_time / axes.seconds_per_division : -1;
  bool zero_shown = zero >= 0 && zero <= GRID_COLUMNS;
  std::vector<TimeLabel> placed;
  if (zero_shown) {
    int x = a.left + static_cast<int>(std::lround(zero * a.Width() / GRID_COLUMNS));
    placed.push_back(PlaceLabel(image, x, Engineering(0, "s")));
  }
  // Lines by preference: the edges, then those an even number of divisions
  // from t = 0 (from the left edge when t = 0 is not shown), nearest first,
  // then the others.
  int origin = zero_shown ? static_cast<int>(std::lround(zero)) : 0;
  std::vector<int> order = {0, GRID_COLUMNS};
  for (int parity : {0, 1}) {
    for (int distance = parity; distance <= GRID_COLUMNS; distance += 2) {
      for (int i : {origin - distance, origin + distance}) {
        if (i >= 0 && i <= GRID_COLUMNS) order.push_back(i);
      }
    }
  }
  for (int i : order) {
    TimeLabel label = PlaceLabel(image, x_of(i), text_of(i));
    bool clear = std::all_of(placed.begin(), placed.end(), [&](const TimeLabel& other) {
      return label.right + LABEL_GAP <= other.left || other.right + LABEL_GAP <= label.left;
    });
    if (clear) placed.push_back(label);
  }
  return placed;
}

void DrawAxes(Image& image, const Area& a, const PlotAxes& axes) {
  for (int i = 0; i <= GRID_COLUMNS; ++i) {
    int x = a.left + i * a.Width() / GRID_COLUMNS;
    for (int y = a.top; y <= a.bottom; y += (i == 0 || i == GRID_COLUMNS) ? 1 : 4) {
      Put(image, x, y, GridColour());
    }
  }
  for (const TimeLabel& label : TimeLabels(image, a, axes)) {
    DrawText(image, label.left, a.bottom + 6, label.text, TEXT_COLOUR);
  }
  double per_division = axes.codes_per_division;
  int low = static_cast<int>(std::ceil(-axes.position_code / per_division));
  int high = static_cast<int>(std::floor((FULL_SCALE - axes.position_code) / per_division));
  for (int k = low; k <= high; ++k) {
    int y = a.YOf(static_cast<int>(std::lround(axes.position_code + k * per_division)));
    for (int x = a.left; x <= a.right; x += k == 0 ? 1 : 4) Put(image, x, y, GridColour());
    DrawText(image, 4, y - 7, Engineering(k * axes.volts_per_division, "V"), TEXT_COLOUR);
  }
  for (int x = a.left; x <= a.right; ++x) {
    Put(image, x, a.top, GridColour());
    Put(image, x, a.bottom, GridColour());
  }
  if (axes.trigger_fraction >= 0) {
    int x = a.left + static_cast<int>(axes.trigger_fraction * a.Width());
    for (int d = 0; d < 8; ++d) FillRect(image, x - 8 + d, a.top - 8 + d, x + 8 - d, a.top - 8 + d, TRIGGER_COLOUR);
  }
  if (axes.trigger_level >= 0) {
    int y = a.YOf(std::min(axes.trigger_level, FULL_SCALE));
    for (int d = 0; d < 8; ++d) FillRect(image, a.right + 1 + d, y - 8 + d, a.right + 1 + d, y + 8 - d, TRIGGER_COLOUR);
  }
  DrawText(image, 4, image.height - 20, axes.caption, TEXT_COLOUR);
}

void DrawLegend(Image& image, const Area& area, const std::vector<Trace>& traces) {
  int legend_x = area.left + 8;
  for (const Trace& trace : traces) {
    int y = area.top + 8;
    Rgb colour = TraceColour(trace.colour);
    FillRect(image, legend_x, y + 2, legend_x + 15, y + 11, colour);
    DrawText(image, legend_x + 22, y, trace.label, colour);
    legend_x += 22 + static_cast<int>(trace.label.size()) * GLYPH_WIDTH + 24;
  }
}

}  // namespace

Rgb Image::At(int x, int y) const {
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

Rgb TraceColour(size_t i) { return TRACE_COLOURS[i % std::size(TRACE_COLOURS)]; }
Rgb GridColour() { return {70, 70, 70}; }
Rgb BackgroundColour() { return {10, 10, 20}; }

Image RenderPlot(const std::vector<Trace>& traces, int width, int height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  FillRect(image, 0, 0, width - 1, height - 1, BackgroundColour());
  Area area{MARGIN, MARGIN, width - 1 - MARGIN, height - 1 - MARGIN};
  DrawGrid(image, area);
  for (size_t i = 0; i < traces.size(); ++i) {
    DrawTrace(image, area, traces[i].samples, TraceColour(traces[i].colour));
  }
  DrawLegend(image, area, traces);
  return image;
}

Image RenderPlot(const std::vector<Trace>& traces, const PlotAxes& axes, int width, int height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  FillRect(image, 0, 0, width - 1, height - 1, BackgroundColour());
  Area area{AXIS_LEFT, MARGIN + 8, width - 1 - MARGIN - 8, height - 1 - AXIS_BOTTOM};
  DrawAxes(image, area, axes);
  for (const Trace& trace : traces) DrawTrace(image, area, trace.samples, TraceColour(trace.colour));
  DrawLegend(image, area, traces);
  return image;
}

#if !defined(_WIN32)
bool WritePng(const Image& image, const std::string& path, std::string* why) {
  std::string reason;
  auto file = OutputFile::Create(path, &reason);
  if (!file) {
    if (why) *why = reason;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why) *why = "cannot encode " + path;
    return false;
  }
  png_init_io(png, file->stream());
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.pixels[static_cast<size_t>(y) * image.width * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (!file->Commit(&reason)) {
    if (why) *why = reason;
    return false;
  }
  return true;
}

#endif

}  // namespace kvscope
