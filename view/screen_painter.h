// Draws the oscilloscope screen into an image: graticule with time labels,
// the traces from min/max per pixel column (single samples joined when
// zoomed in far enough), XY, the overview strip of the whole record with
// the zoomed window marked, trigger and ground markers, labelled cursors and
// the scale of each channel and of the time base.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <array>
#include <string>
#include <vector>

#include "view/frame.h"
#include "view/knobs.h"
#include "view/readouts.h"
#include "view/screen_map.h"
#include "view/zoom.h"

namespace kvview {

// Heights of the bands under the trace area, top to bottom: time labels,
// the overview strip, the scale texts.
constexpr int TIME_BAND = 16;
constexpr int OVERVIEW_BAND = 34;
constexpr int LABEL_BAND = 26;

// The colour of channel `channel` (0..3), as kvscope's plots draw it.
QColor ChannelColour(int channel);
QColor TriggerColour();
QColor MathColour();
// A reference trace of channel `channel`: its colour, dimmed.
QColor ReferenceColour(int channel);
QColor BackgroundColour();

// XY mode: channel `x` across against channel `y` up, in their divisions.
struct XyView {
  bool on = false;
  int x = 0;
  int y = 1;
  bool operator==(const XyView&) const = default;
};

struct ScreenContent {
  const Frame* frame = nullptr;  // null: graticule and markers only
  Knobs knobs;                   // scales written on screen, trigger markers
  bool cursors_on = false;
  Cursors cursors;               // voltage cursors in volts of cursor_channel
  int cursor_channel = 0;
  Zoom zoom;                     // the part of a triggered record shown
  XyView xy;
  const Frame* reference = nullptr;  // a saved record drawn beside the live one
  std::string reference_name;
};

struct ScreenLayout {
  QRect trace, time, overview, labels;
};
// Where the parts of a screen of `size` sit.
ScreenLayout LayoutOf(QSize size);
// The trace area of an image of `size`: everything above the bands.
QRect TraceArea(QSize size);

// The time and volts map of the trace area `area` for `content`: the
// frame's time base and trigger (the knobs' without a frame), zoomed.
ScreenMap ShownMap(const QRect& area, const ScreenContent& content);

// A record fraction (0..1) of the overview strip's column `x` (widget
// coordinates) on a screen of `size`.
double OverviewFraction(QSize size, int x);

// Paints screens into one image kept between paints: the graticule is drawn
// once per size and only what the last paint drew is put back from it, so a
// frame costs what it shows rather than a copy of the whole screen.
class ScreenPainter {
 public:
  // Makes `image` (RGB32, its size kept) the screen of `content`.
  void Paint(QImage& image, const ScreenContent& content);

  // What a paint drew over the graticule: rectangles, and the vertical
  // runs of pixels a trace covered (one per column and trace).
  struct Damage {
    struct Run {
      int x, top, bottom;
    };
    std::vector<QRect> rects;
    std::vector<Run> runs;
    void Reset();
    void Add(const QRect& rect) { rects.push_back(rect); }
    void AddColumn(int x, int top, int bottom) { runs.push_back({x, top, bottom}); }
  };

 private:
  void Restore(QImage& image);

  QImage background_;
  Damage damage_;
  std::array<std::vector<ColumnSpan>, KV_CHANNELS> spans_;  // per channel, reused
  std::vector<ColumnSpan> math_spans_;
  const uchar* painted_ = nullptr;  // the pixels the damage was drawn into
};

}  // namespace kvview
