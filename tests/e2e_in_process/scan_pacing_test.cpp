// kvsim paces a scan at the sample rate of its time base, through the USB
// library as an application scans: no run delivers samples before the
// instrument has taken them, and at a step too slow for the link a read is
// still answered well inside the link's time-out.
#include <gtest/gtest.h>

#include <chrono>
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

// Seconds a scan at `time_base` takes to deliver `samples` per channel,
// counted from just after its start.
double SecondsToScan(uint16_t time_base, uint32_t samples) {
  Scan scan(time_base);
  EXPECT_TRUE(scan.ok);
  auto start = Clock::now();
  while (scan.control.ReadProgress < samples) {
    if (scan.Call() != 1) {
      ADD_FAILURE() << "scan call failed at " << scan.control.ReadProgress;
      break;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ScanPacing, ScanIsNeverAheadOfTheTimeBase) {
  // Step 26: 5 kSa/s, a scan keeps one sample in four: 1250 a second, a
  // chunk of 32 every 25.6 ms. Unpaced, 1000 samples arrive in a few calls'
  // time; paced, not before 0.8 s less the chunk in flight. A slow host may
  // take longer, so only the lower bound holds whatever the load.
  constexpr double RATE = 1250.0;
  constexpr double SLACK = 2 * SLOW_CHUNK / RATE;
  simtest::SimHarness harness;
  for (int run = 0; run < 2; ++run) {
    EXPECT_GE(SecondsToScan(26, 1000), 1000 / RATE - SLACK) << "run " << run;
  }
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
