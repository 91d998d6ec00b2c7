// The spectrum pane: levels against frequency from 0 Hz to half the sample
// rate, the highest peak marked with its frequency and level, and two
// frequency cursors to drag. Painting is a pure function of its content, so
// tests need no window.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "view/frame.h"

namespace kvview {

struct FrequencyCursors {
  bool on = false;
  double f1 = 0, f2 = 0;  // hertz
  bool operator==(const FrequencyCursors&) const = default;
};

struct SpectrumContent {
  const SpectrumTrace* trace = nullptr;  // null: the grid only
  FrequencyCursors cursors;
};

// The plot area of a pane of `size`: above the band of frequency labels.
QRect SpectrumArea(QSize size);

// The level at the top of the plot and the span of one of its ten
// divisions, in the trace's unit: fixed for dB, from the peak for Vrms.
struct LevelScale {
  double top, per_div;
};
LevelScale LevelScaleOf(const SpectrumTrace& trace);

// Frequency of column `x` of the plot of `trace` and back.
double FrequencyOfX(const SpectrumTrace& trace, const QRect& area, double x);
double XOfFrequency(const SpectrumTrace& trace, const QRect& area, double hz);

// Makes `image` the pane of `content` (RGB32, its size kept).
void PaintSpectrum(QImage& image, const SpectrumContent& content);

class SpectrumView : public QWidget {
  Q_OBJECT

 public:
  explicit SpectrumView(QWidget* parent = nullptr);

  void SetSpectrum(std::shared_ptr<const SpectrumTrace> trace);
  const std::shared_ptr<const SpectrumTrace>& spectrum() const { return trace_; }
  void SetCursors(const FrequencyCursors& cursors);
  const FrequencyCursors& cursors() const { return content_.cursors; }

  QSize sizeHint() const override { return {1000, 260}; }

 signals:
  void CursorsMoved(const FrequencyCursors& cursors);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent*) override { dragging_ = 0; }

 private:
  void DragTo(int x);

  std::shared_ptr<const SpectrumTrace> trace_;
  SpectrumContent content_;
  QImage image_;
  int dragging_ = 0;  // 1 or 2: the cursor held
};

}  // namespace kvview
