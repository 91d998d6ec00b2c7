// Triggered captures in volts through the layer, over USB and LAN, against
// kvsim's default inputs: CH1 a 1 kHz sine of 2 V peak, CH2 a 2 kHz square
// of 1 V, CH3 a 500 Hz triangle of 1.5 V.
#include <algorithm>
#include <cmath>

#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

class CaptureTest : public ::testing::TestWithParam<Link> {
 protected:
  kvtest::KvsimProcess sim_{KVSIM_PROGRAM};
  Handle h_ = Open(AddressOf(GetParam(), sim_));

  Record Capture(const kv_settings& s, kv_settings* chosen = nullptr) {
    kv_settings picked{};
    picked.size = sizeof picked;
    EXPECT_EQ(kv_set_settings(h_.get(), &s, &picked), KV_OK) << kv_last_error(h_.get());
    if (chosen != nullptr) *chosen = picked;
    kv_record* r = nullptr;
    int status = kv_capture(h_.get(), &r);
    EXPECT_EQ(status, KV_OK) << kv_last_error(h_.get());
    return Record(r);
  }
};

// Every length is delivered exactly, and every sample is one the instrument
// sent: none of the sine's samples lies outside its 2 V peak. A readout moves
// whole blocks of 128 samples; where the trigger address falls decides how
// much of a shorter last block a plain readout leaves unread, so lengths just
// under a multiple are taken several times.
TEST_P(CaptureTest, AnyRecordLengthIsDeliveredWithoutFabricatedSamples) {
  std::vector<uint32_t> lengths = {1, 100, 1000, 4097, 10240};
  lengths.insert(lengths.end(), 12, 255);
  for (uint32_t length : lengths) {
    SCOPED_TRACE(length);
    kv_settings s = Defaults();
    s.record_length = length;
    s.sample_rate_hz = 2e6;
    Record r = Capture(s);
    ASSERT_TRUE(r);
    kv_record_info info = InfoOf(r.get());
    EXPECT_EQ(info.length, length);
    EXPECT_EQ(info.channel_mask, 0xFu);
    std::vector<float> v = Volts(r.get(), 0);
    for (float volts : v) ASSERT_LE(std::fabs(volts), 2.2f);
    EXPECT_EQ(info.over_range_mask, 0u);
  }
}

// The record's time 0 is the trigger: a rising crossing of 0 V on CH1.
TEST_P(CaptureTest, TimeZeroIsTheTriggerCrossing) {
  for (double position : {10.0, 50.0, 90.0}) {
    SCOPED_TRACE(position);
    kv_settings s = Defaults();
    s.sample_rate_hz = 2e6;
    s.record_length = 10000;
    s.trigger_position = position;
    s.trigger_level_v = 0;
    Record r = Capture(s);
    ASSERT_TRUE(r);
    kv_record_info info = InfoOf(r.get());
    EXPECT_FALSE(info.forced);
    std::vector<float> v = Volts(r.get(), 0);
    auto t0 = static_cast<size_t>(info.trigger_index);
    ASSERT_GT(t0, 3u);
    ASSERT_LT(t0 + 3, v.size());
    // 2 MS/s and a 1 kHz sine of 2 V: 6.3 mV a sample at the crossing, 80 mV a code.
    EXPECT_LE(v[t0 - 3], 0.1f);
    EXPECT_GE(v[t0 + 3], -0.1f);
    EXPECT_LT(v[t0 - 3], v[t0 + 3]);
    std::vector<double> t(3);
    ASSERT_EQ(kv_record_time(r.get(), t0 - 1, 3, t.data()), KV_OK);
    EXPECT_DOUBLE_EQ(t[1], 0.0);
    EXPECT_NEAR(t[2] - t[1], 1 / info.sample_rate_hz, 1e-15);
  }
}

// Each channel keeps its own scale: the sine clips at 0.2 V/div on CH1 and
// is whole at 1 V/div on CH2's square.
TEST_P(CaptureTest, VoltsPerDivisionPerChannelAndOverRange) {
  kv_settings s = Defaults();
  s.sample_rate_hz = 2e6;
  s.channel[0].volts_per_div = 0.2;
  s.channel[1].volts_per_div = 1;
  s.channel[2].enabled = 0;
  s.channel[3].enabled = 0;
  Record r = Capture(s);
  ASSERT_TRUE(r);
  kv_record_info info = InfoOf(r.get());
  EXPECT_EQ(info.channel_mask, 0x3u);
  EXPECT_DOUBLE_EQ(info.volts_per_div[0], 0.2);
  EXPECT_DOUBLE_EQ(info.volts_per_div[1], 1.0);
  EXPECT_EQ(info.over_range_mask, 0x1u);
  std::vector<float> square = Volts(r.get(), 1);
  auto [low, high] = std::minmax_element(square.begin(), square.end());
  EXPECT_NEAR(*high - *low, 2.0, 0.15);  // a 1 V square: -1 V to +1 V
  float buffer[4];
  EXPECT_EQ(kv_record_volts(r.get(), 2, 0, 4, buffer), KV_ERR_RANGE);  // channel off
  EXPECT_EQ(kv_record_volts(r.get(), 0, info.length - 2, 4, buffer), KV_ERR_RANGE);
}

// Captures in a loop reuse the arrays of freed records: a record still held
// keeps its own samples while later ones are taken, and a record may outlive
// the handle that captured it.
TEST_P(CaptureTest, HeldRecordsKeepTheirSamplesAndOutliveTheHandle) {
  kv_settings s = Defaults();
  s.sample_rate_hz = 2e6;
  s.record_length = 4096;
  Record held = Capture(s);
  ASSERT_TRUE(held);
  std::vector<uint16_t> before(4096);
  ASSERT_EQ(kv_record_codes(held.get(), 0, 0, before.size(), before.data()), KV_OK);
  Record last;
  for (uint32_t length : {4096u, 100u, 10240u}) {
    s.record_length = length;
    s.channel[1].enabled = length != 100;
    last = Capture(s);
    ASSERT_TRUE(last);
    EXPECT_EQ(InfoOf(last.get()).length, length);
    for (float volts : Volts(last.get(), 0)) ASSERT_LE(std::fabs(volts), 2.2f);
  }
  std::vector<uint16_t> after(4096);
  ASSERT_EQ(kv_record_codes(held.get(), 0, 0, after.size(), after.data()), KV_OK);
  EXPECT_EQ(after, before);
  h_.reset();
  held.reset();
  EXPECT_EQ(Volts(last.get(), 1).size(), 10240u);
}

INSTANTIATE_TEST_SUITE_P(Links, CaptureTest, ::testing::Values(Link::USB, Link::LAN),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace layertest

namespace layertest {
namespace {

int CountChunk(void*, const kv_chunk*) { return 0; }

// A capture's fixed cost over USB: open, settings and the capture (or a
// stream) together open the device link at most 20 times, whatever the
// length; kvsim refuses every open after the 20th.
TEST(UsbLinkOpens, AnyCaptureOpensTheLinkAtMostTwentyTimes) {
  struct Case {
    const char* name;
    uint32_t length;
    double rate;
    int stream;  // 0: a triggered record
  } cases[] = {
      {"short record", 10240, 2e6, 0},
      {"long record", 1u << 20, 100e6, 0},
      {"roll", 10240, 5000, KV_STREAM_ROLL},
      {"scan", 10240, 5000, KV_STREAM_SCAN},
  };
  for (const Case& c : cases) {
    kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--refuse-opens-after", "20"});
    Handle h = Open("usb:0");
    ASSERT_TRUE(h) << c.name;
    kv_settings s = Defaults();
    s.record_length = c.length;
    s.sample_rate_hz = c.rate;
    ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << c.name << ": " << kv_last_error(h.get());
    if (c.stream == 0) {
      kv_record* r = nullptr;
      EXPECT_EQ(kv_capture(h.get(), &r), KV_OK) << c.name << ": " << kv_last_error(h.get());
      kv_record_free(r);
    } else {
      EXPECT_EQ(kv_stream(h.get(), c.stream, 300, CountChunk, nullptr, nullptr, nullptr), KV_OK)
          << c.name << ": " << kv_last_error(h.get());
    }
  }
}

}  // namespace
}  // namespace layertest
