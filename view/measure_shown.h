// Measurements over the part of a record the screen shows: the layer
// measures the zoomed window's samples only.
#pragma once

#include "view/frame.h"
#include "view/zoom.h"

namespace kvview {

// Each channel of `frame` measured by kv_measure over the samples `zoom`
// shows (the whole record when it is whole; not measured when fewer than
// two samples are shown).
Measured MeasureShown(const Frame& frame, Zoom zoom);

}  // namespace kvview
