#include "view/record_frame.h"

namespace kvview {

std::shared_ptr<Frame> FrameOfRecord(std::shared_ptr<kv_record> record) {
  auto frame = std::make_shared<Frame>();
  frame->record = record;
  frame->info.size = sizeof frame->info;
  if (kv_record_info_get(record.get(), &frame->info) != KV_OK) return nullptr;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!(frame->info.channel_mask >> c & 1)) continue;
    frame->codes[c].resize(frame->info.length);
    if (kv_record_codes(record.get(), c, 0, frame->info.length, frame->codes[c].data()) != KV_OK) {
      frame->codes[c].clear();
    }
  }
  frame->strip = frame->info.streamed != 0;
  return frame;
}

std::shared_ptr<const Frame> LoadReference(const std::string& path, std::string* why) {
  kv_record* record = nullptr;
  const int status = kv_record_load(path.c_str(), &record);
  if (status != KV_OK) {
    const char* detail = kv_last_error(nullptr);
    *why = *detail ? detail : kv_strerror(status);
    return nullptr;
  }
  std::shared_ptr<Frame> frame = FrameOfRecord(std::shared_ptr<kv_record>(record, kv_record_free));
  if (!frame) *why = path + ": the record read back cannot be described";
  // Drawn on its own time axis against the live trigger: never as a strip.
  else frame->strip = false;
  return frame;
}

}  // namespace kvview
