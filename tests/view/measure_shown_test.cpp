// Measurements over the shown part of a record: a record whose first half
// is 1 kHz and second half 2 kHz reads as the half the window shows.
#include "view/measure_shown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kvview {
namespace {

constexpr uint64_t LENGTH = 100'000;
constexpr double RATE = 1e6;

std::shared_ptr<Frame> TwoHalves() {
  auto f = std::make_shared<Frame>();
  f->info.size = sizeof f->info;
  f->info.length = LENGTH;
  f->info.sample_rate_hz = RATE;
  f->info.seconds_per_div = LENGTH / RATE / 10;
  f->info.trigger_index = LENGTH / 2.0;
  f->info.midscale_code = 128;
  f->info.codes_per_div = 25;
  f->info.channel_mask = 0b0101;
  for (int c = 0; c < KV_CHANNELS; ++c) f->info.volts_per_div[c] = 1;
  f->codes[0].resize(LENGTH);
  f->codes[2].resize(LENGTH);
  for (uint64_t i = 0; i < LENGTH; ++i) {
    const double hz = i < LENGTH / 2 ? 1000 : 2000;
    const double amplitude = i < LENGTH / 2 ? 25 : 50;  // 1 V, then 2 V
    f->codes[0][i] = static_cast<uint16_t>(std::lround(128 + amplitude * std::sin(2 * M_PI * hz * i / RATE)));
    f->codes[2][i] = 128;
  }
  const uint16_t* codes[KV_CHANNELS] = {f->codes[0].data(), nullptr, f->codes[2].data(), nullptr};
  kv_record* record = nullptr;
  EXPECT_EQ(kv_record_create(&f->info, codes, &record), KV_OK);
  f->record = std::shared_ptr<const kv_record>(record, [](const kv_record* r) {
    kv_record_free(const_cast<kv_record*>(r));
  });
  return f;
}

TEST(MeasureShown, TheWindowShownIsWhatIsMeasured) {
  const std::shared_ptr<Frame> frame = TwoHalves();
  struct Case {
    Zoom zoom;
    double frequency_hz, vpp;
  } cases[] = {{{0, 0.5}, 1000, 2}, {{0.5, 1}, 2000, 4}, {{0.6, 0.7}, 2000, 4}, {{0, 1}, NAN, 4}};
  for (const Case& c : cases) {
    const Measured m = MeasureShown(*frame, c.zoom);
    ASSERT_TRUE(m.ok[0]) << c.zoom.from;
    if (std::isfinite(c.frequency_hz)) {
      EXPECT_NEAR(m.values[0].frequency_hz, c.frequency_hz, c.frequency_hz * 0.01) << c.zoom.from;
    }
    EXPECT_NEAR(m.values[0].vpp, c.vpp, 0.1) << c.zoom.from << ":" << c.zoom.to;
    EXPECT_TRUE(m.ok[2]) << "a flat channel is measured too";
    EXPECT_FALSE(m.ok[1] || m.ok[3]) << "channels off are not";
  }
  EXPECT_FALSE(MeasureShown(*frame, {0.5, 0.5 + 1.0 / LENGTH}).ok[0]) << "one sample is nothing to measure";
}

}  // namespace
}  // namespace kvview
