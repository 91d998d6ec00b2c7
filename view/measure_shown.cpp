#include "view/measure_shown.h"

namespace kvview {
namespace {

// A record of the shown samples, built from the frame's own codes.
kv_record* ShownRecord(const Frame& frame, SampleRange shown) {
  kv_record_info info = frame.info;
  info.length = shown.last - shown.first;
  info.trigger_index -= static_cast<double>(shown.first);
  const uint16_t* codes[KV_CHANNELS] = {};
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (frame.codes[c].size() == frame.info.length) codes[c] = frame.codes[c].data() + shown.first;
    else info.channel_mask &= ~(1u << c);
  }
  kv_record* record = nullptr;
  return kv_record_create(&info, codes, &record) == KV_OK ? record : nullptr;
}

}  // namespace

Measured MeasureShown(const Frame& frame, Zoom zoom) {
  Measured out;
  const SampleRange shown = ShownSamples(zoom, frame.info.length);
  if (shown.last - shown.first < 2) return out;
  const bool whole = shown.first == 0 && shown.last == frame.info.length;
  kv_record* part = whole ? nullptr : ShownRecord(frame, shown);
  const kv_record* record = whole ? frame.record.get() : part;
  if (!record) return out;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (frame.codes[c].empty()) continue;
    out.values[c].size = sizeof(kv_measurements);
    out.ok[c] = kv_measure(record, c, &out.values[c]) == KV_OK;
  }
  kv_record_free(part);
  return out;
}

}  // namespace kvview
