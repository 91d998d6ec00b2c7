#include "view/screen_marks.h"

#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace kvview {
namespace {

const QColor GRID_COLOUR(70, 70, 70);
const QColor TEXT_COLOUR(200, 200, 200);
const QColor CURSOR_COLOUR(230, 230, 230);
constexpr int MARKER_SIZE = 7;
constexpr int TICKS_PER_DIVISION = 5;
constexpr int TEXT_MARGIN = 3;
// Time labels stand at least this far apart (in widths of the widest).
constexpr double LABEL_GAP = 1.3;
constexpr double LABEL_STEPS_PER_DIVISION = 20;

int Round(double v) { return static_cast<int>(std::lround(v)); }

// The divisions of a level on a channel, held on the screen.
double HeldDivisions(double volts, const ChannelKnobs& ch) {
  return std::clamp((volts + ch.offset_v) / ch.volts_per_div, -SCREEN_HALF_DIVISIONS,
                    SCREEN_HALF_DIVISIONS);
}

// `text` drawn with its top left at `at`, its box added to the damage.
void Text(QPainter& p, QPoint at, const QString& text, ScreenPainter::Damage& damage) {
  const QRect box = p.fontMetrics().boundingRect(text).translated(at.x(), at.y() + p.fontMetrics().ascent());
  p.drawText(at.x(), at.y() + p.fontMetrics().ascent(), text);
  damage.Add(box.adjusted(-1, -1, 1, 1));
}

}  // namespace

void PaintGraticule(QPainter& p, const QRect& area) {
  p.setPen(GRID_COLOUR);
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

void PaintTimeLabels(QPainter& p, const QRect& band, const ScreenMap& map) {
  p.setPen(TEXT_COLOUR);
  const QFontMetrics metrics = p.fontMetrics();
  // Rounded to a twentieth of a division, so the trigger's line reads 0
  // rather than a few samples' worth of nanoseconds.
  const double resolution = map.seconds_per_div() / LABEL_STEPS_PER_DIVISION;
  auto label = [&](int i) {
    const double t = map.TimeOfX(i * (map.width() - 1.0) / DIVISIONS_X);
    return QString::fromStdString(FormatSi(std::round(t / resolution) * resolution, "s"));
  };
  int widest = 0;
  for (int i = 0; i <= DIVISIONS_X; ++i) widest = std::max(widest, metrics.horizontalAdvance(label(i)));
  const double division = static_cast<double>(band.width()) / DIVISIONS_X;
  const int every = std::max(1, static_cast<int>(std::ceil(widest * LABEL_GAP / division)));
  for (int i = 0; i <= DIVISIONS_X; i += every) {
    const QString text = label(i);
    const int width = metrics.horizontalAdvance(text);
    const int x = std::clamp(band.left() + Round(i * division) - width / 2, band.left() + TEXT_MARGIN,
                             band.right() - width - TEXT_MARGIN);
    p.drawText(x, band.top() + metrics.ascent(), text);
  }
}

void PaintTriggerMarkers(QPainter& p, const QRect& area, const ScreenMap& map,
                         const ScreenContent& s, ScreenPainter::Damage& damage) {
  const Knobs& k = s.knobs;
  p.setPen(Qt::NoPen);
  p.setBrush(TriggerColour());
  const int x = area.left() + Round(map.XOfTime(0));
  if (x >= area.left() - MARKER_SIZE && x <= area.right() + MARKER_SIZE) {
    const QPolygon top({QPoint(x - MARKER_SIZE, area.top()), QPoint(x + MARKER_SIZE, area.top()),
                        QPoint(x, area.top() + MARKER_SIZE)});
    p.drawPolygon(top);
    damage.Add(top.boundingRect().adjusted(-1, -1, 1, 1));
  }
  const int y = area.top() + Round(map.YOfDivisions(HeldDivisions(k.trigger_level_v, k.channel[k.trigger_source])));
  const QPolygon right({QPoint(area.right(), y - MARKER_SIZE), QPoint(area.right(), y + MARKER_SIZE),
                        QPoint(area.right() - MARKER_SIZE, y)});
  p.drawPolygon(right);
  damage.Add(right.boundingRect().adjusted(-1, -1, 1, 1));
}

void PaintGroundMarkers(QPainter& p, const QRect& area, const ScreenMap& map,
                        const ScreenContent& s, ScreenPainter::Damage& damage) {
  auto marker = [&](double divisions, QColor colour, const QString& name) {
    const int y = area.top() + Round(map.YOfDivisions(std::clamp(divisions, -SCREEN_HALF_DIVISIONS,
                                                                 SCREEN_HALF_DIVISIONS)));
    const int l = area.left(), m = MARKER_SIZE;
    const QPolygon shape({QPoint(l, y - m), QPoint(l + m + 4, y - m), QPoint(l + 2 * m + 4, y),
                          QPoint(l + m + 4, y + m), QPoint(l, y + m)});
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(shape);
    p.setPen(BackgroundColour());
    const QRect box = shape.boundingRect();
    p.drawText(QRect(box.left(), box.top(), m + 6, box.height()), Qt::AlignCenter, name);
    damage.Add(box.adjusted(-1, -1, 1, 1));
  };
  if (s.frame && s.frame->math) {
    marker(ChannelScale::Of(s.frame->math->info, 0).DivisionsOfVolts(0), MathColour(), "M");
  }
  // Channel 1 last, on top where markers meet, as its trace is.
  for (int c = KV_CHANNELS - 1; c >= 0; --c) {
    if (!s.knobs.channel[c].on) continue;
    // The 0 V line as the trace is drawn: by the frame's scale when it has
    // the channel, else by the knobs.
    const bool framed = s.frame && !s.frame->codes[c].empty();
    marker(framed ? ChannelScale::Of(s.frame->info, c).DivisionsOfVolts(0) : HeldDivisions(0, s.knobs.channel[c]),
           ChannelColour(c), QString::number(c + 1));
  }
}

void PaintCursors(QPainter& p, const QRect& area, const ScreenMap& map, const ScreenContent& s,
                  ScreenPainter::Damage& damage) {
  const std::pair<const char*, double> times[] = {{"t1", s.cursors.t1}, {"t2", s.cursors.t2}};
  const ChannelKnobs& ch = s.knobs.channel[s.cursor_channel];
  const std::pair<const char*, double> levels[] = {{"V1", s.cursors.v1}, {"V2", s.cursors.v2}};
  for (auto [name, t] : times) {
    const int x = area.left() + Round(map.XOfTime(t));
    if (x < area.left() || x > area.right()) continue;
    p.setPen(QPen(CURSOR_COLOUR, 1, Qt::DashLine));
    p.drawLine(x, area.top(), x, area.bottom());
    damage.Add(QRect(x - 1, area.top(), 3, area.height()));
    p.setPen(CURSOR_COLOUR);
    Text(p, QPoint(x + TEXT_MARGIN, area.top() + MARKER_SIZE + TEXT_MARGIN), name, damage);
  }
  for (auto [name, v] : levels) {
    const int y = area.top() + Round(map.YOfDivisions((v + ch.offset_v) / ch.volts_per_div));
    if (y < area.top() || y > area.bottom()) continue;
    p.setPen(QPen(CURSOR_COLOUR, 1, Qt::DashLine));
    p.drawLine(area.left(), y, area.right(), y);
    damage.Add(QRect(area.left(), y - 1, area.width(), 3));
    p.setPen(CURSOR_COLOUR);
    const QString text = QString("%1 CH%2").arg(name).arg(s.cursor_channel + 1);
    const int width = p.fontMetrics().horizontalAdvance(text);
    Text(p, QPoint(area.right() - width - 3 * MARKER_SIZE, y - p.fontMetrics().height() - 1), text, damage);
  }
}

void PaintLabels(QPainter& p, const QRect& band, const ScreenMap& map, const ScreenContent& s) {
  const Knobs& k = s.knobs;
  int x = band.left() + 6;
  const int baseline = band.top() + band.height() - 8;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!k.channel[c].on) continue;
    QString text = QString("CH%1 %2/div").arg(c + 1).arg(
        QString::fromStdString(FormatSi(k.channel[c].volts_per_div, "V")));
    if (s.frame && (s.frame->info.over_range_mask >> c & 1)) text += " OVER";
    p.setPen(ChannelColour(c));
    p.drawText(x, baseline, text);
    x += p.fontMetrics().horizontalAdvance(text) + 18;
  }
  if (s.frame && s.frame->math) {
    const MathTrace& m = *s.frame->math;
    const QString text = QString("M %1 %2/div").arg(QString::fromStdString(m.label),
        QString::fromStdString(FormatSi(m.info.volts_per_div[0], m.info.squared_mask & 1 ? "V²" : "V")));
    p.setPen(MathColour());
    p.drawText(x, baseline, text);
    x += p.fontMetrics().horizontalAdvance(text) + 18;
  }
  if (s.reference) {
    const QString text = QString("REF %1").arg(QString::fromStdString(s.reference_name));
    p.setPen(ReferenceColour(0).lighter(150));
    p.drawText(x, baseline, text);
    x += p.fontMetrics().horizontalAdvance(text) + 18;
  }
  p.setPen(TEXT_COLOUR);
  QString time = QString("%1/div").arg(QString::fromStdString(FormatSi(map.seconds_per_div(), "s")));
  if (!s.zoom.Whole()) {
    time += QString("  zoom %1x").arg(1 / s.zoom.Span(), 0, 'f', s.zoom.Span() > 0.1 ? 1 : 0);
  }
  if (s.xy.on) time = QString("XY: CH%1 across, CH%2 up").arg(s.xy.x + 1).arg(s.xy.y + 1);
  p.drawText(x, baseline, time);
}

}  // namespace kvview
