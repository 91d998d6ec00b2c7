// The data on the screen, written straight into the image's pixels: traces
// as min/max columns or joined samples, XY dots and the overview strip.
// Each records what it covered in the painter's damage.
#pragma once

#include <QImage>
#include <array>
#include <vector>

#include "view/screen_painter.h"

namespace kvview {

// Zoomed in to at least this many pixels per sample, samples are joined by
// lines; from SAMPLE_DOT_PIXELS on each sample also gets a dot.
constexpr double SAMPLE_LINE_PIXELS = 3;
constexpr double SAMPLE_DOT_PIXELS = 8;

// A trace to draw: its codes on their scale and time axis, in its colour.
struct TraceSource {
  const std::vector<uint16_t>* codes;
  ChannelScale scale;
  double trigger_index, sample_rate_hz;
  bool strip;
  QColor colour;

  static TraceSource Channel(const Frame& frame, int channel);
  static TraceSource Math(const MathTrace& math);
};

// `source` on the trace area `area` through `map`; true when drawn as
// min/max columns (then `spans` holds them).
bool PaintTrace(QImage& image, const QRect& area, const ScreenMap& map, const TraceSource& source,
                std::vector<ColumnSpan>& spans, ScreenPainter::Damage& damage);

// `content.xy`'s channels against each other over the zoomed samples.
void PaintXy(QImage& image, const QRect& area, const ScreenContent& content,
             ScreenPainter::Damage& damage);

// Min/max columns of each channel across a strip; null: none to reuse.
using ChannelSpans = std::array<const std::vector<ColumnSpan>*, KV_CHANNELS>;

// The whole record in the strip `strip`, the zoomed window framed. `whole`
// holds each channel's columns of the whole record at the strip's width
// when the trace area already made them; else the frame's overview is
// used, and without one the record is reduced here.
void PaintOverview(QImage& image, const QRect& strip, const ScreenContent& content,
                   const ChannelSpans& whole);

}  // namespace kvview
