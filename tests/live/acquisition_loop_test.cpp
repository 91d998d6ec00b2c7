// The acquisition loop on a kvsim instrument over USB: run, single, stop,
// force, a capture set aside while the instrument is held, and a failed
// capture that leaves no record.
#include "live/acquisition_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/support/kvsim_process.h"

namespace kvlive {
namespace {

using namespace std::chrono_literals;

class LoopTest : public ::testing::Test {
 protected:
  LoopTest() {
    EXPECT_EQ(kv_open("usb:0", &h_), KV_OK) << kv_last_error(nullptr);
    Apply(false);
  }
  ~LoopTest() override { kv_close(h_); }

  // Short records; `waiting`: normal sweep at a level CH1's 2 V sine never
  // reaches, so a capture waits until forced or ended.
  void Apply(bool waiting) {
    kv_settings s{};
    s.size = sizeof s;
    kv_settings_init(&s);
    s.record_length = 1000;
    s.sample_rate_hz = 2e6;
    s.channel[0].volts_per_div = 5;
    s.trigger_level_v = waiting ? 20 : 0;
    s.sweep = waiting ? KV_SWEEP_NORMAL : KV_SWEEP_AUTO;
    s.trigger_timeout_s = 0.05;
    ASSERT_EQ(kv_set_settings(h_, &s, nullptr), KV_OK) << kv_last_error(h_);
  }

  // WaitIdle on another thread, failing the test when it takes longer than `limit`.
  static Outcome WaitIdleWithin(AcquisitionLoop& loop, std::chrono::seconds limit) {
    auto idle = std::async(std::launch::async, [&] { return loop.WaitIdle(); });
    if (idle.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the loop did not become idle";
      loop.Shutdown();
    }
    return idle.get();
  }

  kvtest::KvsimProcess sim_{KVSIM_PROGRAM};
  kv_instrument* h_ = nullptr;
};

TEST_F(LoopTest, SingleTakesOneRecordAndRunTakesThemUntilStopped) {
  std::atomic<uint64_t> heard{0};
  AcquisitionLoop loop(h_, {}, [&](const Outcome& o) { heard = o.number; });
  loop.SetMode(Mode::SINGLE);
  Outcome single = WaitIdleWithin(loop, 5s);
  EXPECT_EQ(single.status, KV_OK) << single.detail;
  EXPECT_TRUE(single.record);
  EXPECT_EQ(single.number, 1u);
  EXPECT_EQ(loop.mode(), Mode::STOPPED);

  loop.SetMode(Mode::RUNNING);
  while (heard < 4) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(loop.capturing());
  loop.SetMode(Mode::STOPPED);
  EXPECT_FALSE(loop.capturing());
  Outcome last = loop.Last();
  EXPECT_EQ(last.status, KV_OK) << last.detail;
  EXPECT_GE(last.number, 4u);
  EXPECT_EQ(last.number, heard.load()) << "every capture that ended was heard";
}

// Stop ends a capture waiting for ever, and it is no outcome; a hold sets
// one aside the same way, and it starts again, with the settings then in
// force, once the hold is gone; Force takes the waiting record.
TEST_F(LoopTest, WaitingCapturesEndOrResumeAsAsked) {
  Apply(true);
  AcquisitionLoop loop(h_);
  loop.SetMode(Mode::SINGLE);
  std::this_thread::sleep_for(200ms);
  loop.SetMode(Mode::STOPPED);
  EXPECT_FALSE(loop.capturing());
  EXPECT_EQ(loop.Last().number, 0u) << "a stopped capture is no outcome";

  loop.SetMode(Mode::SINGLE);
  std::this_thread::sleep_for(200ms);
  {
    AcquisitionLoop::Hold hold = loop.Acquire();
    EXPECT_EQ(loop.Last().number, 0u);
    Apply(false);  // reaches the instrument while the capture is set aside
  }
  Outcome resumed = WaitIdleWithin(loop, 5s);
  EXPECT_EQ(resumed.status, KV_OK) << resumed.detail;
  EXPECT_EQ(resumed.number, 1u);

  Apply(true);
  loop.SetMode(Mode::SINGLE);
  std::this_thread::sleep_for(200ms);
  loop.Force();
  Outcome forced = WaitIdleWithin(loop, 5s);
  ASSERT_EQ(forced.status, KV_OK) << forced.detail;
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(forced.record.get(), &info);
  EXPECT_TRUE(info.forced);
}

// A capture of a vanished instrument fails with no record, and stops the
// loop even where failures are retried.
TEST_F(LoopTest, AFailedCaptureLeavesNoRecordAndAVanishedInstrumentStops) {
  AcquisitionLoop loop(h_, {.retry_after_failure_s = 0.01, .min_interval_s = 0});
  loop.SetMode(Mode::SINGLE);
  ASSERT_TRUE(WaitIdleWithin(loop, 5s).record);
  sim_.Kill();
  loop.SetMode(Mode::RUNNING);
  Outcome failed = WaitIdleWithin(loop, 10s);
  EXPECT_EQ(failed.status, KV_ERR_GONE);
  EXPECT_FALSE(failed.record) << "the record before it is not handed out again";
  EXPECT_FALSE(failed.detail.empty());
  EXPECT_EQ(loop.mode(), Mode::STOPPED);
}

}  // namespace
}  // namespace kvlive
