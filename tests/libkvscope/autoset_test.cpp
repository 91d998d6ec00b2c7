// Autoset against kvsim's inputs, from the widest scale and the fastest time
// base, and from inputs with nothing on them.
#include <cmath>

#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

struct Expected {
  bool on;
  double vpp;  // of the input's signal
};

// Each channel with a signal is on and fills 4 to 8 divisions (or the most
// up to 8 the steps allow); the trigger channel shows 2 to 5 periods.
void CheckAutoset(kv_instrument* h, const Expected (&inputs)[KV_CHANNELS], int source, double frequency) {
  kv_settings chosen{};
  chosen.size = sizeof chosen;
  kv_autoset_result found{};
  found.size = sizeof found;
  ASSERT_EQ(kv_autoset(h, &chosen, &found), KV_OK) << kv_last_error(h);
  EXPECT_EQ(found.trigger_source, source);
  EXPECT_NEAR(found.frequency_hz, frequency, frequency * 0.02);
  EXPECT_EQ(chosen.trigger_source, source);
  double periods = chosen.seconds_per_div * 10 * frequency;
  EXPECT_GE(periods, 2 - 1e-9);
  EXPECT_LE(periods, 5 + 1e-9);
  kv_record* r = nullptr;
  ASSERT_EQ(kv_capture(h, &r), KV_OK) << kv_last_error(h);
  Record record(r);
  kv_record_info info = InfoOf(r);
  EXPECT_FALSE(info.forced) << "the trigger level lies on the signal";
  for (int c = 0; c < KV_CHANNELS; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(chosen.channel[c].enabled != 0, inputs[c].on);
    EXPECT_EQ(((found.channel_mask >> c) & 1u) != 0, inputs[c].on);
    if (!inputs[c].on) continue;
    double divisions = inputs[c].vpp / chosen.channel[c].volts_per_div;
    EXPECT_LE(divisions, 8.3);
    EXPECT_GE(divisions, 3.2);  // 4 unless the 1-2-5 steps skip past it
    kv_measurements m{};
    m.size = sizeof m;
    ASSERT_EQ(kv_measure(r, c, &m), KV_OK);
    EXPECT_FALSE(m.over_range);
    // Periods of the trigger's signal on screen: a slower channel may show a part of its swing.
    if (c == source) {
      EXPECT_NEAR(m.vpp, inputs[c].vpp, inputs[c].vpp * 0.1);
    }
  }
}

kv_settings Worst() {
  kv_settings s = Defaults();
  for (auto& channel : s.channel) channel = {1, 5, 0};
  s.sample_rate_hz = 500e6;
  return s;
}

// kvsim's defaults: CH1 1 kHz sine of 2 V, CH2 2 kHz square of 1 V, CH3
// 500 Hz triangle of 1.5 V; CH4 left at 0 V.
TEST(Autoset, KvsimInputsFromTheWidestScaleAndFastestTimeBase) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--ch4", "dc:0:0"});
  Handle h = Open("usb:0");
  kv_settings s = Worst();
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK);
  CheckAutoset(h.get(), {{true, 4}, {true, 2}, {true, 3}, {false, 0}}, 0, 1e3);
}

// Small and offset signals, a trigger channel other than the first, a
// probe kept: CH2 a 20 kHz sine of 50 mV on 40 mV DC, CH3 a 0.2 V square at
// 300 Hz seen through x10.
TEST(Autoset, SmallOffsetSignalsAndProbes) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--ch1", "dc:0:0", "--ch2", "sine:20k:0.05+dc:0:0.04", "--ch3",
                                           "square:300:0.2", "--ch4", "dc:0:0"});
  Handle h = Open("usb:0");
  kv_settings s = Worst();
  s.probe[2] = 10;
  s.channel[2].volts_per_div = 50;
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK);
  CheckAutoset(h.get(), {{false, 0}, {true, 0.1}, {true, 4}, {false, 0}}, 1, 20e3);
}

TEST(Autoset, NoSignalIsRefusedAndTheSettingsStay) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--ch1", "dc:0:0", "--ch2", "dc:0:0", "--ch3", "dc:0:0", "--ch4", "dc:0:0"});
  Handle h = Open("usb:0");
  kv_settings s = Worst();
  kv_settings before{};
  before.size = sizeof before;
  ASSERT_EQ(kv_set_settings(h.get(), &s, &before), KV_OK);
  EXPECT_EQ(kv_autoset(h.get(), nullptr, nullptr), KV_ERR_NO_SIGNAL);
  EXPECT_NE(std::string(kv_last_error(h.get())).find("no input carries a signal"), std::string::npos);
  kv_settings after{};
  after.size = sizeof after;
  kv_get_settings(h.get(), &after);
  EXPECT_EQ(after.sample_rate_hz, before.sample_rate_hz);
  EXPECT_EQ(after.channel[0].volts_per_div, before.channel[0].volts_per_div);
}

}  // namespace
}  // namespace layertest
