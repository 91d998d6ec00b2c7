// The screen widget: paints the frame with ScreenPainter and lets the user
// drag the trigger level and position markers and the four cursors, and
// zoom: the wheel (about the pointer), + and - (about the centre), the
// arrow keys (pan), Home (the whole record), a rectangle dragged on empty
// screen, and a click or drag on the overview strip (moves the window).
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "view/frame.h"
#include "view/screen_painter.h"

namespace kvview {

class ScopeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ScopeScreen(QWidget* parent = nullptr);

  // Shows `frame` (kept until the next one) with the scales and markers of
  // `knobs`.
  void SetFrame(std::shared_ptr<const Frame> frame);
  void SetKnobs(const Knobs& knobs);
  void SetCursors(bool on, const Cursors& cursors, int channel);
  // The part of the record shown, kept for every frame that follows.
  void SetZoom(Zoom zoom);
  const Zoom& zoom() const { return content_.zoom; }
  void SetXy(XyView xy);
  // A saved record drawn beside the live traces until replaced (null: none).
  void SetReference(std::shared_ptr<const Frame> reference, const QString& name);
  const std::shared_ptr<const Frame>& reference() const { return reference_; }
  const XyView& xy() const { return content_.xy; }
  // The time and volts map of the trace area as now shown.
  ScreenMap Map() const;
  const Cursors& cursors() const { return content_.cursors; }
  int cursor_channel() const { return content_.cursor_channel; }
  const std::shared_ptr<const Frame>& frame() const { return frame_; }
  // Frames painted since the start (for the frame rate).
  uint64_t frames_painted() const { return frames_painted_; }

  // Pixel positions of the markers in widget coordinates (for tests and
  // for hit-testing): the level marker's row, the position marker's column.
  int LevelMarkerY() const;
  int PositionMarkerX() const;

  QSize sizeHint() const override { return {1000, 600}; }

 signals:
  void LevelDragged(double volts);
  void PositionDragged(double percent);
  void CursorsMoved(const Cursors& cursors);
  // The user zoomed or panned.
  void ZoomChanged(Zoom zoom);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Drag { NONE, LEVEL, POSITION, T1, T2, V1, V2, RECTANGLE, OVERVIEW };
  Drag HitTest(QPoint point) const;
  void DragTo(QPoint point);
  // Samples in the record shown (or to come), for holding the zoom.
  uint64_t Length() const;
  double ScreenFraction(int x) const;
  void Zoomed(Zoom zoom);

  ScreenContent content_;
  std::shared_ptr<const Frame> frame_;
  std::shared_ptr<const Frame> reference_;
  ScreenPainter painter_;
  QImage image_;
  Drag drag_ = Drag::NONE;
  QPoint drag_from_, drag_at_;  // a zoom rectangle's corners
  uint64_t frames_painted_ = 0;
};

}  // namespace kvview
