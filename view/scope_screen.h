// The screen widget: paints the frame with ScreenPainter and lets the user
// drag the trigger level and position markers and the four cursors.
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

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class Drag { NONE, LEVEL, POSITION, T1, T2, V1, V2 };
  Drag HitTest(QPoint point) const;
  void DragTo(QPoint point);

  ScreenContent content_;
  std::shared_ptr<const Frame> frame_;
  ScreenPainter painter_;
  QImage image_;
  Drag drag_ = Drag::NONE;
  uint64_t frames_painted_ = 0;
};

}  // namespace kvview
