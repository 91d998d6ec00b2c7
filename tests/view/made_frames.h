// Frames made in the test from a formula, with the layer's record of them,
// as the acquisition would hand them over: 1 V/div, 25 codes a division.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "view/frame.h"

namespace kvview {

// `length` samples at `rate` of the channels in `mask`, channel c's sample
// i the code `code(c, i)` (rounded); the trigger in the middle. The record
// is null (and the test fails) when the layer refuses it.
inline std::shared_ptr<Frame> MadeFrame(uint64_t length, double rate, uint32_t mask,
                                        const std::function<double(int, uint64_t)>& code) {
  auto f = std::make_shared<Frame>();
  f->info.size = sizeof f->info;
  f->info.length = length;
  f->info.sample_rate_hz = rate;
  f->info.seconds_per_div = length / rate / 10;
  f->info.trigger_index = length / 2.0;
  f->info.midscale_code = 128;
  f->info.codes_per_div = 25;
  f->info.channel_mask = mask;
  const uint16_t* codes[KV_CHANNELS] = {};
  for (int c = 0; c < KV_CHANNELS; ++c) {
    f->info.volts_per_div[c] = 1;
    if (!(mask >> c & 1)) continue;
    f->codes[c].resize(length);
    for (uint64_t i = 0; i < length; ++i) f->codes[c][i] = static_cast<uint16_t>(std::lround(code(c, i)));
    codes[c] = f->codes[c].data();
  }
  kv_record* record = nullptr;
  EXPECT_EQ(kv_record_create(&f->info, codes, &record), KV_OK);
  f->record = std::shared_ptr<const kv_record>(record, [](const kv_record* r) {
    kv_record_free(const_cast<kv_record*>(r));
  });
  return f;
}

}  // namespace kvview
