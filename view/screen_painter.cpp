#include "view/screen_painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "view/screen_marks.h"
#include "view/trace_painter.h"

namespace kvview {
namespace {

constexpr QRgb CHANNEL_COLOURS[KV_CHANNELS] = {qRgb(255, 221, 0), qRgb(0, 230, 255),
                                               qRgb(255, 64, 200), qRgb(64, 255, 64)};
const QColor BAND_COLOUR(22, 22, 34);
constexpr int REFERENCE_DIM = 190;  // percent darker

bool Zoomable(const ScreenContent& s) { return !(s.frame && s.frame->strip); }

// Copies the pixels of `rect` from `from` into `to` (same size and format).
void CopyRect(QImage& to, const QImage& from, QRect rect) {
  rect &= to.rect();
  if (rect.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(rect.width()) * sizeof(QRgb);
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    std::memcpy(to.scanLine(y) + rect.left() * sizeof(QRgb),
                from.constScanLine(y) + rect.left() * sizeof(QRgb), bytes);
  }
}

}  // namespace

QColor ChannelColour(int channel) { return QColor(CHANNEL_COLOURS[channel % KV_CHANNELS]); }
QColor TriggerColour() { return QColor(255, 140, 0); }
QColor MathColour() { return QColor(255, 90, 90); }
QColor ReferenceColour(int channel) { return ChannelColour(channel).darker(REFERENCE_DIM); }
QColor BackgroundColour() { return QColor(10, 10, 20); }

ScreenLayout LayoutOf(QSize size) {
  const int w = size.width();
  const int trace_height = std::max(1, size.height() - TIME_BAND - OVERVIEW_BAND - LABEL_BAND);
  const QRect trace(0, 0, w, trace_height);
  const QRect time(0, trace.bottom() + 1, w, TIME_BAND);
  const QRect overview(0, time.bottom() + 1, w, OVERVIEW_BAND);
  return {trace, time, overview, QRect(0, overview.bottom() + 1, w, LABEL_BAND)};
}

QRect TraceArea(QSize size) { return LayoutOf(size).trace; }

ScreenMap ShownMap(const QRect& area, const ScreenContent& s) {
  double per_div = s.knobs.seconds_per_div, trigger = s.knobs.trigger_position / 100;
  if (s.frame) {
    per_div = s.frame->info.seconds_per_div;
    trigger = s.frame->strip ? 1.0
                             : s.frame->info.trigger_index / std::max<double>(1, s.frame->info.length);
  }
  if (Zoomable(s) && !s.zoom.Whole() && s.zoom.Span() > 0) {
    per_div *= s.zoom.Span();
    trigger = (trigger - s.zoom.from) / s.zoom.Span();
  }
  return ScreenMap(area.width(), area.height(), per_div, trigger);
}

double OverviewFraction(QSize size, int x) {
  const QRect strip = LayoutOf(size).overview;
  return std::clamp(static_cast<double>(x - strip.left()) / strip.width(), 0.0, 1.0);
}

void ScreenPainter::Damage::Reset() {
  rects.clear();
  runs.clear();
}

void ScreenPainter::Restore(QImage& image) {
  const bool same = painted_ == image.constBits() && image.size() == background_.size() &&
                    image.format() == background_.format();
  if (!same) {
    // A new image (or a new size): the one whole copy.
    image = background_.copy();
  } else {
    for (const QRect& rect : damage_.rects) CopyRect(image, background_, rect);
    const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    QRgb* to = reinterpret_cast<QRgb*>(image.bits());
    const QRgb* from = reinterpret_cast<const QRgb*>(background_.constBits());
    for (const Damage::Run& run : damage_.runs) {
      for (qsizetype at = run.top * stride + run.x, end = run.bottom * stride + run.x; at <= end; at += stride) {
        to[at] = from[at];
      }
    }
  }
  const ScreenLayout layout = LayoutOf(image.size());
  damage_.Reset();
  // The bands under the trace area are redrawn whole each time: they are small.
  for (const QRect& band : {layout.time, layout.overview, layout.labels}) damage_.Add(band);
}

void ScreenPainter::Paint(QImage& image, const ScreenContent& s) {
  if (background_.size() != image.size()) {
    // The graticule is thousands of dots: drawn once per size.
    background_ = QImage(image.size(), QImage::Format_RGB32);
    background_.fill(BackgroundColour());
    QPainter p(&background_);
    const ScreenLayout layout = LayoutOf(image.size());
    p.fillRect(layout.overview, BAND_COLOUR);
    PaintGraticule(p, layout.trace);
    painted_ = nullptr;
  }
  Restore(image);
  const ScreenLayout layout = LayoutOf(image.size());
  const QRect& area = layout.trace;
  const ScreenMap map = ShownMap(area, s);
  if (s.frame && s.xy.on) {
    PaintXy(image, area, s, damage_);
  }
  ChannelSpans whole{};
  math_spans_.resize(area.width());
  if (s.reference && !s.xy.on) {
    // Under everything live, each channel the reference holds.
    for (int c = KV_CHANNELS - 1; c >= 0; --c) {
      TraceSource source = TraceSource::Channel(*s.reference, c);
      source.colour = ReferenceColour(c);
      PaintTrace(image, area, map, source, math_spans_, damage_);
    }
  }
  if (s.frame && !s.xy.on) {
    // The trace area shows the whole record at the strip's width: the
    // overview takes its columns rather than reducing the record again.
    const ColumnMapping shown = map.RecordColumns(s.frame->info.trigger_index, s.frame->info.sample_rate_hz);
    const double strip_per_sample = static_cast<double>(layout.overview.width()) /
                                    std::max<uint64_t>(1, s.frame->info.length);
    const bool reusable = area.width() == layout.overview.width() && std::fabs(shown.first_column) < 1e-6 &&
                          std::fabs(shown.columns_per_sample / strip_per_sample - 1) < 1e-9;
    // The math trace under the channels, channel 1 last, so it lies on top
    // where traces meet.
    if (s.frame->math) PaintTrace(image, area, map, TraceSource::Math(*s.frame->math), math_spans_, damage_);
    for (int c = KV_CHANNELS - 1; c >= 0; --c) {
      spans_[c].resize(area.width());
      if (s.knobs.channel[c].on &&
          PaintTrace(image, area, map, TraceSource::Channel(*s.frame, c), spans_[c], damage_) && reusable) {
        whole[c] = &spans_[c];
      }
    }
  }
  if (s.frame && !s.frame->strip) PaintOverview(image, layout.overview, s, whole);
  {
    QPainter p(&image);
    if (!s.xy.on) {
      if (!s.knobs.roll) PaintTriggerMarkers(p, area, map, s, damage_);
      PaintGroundMarkers(p, area, map, s, damage_);
      if (s.cursors_on) PaintCursors(p, area, map, s, damage_);
      PaintTimeLabels(p, layout.time, map);
    }
    PaintLabels(p, layout.labels, map, s);
  }
  painted_ = image.constBits();
}

}  // namespace kvview
