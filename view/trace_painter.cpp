/*
 * Draws codes into the image by two routes: min/max columns and XY dots are written through a raw
 * pixel pointer, while joined samples and the overview's window frame go through QPainter.
 * PaintTrace chooses between columns and joined samples by the pixels per sample, and its result
 * tells whether `spans` was refilled. Such columns can be handed to PaintOverview, which otherwise
 * resamples the frame's overview or reduces the record itself. Areas must be at least one pixel
 * wide and high, since coordinates are clamped to them.
 */
#include "view/trace_painter.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace kvview {
namespace {

constexpr int DOT_RADIUS = 2;
// The overview draws traces dimmed, under the window's frame.
constexpr int OVERVIEW_DIM = 60;  // percent of the channel's colour
const QColor OVERVIEW_WINDOW(255, 255, 255);
const QColor OVERVIEW_SHADE(0, 0, 0, 140);

// The image must hold 32-bit pixels. `stride` counts pixels, not bytes, so adding it to a pointer
// moves one row down.
QRgb* PixelsOf(QImage& image, qsizetype* stride) {
  // One pointer for the whole image (scanLine() per pixel would check for
  // sharing each time).
  *stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  return reinterpret_cast<QRgb*>(image.bits());
}

// `y` counts down from the top of `area`; values beyond it stick to the edge row, which keeps the
// direct pixel writes in bounds.
int RowIn(const QRect& area, double y) {
  return std::clamp(static_cast<int>(std::lround(y)), 0, area.height() - 1) + area.top();
}

// Vertical runs from min/max columns, in `colour`, held inside `area`.
void PaintSpans(QImage& image, const QRect& area, const std::vector<ColumnSpan>& spans,
                const ChannelScale& scale, double pixels_per_div, QRgb colour,
                ScreenPainter::Damage* damage) {
  qsizetype stride;
  QRgb* pixels = PixelsOf(image, &stride);
  const double centre = area.height() / 2.0;
  auto row_of = [&](int code) { return RowIn(area, centre - scale.DivisionsOfCode(code) * pixels_per_div); };
  for (int c = 0; c < area.width(); ++c) {
    const ColumnSpan span = spans[c];
    if (span.Empty()) continue;
    // Rows grow downwards, so the highest code gives the top row: with the centre at 200 and 50
    // pixels per division, 1.5 divisions lands on row 125 of the area.
    const int top = row_of(span.hi), bottom = row_of(span.lo);
    QRgb* pixel = pixels + top * stride + area.left() + c;
    for (int y = top; y <= bottom; ++y, pixel += stride) *pixel = colour;
    if (damage) damage->AddColumn(area.left() + c, top, bottom);
  }
}

// Zoomed in: each shown sample at its place, joined by straight lines.
void PaintSamples(QImage& image, const QRect& area, const ScreenMap& map, const TraceSource& source,
                  ColumnMapping columns, ScreenPainter::Damage& damage) {
  const std::vector<uint16_t>& codes = *source.codes;
  const double cps = columns.columns_per_sample;
  const double n = static_cast<double>(codes.size());
  // Extra samples on either side let lines run in from beyond the edges: with first_column -20, 4
  // pixels per sample and width 100, samples 4 to 31 are taken, at -4 and 104. Clamping precedes
  // the cast because a negative double has no valid unsigned value.
  const auto first = static_cast<size_t>(std::clamp(std::floor(-columns.first_column / cps) - 1, 0.0, n));
  const auto last =
      static_cast<size_t>(std::clamp(std::ceil((area.width() - columns.first_column) / cps) + 2, 0.0, n));
  if (last <= first) return;
  const ChannelScale& scale = source.scale;
  QPolygon points;
  points.reserve(static_cast<int>(last - first));
  for (size_t i = first; i < last; ++i) {
    const double x = columns.first_column + static_cast<double>(i) * cps;
    points << QPoint(area.left() + static_cast<int>(std::lround(x)),
                     RowIn(area, map.YOfDivisions(scale.DivisionsOfCode(codes[i]))));
  }
  QPainter p(&image);
  p.setClipRect(area);
  p.setPen(source.colour);
  p.drawPolyline(points);
  if (cps >= SAMPLE_DOT_PIXELS) {
    p.setBrush(source.colour);
    for (const QPoint& point : points) {
      p.drawRect(point.x() - DOT_RADIUS, point.y() - DOT_RADIUS, 2 * DOT_RADIUS, 2 * DOT_RADIUS);
    }
  }
  // Each segment's columns, from its lower to its higher end (and a dot's reach).
  constexpr int REACH = DOT_RADIUS + 1;
  for (qsizetype i = 0; i < points.size(); ++i) {
    // The last point pairs with itself, so its dot is still covered.
    const QPoint a = points[i], b = points[std::min(i + 1, points.size() - 1)];
    const int top = std::max(area.top(), std::min(a.y(), b.y()) - REACH);
    const int bottom = std::min(area.bottom(), std::max(a.y(), b.y()) + REACH);
    // Stops short of `b`, whose own pass starts REACH columns before it.
    const int right = i + 1 < points.size() ? b.x() - 1 : a.x() + REACH;
    for (int x = std::max(area.left(), a.x() - REACH); x <= std::min(area.right(), right); ++x) {
      damage.AddColumn(x, top, bottom);
    }
  }
}

}  // namespace

// The codes are borrowed, so `frame` must outlive the source.
TraceSource TraceSource::Channel(const Frame& frame, int channel) {
  return {&frame.codes[channel], ChannelScale::Of(frame.info, channel), frame.info.trigger_index,
          frame.info.sample_rate_hz, frame.strip, ChannelColour(channel)};
}

TraceSource TraceSource::Math(const MathTrace& math) {
  return {&math.codes, ChannelScale::Of(math.info, 0), math.info.trigger_index, math.info.sample_rate_hz,
          false, MathColour()};
}

bool PaintTrace(QImage& image, const QRect& area, const ScreenMap& map, const TraceSource& source,
                std::vector<ColumnSpan>& spans, ScreenPainter::Damage& damage) {
  const std::vector<uint16_t>& codes = *source.codes;
  if (codes.empty()) return false;
  const ColumnMapping columns = source.strip ? map.StripColumns(codes.size(), source.sample_rate_hz)
                                             : map.RecordColumns(source.trigger_index, source.sample_rate_hz);
  // Strips are drawn as columns at every scale. This branch leaves `spans` as it was, so it must
  // not be reused after a false result.
  if (!source.strip && columns.columns_per_sample >= SAMPLE_LINE_PIXELS &&
      std::isfinite(columns.first_column)) {
    PaintSamples(image, area, map, source, columns, damage);
    return false;
  }
  // `spans` must already hold area.width() entries: ReduceColumns fills the size it is given and
  // PaintSpans indexes it by column.
  ReduceColumns(codes, columns, spans);
  PaintSpans(image, area, spans, source.scale, static_cast<double>(area.height()) / DIVISIONS_Y,
             source.colour.rgb(), &damage);
  return true;
}

void PaintXy(QImage& image, const QRect& area, const ScreenContent& s, ScreenPainter::Damage& damage) {
  const Frame& frame = *s.frame;
  const std::vector<uint16_t>& xs = frame.codes[s.xy.x];
  const std::vector<uint16_t>& ys = frame.codes[s.xy.y];
  if (xs.empty() || ys.size() != xs.size()) return;
  const ChannelScale sx = ChannelScale::Of(frame.info, s.xy.x);
  const ChannelScale sy = ChannelScale::Of(frame.info, s.xy.y);
  const double px_per_div = static_cast<double>(area.width()) / DIVISIONS_X;
  const double py_per_div = static_cast<double>(area.height()) / DIVISIONS_Y;
  // A code pair lands on one pixel: look the columns and rows up once.
  int column_of[256], row_of[256];
  // Codes above 255 share the last entry, through the min at the lookup below, which keeps the
  // index inside both tables.
  for (int code = 0; code < 256; ++code) {
    column_of[code] = std::clamp(
        static_cast<int>(std::lround(area.width() / 2.0 + sx.DivisionsOfCode(code) * px_per_div)), 0,
        area.width() - 1) + area.left();
    row_of[code] = RowIn(area, area.height() / 2.0 - sy.DivisionsOfCode(code) * py_per_div);
  }
  const SampleRange shown = ShownSamples(s.zoom, xs.size());
  qsizetype stride;
  QRgb* pixels = PixelsOf(image, &stride);
  const QRgb colour = ChannelColour(s.xy.y).rgb();
  for (uint64_t i = shown.first; i < shown.last; ++i) {
    pixels[row_of[std::min<uint16_t>(ys[i], 255)] * stride + column_of[std::min<uint16_t>(xs[i], 255)]] =
        colour;
  }
  damage.Add(area);
}

void PaintOverview(QImage& image, const QRect& strip, const ScreenContent& s, const ChannelSpans& whole) {
  const Frame& frame = *s.frame;
  // Shared by the channels in turn: both fillers overwrite every entry, so nothing carries over.
  std::vector<ColumnSpan> own(strip.width());
  const double per_sample =
      static_cast<double>(strip.width()) / std::max<uint64_t>(1, frame.info.length);
  // Counted down so that channel 0 is painted last and lies on top.
  for (int c = KV_CHANNELS - 1; c >= 0; --c) {
    if (!s.knobs.channel[c].on || frame.codes[c].empty()) continue;
    if (whole[c]) {
    } else if (frame.overview && frame.overview->columns[c].size() == OVERVIEW_COLUMNS) {
      ResampleColumns(frame.overview->columns[c], own);
    } else {
      ReduceColumns(frame.codes[c], {0, per_sample}, own);
    }
    const std::vector<ColumnSpan>& spans = whole[c] ? *whole[c] : own;
    // 100 * 100 / 60 is 166, and darker(166) divides the brightness by 1.66, leaving about 60
    // percent.
    PaintSpans(image, strip, spans, ChannelScale::Of(frame.info, c),
               static_cast<double>(strip.height()) / DIVISIONS_Y,
               ChannelColour(c).darker(100 * 100 / OVERVIEW_DIM).rgb(), nullptr);
  }
  // Shade what is outside the window and frame the window.
  const int left = strip.left() + static_cast<int>(std::lround(s.zoom.from * strip.width()));
  // Inclusive, hence the minus one: a 1000-pixel strip starting at 0 with zoom 0.25 to 0.5 gives
  // 250 to 499, and the shading covers 0 to 249 and 500 to 999.
  const int right = strip.left() + static_cast<int>(std::lround(s.zoom.to * strip.width())) - 1;
  QPainter p(&image);
  p.fillRect(QRect(QPoint(strip.left(), strip.top()), QPoint(left - 1, strip.bottom())), OVERVIEW_SHADE);
  p.fillRect(QRect(QPoint(right + 1, strip.top()), QPoint(strip.right(), strip.bottom())), OVERVIEW_SHADE);
  p.setPen(OVERVIEW_WINDOW);
  p.setBrush(Qt::NoBrush);
  // The outline reaches one pixel past the rectangle's width and height, so both shrink by one.
  p.drawRect(QRect(QPoint(left, strip.top()), QPoint(std::max(left, right), strip.bottom())).adjusted(0, 0, -1, -1));
}

}  // namespace kvview
