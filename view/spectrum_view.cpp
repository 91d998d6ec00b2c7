/*
 * Draws a spectrum with its peak and two frequency cursors, and lets the mouse drag the cursors.
 * PaintSpectrum lays levels, peak, cursors and texts over the grid; LevelScaleOf and RowOf fix the
 * height of a level, while XOfFrequency and FrequencyOfX convert between frequency and column. The
 * widget paints through it and uses the same area and conversions for the mouse: a press picks a
 * cursor, and moves go to DragTo, which emits CursorsMoved.
 */
#include "view/spectrum_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "view/readouts.h"
#include "view/screen_painter.h"

namespace kvview {
namespace {

constexpr int DIVISIONS = 10;
constexpr int LABEL_BAND_HEIGHT = 34;
constexpr int GRAB_PIXELS = 8;
constexpr int MARKER_SIZE = 6;
// dB scales: the top line and 12 dB a division, down to the 8-bit noise floor.
constexpr double DBV_TOP = 10, DBM_TOP = 20, DB_PER_DIV = 12;
const QColor GRID(70, 70, 70);
const QColor TEXT(200, 200, 200);
const QColor TRACE(120, 200, 255);
const QColor PEAK(255, 140, 0);
const QColor CURSOR(230, 230, 230);

QString LevelText(double level, int unit) { return QString::fromStdString(FormatLevel(level, unit)); }

// 1, 2 or 5 times a power of ten, at or above `value`.
double NiceAbove(double value) {
  // Written this way round so that NaN also leaves here, before the logarithm.
  if (!(value > 0)) return 1;
  // For 0.33 the decade is 0.1, and of 0.1, 0.2, 0.5 and 1 the first to reach it is 0.5.
  const double decade = std::pow(10, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * decade >= value) return step * decade;
  }
  return 10 * decade;
}

int RowOf(const QRect& area, LevelScale scale, double level) {
  // On the dBV scale, -50 is (10 + 50) / 12 = 5 divisions down, row 200 of an area 401 high.
  // Levels off the scale stay on its first or last row.
  const double divisions = (scale.top - level) / scale.per_div;
  return area.top() + std::clamp(static_cast<int>(std::lround(divisions * (area.height() - 1) / DIVISIONS)), 0,
                                 area.height() - 1);
}

void PaintGrid(QPainter& p, const QRect& area) {
  p.setPen(GRID);
  for (int i = 0; i <= DIVISIONS; ++i) {
    // Multiplying before dividing puts the last line exactly on the last column or row, whatever
    // the size.
    const int x = area.left() + i * (area.width() - 1) / DIVISIONS;
    const int y = area.top() + i * (area.height() - 1) / DIVISIONS;
    if (i == 0 || i == DIVISIONS) {
      p.drawLine(x, area.top(), x, area.bottom());
      p.drawLine(area.left(), y, area.right(), y);
      continue;
    }
    for (int v = area.top(); v <= area.bottom(); v += 4) p.drawPoint(x, v);
    for (int h = area.left(); h <= area.right(); h += 4) p.drawPoint(h, y);
  }
}

// The highest level of the bins in each column (a narrow line among many
// bins stays visible), joined to the column before as a vertical run.
void PaintLevels(QImage& image, const QRect& area, const SpectrumTrace& t) {
  const LevelScale scale = LevelScaleOf(t);
  const double bins_per_column = static_cast<double>(t.levels.size()) / area.width();
  QRgb* pixels = reinterpret_cast<QRgb*>(image.bits());
  const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  const QRgb colour = TRACE.rgb();
  int previous = -1;
  for (int c = 0; c < area.width(); ++c) {
    const auto first = static_cast<size_t>(c * bins_per_column);
    // 1024 bins on 800 columns are 1.28 each, so column 0 takes bin 0 and column 3 takes bins 3
    // and 4. With fewer bins than columns, first + 1 keeps the range from being empty and
    // neighbouring columns repeat a bin.
    const auto last = std::min(t.levels.size(), std::max(first + 1, static_cast<size_t>((c + 1) * bins_per_column)));
    if (first >= t.levels.size()) break;
    const int row = RowOf(area, scale, *std::max_element(t.levels.begin() + first, t.levels.begin() + last));
    const int top = previous >= 0 ? std::min(row, previous) : row;
    const int bottom = previous >= 0 ? std::max(row, previous) : row;
    previous = row;
    for (int y = top; y <= bottom; ++y) pixels[y * stride + area.left() + c] = colour;
  }
}

void PaintPeak(QPainter& p, const QRect& area, const SpectrumTrace& t) {
  if (!t.has_peak) return;
  const int x = static_cast<int>(std::lround(XOfFrequency(t, area, t.peak.frequency_hz)));
  const int y = RowOf(area, LevelScaleOf(t), t.peak.level);
  p.setPen(Qt::NoPen);
  p.setBrush(PEAK);
  p.drawPolygon(QPolygon({QPoint(x - MARKER_SIZE, y - 2 * MARKER_SIZE), QPoint(x + MARKER_SIZE, y - 2 * MARKER_SIZE),
                          QPoint(x, y - 2)}));
  const QString text = QString("peak %1  %2").arg(QString::fromStdString(FormatSi(t.peak.frequency_hz, "Hz")),
                                                  LevelText(t.peak.level, t.unit));
  const int width = p.fontMetrics().horizontalAdvance(text);
  p.setPen(PEAK);
  // Right of the marker, or moved left, even across it, when the text would pass the right edge.
  p.drawText(std::clamp(x + MARKER_SIZE + 2, area.left() + 4, area.right() - width - 4),
             std::max(area.top() + p.fontMetrics().ascent() + 2, y - 2 * MARKER_SIZE), text);
}

void PaintCursors(QPainter& p, const QRect& area, const SpectrumTrace& t, const FrequencyCursors& c) {
  const std::pair<const char*, double> lines[] = {{"f1", c.f1}, {"f2", c.f2}};
  for (auto [name, hz] : lines) {
    const int x = static_cast<int>(std::lround(XOfFrequency(t, area, hz)));
    // A cursor beyond the spectrum's span is not drawn, but keeps its frequency.
    if (x < area.left() || x > area.right()) continue;
    p.setPen(QPen(CURSOR, 1, Qt::DashLine));
    p.drawLine(x, area.top(), x, area.bottom());
    p.setPen(CURSOR);
    p.drawText(x + 3, area.top() + p.fontMetrics().ascent() + 2, name);
  }
}

void PaintLabels(QPainter& p, const QRect& band, const QRect& area, const SpectrumTrace* t) {
  p.setPen(TEXT);
  const int baseline = band.top() + p.fontMetrics().ascent() + 1;
  if (!t) {
    p.drawText(band.left() + 6, baseline, "spectrum: waiting for a record");
    return;
  }
  for (int i = 0; i <= DIVISIONS; i += 2) {
    // Not rounded to a pixel, so the label is the frequency of the exact division: over 50 MHz, 0,
    // 10, 20 and so on up to 50 MHz.
    const double x = area.left() + i * (area.width() - 1.0) / DIVISIONS;
    const QString text = QString::fromStdString(FormatSi(FrequencyOfX(*t, area, x), "Hz"));
    const int width = p.fontMetrics().horizontalAdvance(text);
    p.drawText(std::clamp(static_cast<int>(x) - width / 2, band.left() + 3, band.right() - width - 3), baseline, text);
  }
  const LevelScale scale = LevelScaleOf(*t);
  const QString window = QString::fromUtf8(kv_window_name(t->window));
  p.drawText(band.left() + 6, band.bottom() - 3,
             QString("%1 at top, %2/div  |  %3 window, %4 points, %5 averaged  |  %6/bin")
                 .arg(LevelText(scale.top, t->unit), LevelText(scale.per_div, t->unit))
                 .arg(window)
                 .arg(t->samples)
                 .arg(t->averages)
                 .arg(QString::fromStdString(FormatSi(t->bin_hz, "Hz"))));
}

}  // namespace

// Painting and mouse handling both take the area from here, so a cursor is grabbed where it was
// drawn.
QRect SpectrumArea(QSize size) {
  return QRect(0, 0, size.width(), std::max(1, size.height() - LABEL_BAND_HEIGHT));
}

LevelScale LevelScaleOf(const SpectrumTrace& t) {
  if (t.unit == KV_LEVEL_DBV) return {DBV_TOP, DB_PER_DIV};
  if (t.unit == KV_LEVEL_DBM_50) return {DBM_TOP, DB_PER_DIV};
  // Leaves a tenth above the peak: 0.3 gives 0.33, rounded up to 0.5 at the top and 0.05 a
  // division, so the bottom line is 0.
  const double top = NiceAbove(t.has_peak ? t.peak.level * 1.1 : 1);
  return {top, top / DIVISIONS};
}

double FrequencyOfX(const SpectrumTrace& t, const QRect& area, double x) {
  // The bins' total width is spread from the first to the last column. XOfFrequency is the
  // inverse, so both must use the same span.
  const double span = static_cast<double>(t.levels.size()) * t.bin_hz;
  return (x - area.left()) / (area.width() - 1.0) * span;
}

double XOfFrequency(const SpectrumTrace& t, const QRect& area, double hz) {
  const double span = static_cast<double>(t.levels.size()) * t.bin_hz;
  return span > 0 ? area.left() + hz / span * (area.width() - 1.0) : area.left();
}

void PaintSpectrum(QImage& image, const SpectrumContent& s) {
  image.fill(BackgroundColour());
  const QRect area = SpectrumArea(image.size());
  QPainter p(&image);
  PaintGrid(p, area);
  if (s.trace && !s.trace->levels.empty()) {
    // PaintLevels writes the pixels directly, so the painter is closed around it and opened again
    // for what goes on top.
    p.end();
    PaintLevels(image, area, *s.trace);
    p.begin(&image);
    PaintPeak(p, area, *s.trace);
    if (s.cursors.on) PaintCursors(p, area, *s.trace, s.cursors);
  }
  PaintLabels(p, QRect(0, area.bottom() + 1, image.width(), LABEL_BAND_HEIGHT), area,
              s.trace && !s.trace->levels.empty() ? s.trace : nullptr);
}

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
  // Holds because paintEvent covers the whole widget with the image, so Qt need not clear it
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumHeight(140);
}

void SpectrumView::SetSpectrum(std::shared_ptr<const SpectrumTrace> trace) {
  trace_ = std::move(trace);
  // The content only borrows the pointer while trace_ keeps the spectrum alive, so the two have to
  // change together.
  content_.trace = trace_.get();
  update();
}

// Emits nothing, so a receiver of CursorsMoved can pass the values back without starting a loop.
void SpectrumView::SetCursors(const FrequencyCursors& cursors) {
  content_.cursors = cursors;
  update();
}

void SpectrumView::paintEvent(QPaintEvent*) {
  if (image_.size() != size()) image_ = QImage(size(), QImage::Format_RGB32);
  PaintSpectrum(image_, content_);
  QPainter(this).drawImage(0, 0, image_);
}

void SpectrumView::mousePressEvent(QMouseEvent* event) {
  // Cleared first, so a press away from both cursors drops the one held before.
  dragging_ = 0;
  if (!trace_ || !content_.cursors.on) return;
  const QRect area = SpectrumArea(size());
  const int x = static_cast<int>(event->position().x());
  const double d1 = std::fabs(x - XOfFrequency(*trace_, area, content_.cursors.f1));
  const double d2 = std::fabs(x - XOfFrequency(*trace_, area, content_.cursors.f2));
  // At equal distance, as when both cursors lie together, f1 is taken.
  if (std::min(d1, d2) <= GRAB_PIXELS) dragging_ = d1 <= d2 ? 1 : 2;
}

void SpectrumView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) DragTo(static_cast<int>(event->position().x()));
}

void SpectrumView::DragTo(int x) {
  const QRect area = SpectrumArea(size());
  // Past an edge the cursor stops there, at 0 or at the full span.
  const double hz = std::max(0.0, FrequencyOfX(*trace_, area, std::clamp(x, area.left(), area.right())));
  (dragging_ == 1 ? content_.cursors.f1 : content_.cursors.f2) = hz;
  update();
  emit CursorsMoved(content_.cursors);
}

}  // namespace kvview
