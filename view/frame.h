// One screenful of data handed from the acquisition thread to the window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "include/kvscope.h"

namespace kvview {

// The measurements of each channel over what the screen shows.
struct Measured {
  std::array<kv_measurements, KV_CHANNELS> values{};
  std::array<bool, KV_CHANNELS> ok{};  // false: not measured (off, or nothing shown)
};

struct Frame {
  kv_record_info info{};  // scales, sample rate, trigger index, over range
  // Converter codes per channel; empty for a channel that is off.
  std::array<std::vector<uint16_t>, KV_CHANNELS> codes;
  // Taken over the zoomed window, and only while the measurements show.
  Measured measured;
  // The record the codes came from, for saving; null when there is none.
  std::shared_ptr<const kv_record> record;
  // A strip chart (roll): the newest sample sits at the right edge.
  bool strip = false;
};

}  // namespace kvview
