#include "view/scope_screen.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <cmath>

#include "view/screen_map.h"

namespace kvview {
namespace {

constexpr int GRAB_PIXELS = 8;  // how near a marker or cursor a press takes it

// A dragged rectangle narrower than this is a click, not a zoom.
constexpr int MIN_RECTANGLE_PIXELS = 6;
constexpr double PAN_STEP = 0.1;  // of the shown window, per arrow key
constexpr int WHEEL_NOTCH = 120;
const QColor RECTANGLE_COLOUR(255, 255, 255, 60);

double YOfVolts(const ScreenMap& map, const ChannelKnobs& ch, double volts) {
  return map.YOfDivisions((volts + ch.offset_v) / ch.volts_per_div);
}

}  // namespace

ScopeScreen::ScopeScreen(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(400, 300);
}

void ScopeScreen::SetFrame(std::shared_ptr<const Frame> frame) {
  frame_ = std::move(frame);
  content_.frame = frame_.get();
  if (frame_) content_.zoom = Clamped(content_.zoom, frame_->info.length);
  update();
}

void ScopeScreen::SetKnobs(const Knobs& knobs) {
  content_.knobs = knobs;
  update();
}

void ScopeScreen::SetCursors(bool on, const Cursors& cursors, int channel) {
  content_.cursors_on = on;
  content_.cursors = cursors;
  content_.cursor_channel = channel;
  update();
}

int ScopeScreen::LevelMarkerY() const {
  const Knobs& k = content_.knobs;
  const double divisions = (k.trigger_level_v + k.channel[k.trigger_source].offset_v) /
                           k.channel[k.trigger_source].volts_per_div;
  return static_cast<int>(std::lround(Map().YOfDivisions(
      std::clamp(divisions, -SCREEN_HALF_DIVISIONS, SCREEN_HALF_DIVISIONS))));
}

int ScopeScreen::PositionMarkerX() const {
  return static_cast<int>(std::lround(Map().XOfTime(0)));
}

ScreenMap ScopeScreen::Map() const { return ShownMap(TraceArea(size()), content_); }

void ScopeScreen::SetZoom(Zoom zoom) {
  content_.zoom = Clamped(zoom, Length());
  update();
}

void ScopeScreen::SetReference(std::shared_ptr<const Frame> reference, const QString& name) {
  reference_ = std::move(reference);
  content_.reference = reference_.get();
  content_.reference_name = name.toStdString();
  update();
}

void ScopeScreen::SetXy(XyView xy) {
  content_.xy = xy;
  update();
}

uint64_t ScopeScreen::Length() const {
  return frame_ ? frame_->info.length : content_.knobs.record_length;
}

double ScopeScreen::ScreenFraction(int x) const {
  return static_cast<double>(x - TraceArea(size()).left()) / TraceArea(size()).width();
}

void ScopeScreen::Zoomed(Zoom zoom) {
  if (zoom == content_.zoom) return;
  content_.zoom = zoom;
  update();
  emit ZoomChanged(zoom);
}

void ScopeScreen::wheelEvent(QWheelEvent* event) {
  const double notches = static_cast<double>(event->angleDelta().y()) / WHEEL_NOTCH;
  if (notches == 0) return;
  Zoomed(ZoomedAbout(content_.zoom, std::pow(ZOOM_STEP, notches),
                     ScreenFraction(static_cast<int>(event->position().x())), Length()));
  event->accept();
}

void ScopeScreen::keyPressEvent(QKeyEvent* event) {
  const uint64_t n = Length();
  const Zoom z = content_.zoom;
  const std::pair<int, Zoom> keys[] = {
      {Qt::Key_Plus, ZoomedAbout(z, ZOOM_STEP, 0.5, n)},   {Qt::Key_Equal, ZoomedAbout(z, ZOOM_STEP, 0.5, n)},
      {Qt::Key_Minus, ZoomedAbout(z, 1 / ZOOM_STEP, 0.5, n)}, {Qt::Key_Left, Panned(z, -PAN_STEP, n)},
      {Qt::Key_Right, Panned(z, PAN_STEP, n)},               {Qt::Key_Home, Zoom{}}};
  for (const auto& [key, zoom] : keys) {
    if (event->key() == key) {
      Zoomed(zoom);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void ScopeScreen::paintEvent(QPaintEvent*) {
  if (image_.size() != size()) image_ = QImage(size(), QImage::Format_RGB32);
  painter_.Paint(image_, content_);
  QPainter p(this);
  p.drawImage(0, 0, image_);
  if (drag_ == Drag::RECTANGLE) {
    const QRect area = TraceArea(size());
    p.fillRect(QRect(QPoint(drag_from_.x(), area.top()), QPoint(drag_at_.x(), area.bottom())).normalized(),
               RECTANGLE_COLOUR);
  }
  ++frames_painted_;
}

ScopeScreen::Drag ScopeScreen::HitTest(QPoint p) const {
  const QRect area = TraceArea(size());
  const Knobs& k = content_.knobs;
  if (LayoutOf(size()).overview.contains(p)) return frame_ && !frame_->strip ? Drag::OVERVIEW : Drag::NONE;
  if (content_.xy.on || !area.contains(p)) return Drag::NONE;
  if (!k.roll) {
    if (std::abs(p.x() - area.right()) <= GRAB_PIXELS * 2 &&
        std::abs(p.y() - LevelMarkerY()) <= GRAB_PIXELS) {
      return Drag::LEVEL;
    }
    if (p.y() - area.top() <= GRAB_PIXELS * 2 && std::abs(p.x() - PositionMarkerX()) <= GRAB_PIXELS) {
      return Drag::POSITION;
    }
  }
  const Drag empty = k.roll ? Drag::NONE : Drag::RECTANGLE;
  if (!content_.cursors_on) return empty;
  const ScreenMap map = Map();
  const ChannelKnobs& ch = k.channel[content_.cursor_channel];
  const Cursors& c = content_.cursors;
  const std::pair<Drag, double> lines[] = {
      {Drag::T1, p.x() - map.XOfTime(c.t1)},         {Drag::T2, p.x() - map.XOfTime(c.t2)},
      {Drag::V1, p.y() - YOfVolts(map, ch, c.v1)},   {Drag::V2, p.y() - YOfVolts(map, ch, c.v2)}};
  for (auto [drag, distance] : lines) {
    if (std::fabs(distance) <= GRAB_PIXELS) return drag;
  }
  return empty;
}

void ScopeScreen::DragTo(QPoint p) {
  const QRect area = TraceArea(size());
  const Knobs& k = content_.knobs;
  const ScreenMap map = Map();
  const ChannelKnobs& source = k.channel[k.trigger_source];
  const ChannelKnobs& cursor = k.channel[content_.cursor_channel];
  const double divisions = map.DivisionsOfY(p.y() - area.top());
  Cursors c = content_.cursors;
  switch (drag_) {
    case Drag::LEVEL:
      emit LevelDragged(LevelAtDivisions(divisions, source.volts_per_div, source.offset_v));
      return;
    case Drag::POSITION:
      emit PositionDragged(PositionAtFraction(static_cast<double>(p.x() - area.left()) / area.width()));
      return;
    case Drag::T1: c.t1 = map.TimeOfX(p.x()); break;
    case Drag::T2: c.t2 = map.TimeOfX(p.x()); break;
    case Drag::V1: c.v1 = LevelAtDivisions(divisions, cursor.volts_per_div, cursor.offset_v); break;
    case Drag::V2: c.v2 = LevelAtDivisions(divisions, cursor.volts_per_div, cursor.offset_v); break;
    case Drag::RECTANGLE:
      drag_at_ = p;
      update();
      return;
    case Drag::OVERVIEW:
      Zoomed(CentredOn(content_.zoom, OverviewFraction(size(), p.x()), Length()));
      return;
    case Drag::NONE: return;
  }
  content_.cursors = c;
  update();
  emit CursorsMoved(c);
}

void ScopeScreen::mousePressEvent(QMouseEvent* event) {
  drag_ = HitTest(event->position().toPoint());
  drag_from_ = drag_at_ = event->position().toPoint();
  DragTo(event->position().toPoint());
}

void ScopeScreen::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ != Drag::NONE) DragTo(event->position().toPoint());
}

void ScopeScreen::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ != Drag::NONE) DragTo(event->position().toPoint());
  if (drag_ == Drag::RECTANGLE && std::abs(drag_at_.x() - drag_from_.x()) >= MIN_RECTANGLE_PIXELS) {
    Zoomed(Between(content_.zoom, ScreenFraction(drag_from_.x()), ScreenFraction(drag_at_.x()), Length()));
  }
  drag_ = Drag::NONE;
  update();
}

}  // namespace kvview
