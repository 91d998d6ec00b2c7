// Measurements over the shown part of a record: a record whose first half
// is 1 kHz and second half 2 kHz reads as the half the window shows.
#include "view/measure_shown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/view/made_frames.h"

namespace kvview {
namespace {

constexpr uint64_t LENGTH = 100'000;
constexpr double RATE = 1e6;

// Channel 1 a 1 kHz sine of 1 V, then a 2 kHz one of 2 V; channel 3 flat.
std::shared_ptr<Frame> TwoHalves() {
  return MadeFrame(LENGTH, RATE, 0b0101, [](int c, uint64_t i) {
    const bool first = i < LENGTH / 2;
    return c == 2 ? 128 : 128 + (first ? 25 : 50) * std::sin(2 * M_PI * (first ? 1000 : 2000) * i / RATE);
  });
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
