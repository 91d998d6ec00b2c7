#include "view/measure_shown.h"

namespace kvview {

kv_record* PartRecord(const kv_record_info& whole, const uint16_t* const codes[KV_CHANNELS],
                      SampleRange range) {
  kv_record_info info = whole;
  info.length = range.last - range.first;
  info.trigger_index -= static_cast<double>(range.first);
  const uint16_t* part[KV_CHANNELS] = {};
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (info.channel_mask >> c & 1) part[c] = codes[c] + range.first;
  }
  kv_record* record = nullptr;
  return kv_record_create(&info, part, &record) == KV_OK ? record : nullptr;
}

std::shared_ptr<const kv_record> ShownRecord(const Frame& frame, Zoom zoom) {
  const SampleRange shown = ShownSamples(zoom, frame.info.length);
  if (shown.last - shown.first < 2) return nullptr;
  if (shown.first == 0 && shown.last == frame.info.length) return frame.record;
  kv_record_info info = frame.info;
  const uint16_t* codes[KV_CHANNELS] = {};
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (frame.codes[c].size() == frame.info.length) codes[c] = frame.codes[c].data();
    else info.channel_mask &= ~(1u << c);
  }
  kv_record* part = PartRecord(info, codes, shown);
  if (!part) return nullptr;
  return std::shared_ptr<const kv_record>(part, [](const kv_record* r) { kv_record_free(const_cast<kv_record*>(r)); });
}

Measured MeasureRecord(const Frame& frame, const kv_record* shown) {
  Measured out;
  if (!shown) return out;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (frame.codes[c].empty()) continue;
    out.values[c].size = sizeof(kv_measurements);
    out.ok[c] = kv_measure(shown, c, &out.values[c]) == KV_OK;
  }
  return out;
}

Measured MeasureShown(const Frame& frame, Zoom zoom) {
  return MeasureRecord(frame, ShownRecord(frame, zoom).get());
}

}  // namespace kvview
