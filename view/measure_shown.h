// The part of a record the screen shows, as a record of the layer's, and
// the measurements over it: the layer measures the zoomed window only.
#pragma once

#include <memory>

#include "view/frame.h"
#include "view/zoom.h"

namespace kvview {

// A record of `range` of the samples `codes` (one pointer per channel of
// `info`'s mask, the whole record's) describe; null when the layer refuses.
// The caller frees it.
kv_record* PartRecord(const kv_record_info& info, const uint16_t* const codes[KV_CHANNELS],
                      SampleRange range);

// The samples of `frame` that `zoom` shows, as a record: the frame's own
// when the whole record is shown, else one made of the frame's codes. Null
// when fewer than two samples are shown or the layer refuses.
std::shared_ptr<const kv_record> ShownRecord(const Frame& frame, Zoom zoom);

// Each channel of `frame` measured by kv_measure over `shown` (a record of
// ShownRecord's); nothing measured for a null one.
Measured MeasureRecord(const Frame& frame, const kv_record* shown);

// The two together: `frame` measured over the samples `zoom` shows.
Measured MeasureShown(const Frame& frame, Zoom zoom);

}  // namespace kvview
