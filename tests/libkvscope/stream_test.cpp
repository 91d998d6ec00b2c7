// Roll and scan through the layer: every sample delivered in order to the
// callback, roll mode left on every path, and a vanished instrument a clear
// failure rather than a pile of gaps.
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "KVHardDll.h"
#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

using Clock = std::chrono::steady_clock;

struct Collected {
  uint64_t next = 0;       // first index the next chunk must carry
  uint64_t samples = 0;
  bool in_order = true;
  bool volts_match = true;
  int stop_after = -1;     // chunks before the callback asks to stop; -1 never
  int chunks = 0;
  kvtest::KvsimProcess* kill = nullptr;  // killed after the first chunk
};

int Collect(void* user, const kv_chunk* chunk) {
  auto* c = static_cast<Collected*>(user);
  c->in_order = c->in_order && chunk->first == c->next;
  c->next = chunk->first + chunk->count;
  c->samples += chunk->count;
  // CH1 at 1 V/div around code 128: volts = (code - 128) / 25.
  for (size_t i = 0; i < chunk->count; ++i) {
    float expected = (static_cast<float>(chunk->codes[0][i]) - 128.0f) / 25.0f;
    c->volts_match = c->volts_match && std::fabs(chunk->volts[0][i] - expected) < 1e-5f;
  }
  ++c->chunks;
  if (c->kill != nullptr && c->chunks == 1) c->kill->Kill();
  return c->stop_after >= 0 && c->chunks >= c->stop_after;
}

class StreamTest : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    h_ = Open(AddressOf(GetParam(), sim_));
    ASSERT_TRUE(h_);
    kv_settings s = Defaults();
    s.sample_rate_hz = 5000;  // 1250 samples a second in a roll or a slow scan
    s.channel[1].enabled = s.channel[2].enabled = s.channel[3].enabled = 0;
    ASSERT_EQ(kv_set_settings(h_.get(), &s, nullptr), KV_OK) << kv_last_error(h_.get());
  }

  int State() {
    int state = -1;
    EXPECT_EQ(kv_get_state(h_.get(), &state), KV_OK) << kv_last_error(h_.get());
    return state;
  }

  kvtest::KvsimProcess sim_{KVSIM_PROGRAM};
  Handle h_;
};

TEST_P(StreamTest, RollAndScanDeliverEverySampleInOrder) {
  for (int kind : {KV_STREAM_ROLL, KV_STREAM_SCAN}) {
    SCOPED_TRACE(kind);
    Collected c;
    kv_record_info info{};
    info.size = sizeof info;
    kv_stream_stats stats{};
    stats.size = sizeof stats;
    ASSERT_EQ(kv_stream(h_.get(), kind, 700, Collect, &c, &info, &stats), KV_OK) << kv_last_error(h_.get());
    EXPECT_EQ(c.samples, 700u);
    EXPECT_EQ(stats.samples, 700u);
    EXPECT_EQ(stats.gaps, 0u);
    EXPECT_TRUE(c.in_order);
    EXPECT_TRUE(c.volts_match);
    EXPECT_EQ(info.streamed, kind);
    EXPECT_NEAR(info.sample_rate_hz, 1250, 0.1);
    EXPECT_NE(State(), KV_STATE_ROLL);
  }
  kv_record* r = nullptr;  // a capture after a stream sends its own settings again
  ASSERT_EQ(kv_capture(h_.get(), &r), KV_OK) << kv_last_error(h_.get());
  EXPECT_EQ(InfoOf(r).length, Defaults().record_length);
  kv_record_free(r);
}

// A callback that stops, and kv_abort from another thread: the stream ends
// with what arrived and roll mode off.
TEST_P(StreamTest, StoppedOrAbortedRollsLeaveRollMode) {
  Collected stopping;
  stopping.stop_after = 2;
  kv_stream_stats stats{};
  stats.size = sizeof stats;
  EXPECT_EQ(kv_stream(h_.get(), KV_STREAM_ROLL, 100000, Collect, &stopping, nullptr, &stats), KV_ERR_ABORTED);
  EXPECT_EQ(stats.samples, stopping.samples);
  EXPECT_NE(State(), KV_STATE_ROLL);

  Collected running;
  auto stream = std::async(std::launch::async, [&] {
    return kv_stream(h_.get(), KV_STREAM_ROLL, 100000, Collect, &running, nullptr, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kv_abort(h_.get()), KV_OK);
  ASSERT_EQ(stream.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stream.get(), KV_OK);
  EXPECT_GT(running.samples, 0u);
  EXPECT_LT(running.samples, 100000u);
  EXPECT_NE(State(), KV_STATE_ROLL);
}

// The instrument dies after the first chunk: the stream fails at once with
// "gone", without thousands of gaps or seconds of spinning.
TEST_P(StreamTest, VanishedInstrumentEndsTheStreamClearly) {
  h_.reset();  // each round has its own instrument
  for (int kind : {KV_STREAM_ROLL, KV_STREAM_SCAN}) {
    SCOPED_TRACE(kind);
    kvtest::KvsimProcess sim(KVSIM_PROGRAM);
    Handle h = Open(AddressOf(GetParam(), sim));
    ASSERT_TRUE(h);
    Collected c;
    c.kill = &sim;
    kv_stream_stats stats{};
    stats.size = sizeof stats;
    auto start = Clock::now();
    EXPECT_EQ(kv_stream(h.get(), kind, 100000, Collect, &c, nullptr, &stats), KV_ERR_GONE);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_LE(stats.gaps, 1u);
    std::string detail = kv_last_error(h.get());
    EXPECT_NE(detail.find("does not answer"), std::string::npos) << detail;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, StreamTest, ::testing::Values(Link::USB, Link::LAN),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace layertest
