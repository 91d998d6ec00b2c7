#include "view/scope_screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "view/screen_map.h"

namespace kvview {
namespace {

constexpr int GRAB_PIXELS = 8;  // how near a marker or cursor a press takes it

ScreenMap KnobMap(QSize size, const Knobs& k) {
  const QRect area = TraceArea(size);
  return ScreenMap(area.width(), area.height(), k.seconds_per_div, k.trigger_position / 100);
}

double YOfVolts(const ScreenMap& map, const ChannelKnobs& ch, double volts) {
  return map.YOfDivisions((volts + ch.offset_v) / ch.volts_per_div);
}

}  // namespace

ScopeScreen::ScopeScreen(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(400, 300);
}

void ScopeScreen::SetFrame(std::shared_ptr<const Frame> frame) {
  frame_ = std::move(frame);
  content_.frame = frame_.get();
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
  return static_cast<int>(std::lround(KnobMap(size(), k).YOfDivisions(
      std::clamp(divisions, -SCREEN_HALF_DIVISIONS, SCREEN_HALF_DIVISIONS))));
}

int ScopeScreen::PositionMarkerX() const {
  return static_cast<int>(std::lround(KnobMap(size(), content_.knobs).XOfTime(0)));
}

void ScopeScreen::paintEvent(QPaintEvent*) {
  if (image_.size() != size()) image_ = QImage(size(), QImage::Format_RGB32);
  painter_.Paint(image_, content_);
  QPainter(this).drawImage(0, 0, image_);
  ++frames_painted_;
}

ScopeScreen::Drag ScopeScreen::HitTest(QPoint p) const {
  const QRect area = TraceArea(size());
  const Knobs& k = content_.knobs;
  if (!k.roll) {
    if (std::abs(p.x() - area.right()) <= GRAB_PIXELS * 2 &&
        std::abs(p.y() - LevelMarkerY()) <= GRAB_PIXELS) {
      return Drag::LEVEL;
    }
    if (p.y() - area.top() <= GRAB_PIXELS * 2 && std::abs(p.x() - PositionMarkerX()) <= GRAB_PIXELS) {
      return Drag::POSITION;
    }
  }
  if (!content_.cursors_on) return Drag::NONE;
  const ScreenMap map = KnobMap(size(), k);
  const ChannelKnobs& ch = k.channel[content_.cursor_channel];
  const Cursors& c = content_.cursors;
  const std::pair<Drag, double> lines[] = {
      {Drag::T1, p.x() - map.XOfTime(c.t1)},         {Drag::T2, p.x() - map.XOfTime(c.t2)},
      {Drag::V1, p.y() - YOfVolts(map, ch, c.v1)},   {Drag::V2, p.y() - YOfVolts(map, ch, c.v2)}};
  for (auto [drag, distance] : lines) {
    if (std::fabs(distance) <= GRAB_PIXELS) return drag;
  }
  return Drag::NONE;
}

void ScopeScreen::DragTo(QPoint p) {
  const QRect area = TraceArea(size());
  const Knobs& k = content_.knobs;
  const ScreenMap map = KnobMap(size(), k);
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
    case Drag::NONE: return;
  }
  content_.cursors = c;
  update();
  emit CursorsMoved(c);
}

void ScopeScreen::mousePressEvent(QMouseEvent* event) {
  drag_ = HitTest(event->position().toPoint());
  DragTo(event->position().toPoint());
}

void ScopeScreen::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ != Drag::NONE) DragTo(event->position().toPoint());
}

void ScopeScreen::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ != Drag::NONE) DragTo(event->position().toPoint());
  drag_ = Drag::NONE;
}

}  // namespace kvview
