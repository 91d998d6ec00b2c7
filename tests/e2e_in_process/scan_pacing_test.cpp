// kvsim paces a scan at the sample rate of its time base, through the USB
// library as an application scans: a scan read for a fixed time yields the
// same count every run, give or take one chunk, and at a step too slow for
// the link a read is still answered well inside the link's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "KVHardDll.h"
#include "tests/sim/sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t RECORD = 1u << 20;  // longer than any scan here runs
constexpr uint32_t SLOW_CHUNK = 32;    // samples a scan call adds from step 24 on

struct Scan {
  explicit Scan(uint16_t time_base) {
    for (auto& c : channels) c.assign(1024, 0);
    control.ChannelMask = 0xF;
    control.TimeBaseIndex = time_base;
    control.ReadLength = RECORD;
    ok = dsoKVSetSampleRate(0, time_base, 0) == 1 &&
         dsoKVSetHTriggerLength(0, RECORD, 0, time_base, 0) == 1 && dsoKVStartCollectData(0) == 1;
  }
  uint16_t Call() {
    return dsoKVGetScanData(0, channels[0].data(), channels[1].data(), channels[2].data(),
                            channels[3].data(), &control);
  }
  std::vector<uint16_t> channels[4];
  ReadControl control{};
  bool ok = false;
};

// Samples per channel a scan at `time_base` has delivered after `seconds`.
uint32_t ScannedIn(uint16_t time_base, double seconds) {
  Scan scan(time_base);
  EXPECT_TRUE(scan.ok);
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
  while (Clock::now() < deadline) EXPECT_EQ(scan.Call(), 1);
  return scan.control.ReadProgress;
}

TEST(ScanPacing, CountFollowsTheTimeBaseEveryRun) {
  simtest::SimHarness harness;
  // Step 26: 5 kSa/s, a scan keeps one sample in four: 1250 a second.
  uint32_t first = ScannedIn(26, 0.8), second = ScannedIn(26, 0.8);
  EXPECT_LE(std::abs(static_cast<int>(first) - static_cast<int>(second)),
            static_cast<int>(SLOW_CHUNK));
  for (uint32_t count : {first, second}) EXPECT_NEAR(count, 1000, 2 * SLOW_CHUNK);
}

TEST(ScanPacing, SlowStepAnswersEveryReadWellInsideTheTimeOut) {
  simtest::SimHarness harness;
  // Step 37: one chunk of 128 groups takes far longer than a link time-out.
  Scan scan(37);
  ASSERT_TRUE(scan.ok);
  for (int call = 0; call < 4; ++call) {
    auto start = Clock::now();
    EXPECT_EQ(scan.Call(), 1) << call;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << call;
  }
  EXPECT_GT(scan.control.ReadProgress, 0u);
}

}  // namespace
