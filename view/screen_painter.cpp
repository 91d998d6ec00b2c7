#include "view/screen_painter.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "view/screen_map.h"

namespace kvview {
namespace {

constexpr QRgb CHANNEL_COLOURS[KV_CHANNELS] = {qRgb(255, 221, 0), qRgb(0, 230, 255),
                                               qRgb(255, 64, 200), qRgb(64, 255, 64)};
constexpr QRgb GRID_COLOUR = qRgb(70, 70, 70);
constexpr QRgb TEXT_COLOUR = qRgb(200, 200, 200);
constexpr QRgb CURSOR_COLOUR = qRgb(230, 230, 230);
constexpr int MARKER_SIZE = 7;
constexpr int TICKS_PER_DIVISION = 5;

ScreenMap MapOf(const QRect& area, const Knobs& knobs) {
  return ScreenMap(area.width(), area.height(), knobs.seconds_per_div,
                   knobs.trigger_position / 100);
}

void PaintGraticule(QPainter& p, const QRect& area) {
  p.setPen(QColor(GRID_COLOUR));
  for (int i = 0; i <= DIVISIONS_X; ++i) {
    const int x = area.left() + i * (area.width() - 1) / DIVISIONS_X;
    if (i == 0 || i == DIVISIONS_X) p.drawLine(x, area.top(), x, area.bottom());
    else for (int y = area.top(); y <= area.bottom(); y += 4) p.drawPoint(x, y);
  }
  for (int j = 0; j <= DIVISIONS_Y; ++j) {
    const int y = area.top() + j * (area.height() - 1) / DIVISIONS_Y;
    if (j == 0 || j == DIVISIONS_Y) p.drawLine(area.left(), y, area.right(), y);
    else for (int x = area.left(); x <= area.right(); x += 4) p.drawPoint(x, y);
  }
  // Ticks on the centre lines, five to a division.
  const int cx = area.left() + area.width() / 2, cy = area.top() + area.height() / 2;
  for (int i = 0; i <= DIVISIONS_X * TICKS_PER_DIVISION; ++i) {
    const int x = area.left() + i * (area.width() - 1) / (DIVISIONS_X * TICKS_PER_DIVISION);
    p.drawLine(x, cy - 2, x, cy + 2);
  }
  for (int j = 0; j <= DIVISIONS_Y * TICKS_PER_DIVISION; ++j) {
    const int y = area.top() + j * (area.height() - 1) / (DIVISIONS_Y * TICKS_PER_DIVISION);
    p.drawLine(cx - 2, y, cx + 2, y);
  }
}

// One vertical run of pixels per column, from the column's lowest to its
// highest code, held inside the trace area.
void PaintTrace(QImage& image, const QRect& area, const ScreenMap& map, const Frame& frame,
                int channel, std::vector<ColumnSpan>& spans) {
  const std::vector<uint16_t>& codes = frame.codes[channel];
  if (codes.empty()) return;
  const ColumnMapping columns =
      frame.strip ? map.StripColumns(codes.size(), frame.info.sample_rate_hz)
                  : map.RecordColumns(frame.info.trigger_index, frame.info.sample_rate_hz);
  ReduceColumns(codes, columns, spans);
  const ChannelScale scale = ChannelScale::Of(frame.info, channel);
  const QRgb colour = CHANNEL_COLOURS[channel];
  auto row_of = [&](int code) {
    const double y = map.YOfDivisions(scale.DivisionsOfCode(code));
    return std::clamp(static_cast<int>(std::lround(y)), 0, area.height() - 1) + area.top();
  };
  // Straight into the pixels: one pointer for the whole image (scanLine()
  // per pixel would check for sharing each time).
  QRgb* pixels = reinterpret_cast<QRgb*>(image.bits());
  const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  for (int c = 0; c < area.width(); ++c) {
    const ColumnSpan span = spans[c];
    if (span.Empty()) continue;
    const int top = row_of(span.hi), bottom = row_of(span.lo);
    QRgb* pixel = pixels + top * stride + area.left() + c;
    for (int y = top; y <= bottom; ++y, pixel += stride) *pixel = colour;
  }
}

void PaintMarkers(QPainter& p, const QRect& area, const ScreenMap& map, const Knobs& k) {
  p.setPen(Qt::NoPen);
  p.setBrush(TriggerColour());
  const int x = area.left() + static_cast<int>(std::lround(map.XOfTime(0)));
  p.drawPolygon(QPolygon({QPoint(x - MARKER_SIZE, area.top()), QPoint(x + MARKER_SIZE, area.top()),
                          QPoint(x, area.top() + MARKER_SIZE)}));
  const ChannelKnobs& source = k.channel[k.trigger_source];
  const double divisions = (k.trigger_level_v + source.offset_v) / source.volts_per_div;
  const int y = area.top() + static_cast<int>(std::lround(map.YOfDivisions(
                                 std::clamp(divisions, -SCREEN_HALF_DIVISIONS,
                                            SCREEN_HALF_DIVISIONS))));
  p.drawPolygon(QPolygon({QPoint(area.right(), y - MARKER_SIZE),
                          QPoint(area.right(), y + MARKER_SIZE),
                          QPoint(area.right() - MARKER_SIZE, y)}));
}

void PaintCursors(QPainter& p, const QRect& area, const ScreenMap& map, const ScreenContent& s) {
  p.setPen(QPen(QColor(CURSOR_COLOUR), 1, Qt::DashLine));
  for (double t : {s.cursors.t1, s.cursors.t2}) {
    const int x = area.left() + static_cast<int>(std::lround(map.XOfTime(t)));
    p.drawLine(x, area.top(), x, area.bottom());
  }
  const ChannelKnobs& ch = s.knobs.channel[s.cursor_channel];
  for (double v : {s.cursors.v1, s.cursors.v2}) {
    const double divisions = (v + ch.offset_v) / ch.volts_per_div;
    const int y = area.top() + static_cast<int>(std::lround(map.YOfDivisions(divisions)));
    p.drawLine(area.left(), y, area.right(), y);
  }
}

void PaintLabels(QPainter& p, const QRect& band, const Knobs& k, const Frame* frame) {
  int x = band.left() + 6;
  const int baseline = band.top() + band.height() - 8;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!k.channel[c].on) continue;
    QString text = QString("CH%1 %2/div").arg(c + 1).arg(
        QString::fromStdString(FormatSi(k.channel[c].volts_per_div, "V")));
    if (frame && (frame->info.over_range_mask >> c & 1)) text += " OVER";
    p.setPen(ChannelColour(c));
    p.drawText(x, baseline, text);
    x += p.fontMetrics().horizontalAdvance(text) + 18;
  }
  p.setPen(QColor(TEXT_COLOUR));
  p.drawText(x, baseline,
             QString("%1/div").arg(QString::fromStdString(FormatSi(k.seconds_per_div, "s"))));
}

}  // namespace

QColor ChannelColour(int channel) { return QColor(CHANNEL_COLOURS[channel % KV_CHANNELS]); }
QColor TriggerColour() { return QColor(255, 140, 0); }
QColor BackgroundColour() { return QColor(10, 10, 20); }

QRect TraceArea(QSize size) {
  return QRect(0, 0, size.width(), std::max(1, size.height() - LABEL_BAND));
}

void ScreenPainter::Paint(QImage& image, const ScreenContent& s) {
  if (background_.size() != image.size()) {
    // The graticule is thousands of dots: drawn once per size, then copied.
    background_ = QImage(image.size(), QImage::Format_RGB32);
    background_.fill(BackgroundColour());
    QPainter p(&background_);
    PaintGraticule(p, TraceArea(image.size()));
  }
  if (image.size() == background_.size() && image.format() == background_.format()) {
    std::memcpy(image.bits(), background_.constBits(), background_.sizeInBytes());
  } else {
    image = background_.copy();
  }
  const QRect area = TraceArea(image.size());
  if (s.frame) {
    const ScreenMap map(area.width(), area.height(), s.frame->info.seconds_per_div,
                        s.frame->strip ? 1.0
                                       : s.frame->info.trigger_index /
                                             std::max<double>(1, s.frame->info.length));
    std::vector<ColumnSpan> spans(area.width());
    // Channel 1 last, so it lies on top where traces meet.
    for (int c = KV_CHANNELS - 1; c >= 0; --c) {
      if (s.knobs.channel[c].on) PaintTrace(image, area, map, *s.frame, c, spans);
    }
  }
  QPainter p(&image);
  const ScreenMap map = MapOf(area, s.knobs);
  if (!s.knobs.roll) PaintMarkers(p, area, map, s.knobs);
  if (s.cursors_on) PaintCursors(p, area, map, s);
  PaintLabels(p, QRect(0, area.bottom() + 1, image.width(), LABEL_BAND), s.knobs, s.frame);
}

}  // namespace kvview
