// The layer's USB road on a scripted instrument: on a clean link its record
// equals the export's sample for sample, on one open of the link; a failed,
// short or refused transfer anywhere in the read fails the read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "libkvscope/driver_common.h"
#include "libkvscope/usb_apply.h"
#include "libkvscope/usb_readout.h"
#include "libkvscope/usb_session.h"
#include "tests/usb/sample_memory.h"

namespace {

using Channels = kvtest::ChannelRecord;

constexpr uint32_t TRIGGER = 100;  // the start wraps below address 0

// Value-initialised first, so every field not set here, TriggerSource among them, is zero. Bit n
// of the mask selects channel index n (0b0110 is indexes 1 and 2); the position is the percentage
// of the record that lies before the trigger.
ReadControl Control(uint16_t mask, uint16_t time_base, uint32_t length, uint16_t position) {
  ReadControl control{};
  control.ChannelMask = mask;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = position;
  control.ReadLength = length;
  return control;
}

// What one read through the layer leaves to check. A failure can show in result, as 0, or in
// step_failed, so neither field alone proves that the read worked.
struct LayerRead {
  uint16_t result = 0;
  bool step_failed = false;
  uint64_t opens = 0;
};

// Builds a new session and readout for each call, so opens counts this read alone. The path works
// through a pointer to readout, which must therefore outlive it, and step_failed means something
// only once ReadTriggeredRecord has returned.
LayerRead ReadThroughLayer(const ReadControl& control, Channels& out) {
  kvlayer::UsbSession link(0);
  kvlayer::UsbReadout readout(link);
  kv::SamplePath path = kvlayer::LayerUsbPath(&readout);
  LayerRead read;
  read.result = kv::ReadTriggeredRecord(path, 0, out.Pointers(), control);
  read.step_failed = readout.step_failed;
  read.opens = link.opens();
  return read;
}

// Both roads read the same simulated device and sample memory, the export first as the reference,
// so any difference between the records comes from the road taken.
TEST(LayerUsbRoad, RecordEqualsTheExportsOnOneOpen) {
  struct Case {
    const char* name;
    uint8_t bus_status;
    ReadControl control;
  } cases[] = {
      {"four channels copied", 1, Control(0b1111, 20, 4096, 50)},
      {"lone channel merged", 1, Control(0b0001, 5, 2048, 30)},
      {"full-speed link", 0, Control(0b1111, 20, 1000, 10)},
      {"length off the block size", 1, Control(0b0110, 12, 1100, 90)},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(c.bus_status);
    kvtest::SampleMemory memory(device, TRIGGER);
    Channels exported(c.control.ReadLength), layered(c.control.ReadLength);
    // An assertion rather than an expectation: without the export's record there is nothing to
    // compare the layer's with.
    ASSERT_EQ(dsoKVGetData(0, exported.channel[0].data(), exported.channel[1].data(),
                           exported.channel[2].data(), exported.channel[3].data(), &c.control),
              1)
        << c.name;
    LayerRead read = ReadThroughLayer(c.control, layered);
    EXPECT_EQ(read.result, 1) << c.name;
    EXPECT_FALSE(read.step_failed) << c.name;
    EXPECT_EQ(read.opens, 1u) << c.name;
    // All four channels are compared, also those outside the mask: for 0b0110 the buffers of
    // channels 0 and 3 must end up the same on both roads too.
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(layered.channel[ch], exported.channel[ch]) << c.name << " channel " << ch;
    }
  }
}

TEST(LayerUsbRoad, AnyFailedTransferFailsTheRead) {
  // Transfers of the read: trigger query 1-5 (B3, B2, write, B2, reply),
  // read start 6-8, read length 9-11, 0x05 12-14, block size 15, samples 16.
  struct Case {
    const char* name;
    // Runs after the device is attached and before the read. FailTransfer counts every transfer,
    // while the sample faults count sample reads alone, so 1 there is the first block of samples.
    std::function<void(kvtest::TestDevice&, kvtest::SampleMemory&)> fault;
  } cases[] = {
      {"trigger reply lost", [](auto& d, auto&) { d.FailTransfer(5); }},
      {"bus mode refused", [](auto& d, auto&) { d.FailTransfer(1); }},
      {"read start refused", [](auto& d, auto&) { d.FailTransfer(8); }},
      {"read length refused", [](auto& d, auto&) { d.FailTransfer(11); }},
      {"block size unread", [](auto& d, auto&) { d.FailTransfer(15); }},
      {"sample transfer fails", [](auto&, auto& m) { m.FailSampleRead(1); }},
      {"sample transfer short", [](auto&, auto& m) { m.ShortenSampleRead(1); }},
  };
  ReadControl control = Control(0b1111, 20, 4096, 50);
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    kvtest::SampleMemory memory(device, TRIGGER);
    c.fault(device, memory);
    Channels out(control.ReadLength);
    LayerRead read = ReadThroughLayer(control, out);
    // Either sign of failure is enough, since which of the two is raised depends on the step that
    // broke.
    EXPECT_TRUE(read.result == 0 || read.step_failed) << c.name;
  }
}

TEST(LayerUsbRoad, LinkLostMidSessionIsOpenedAgainForTheNextStep) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, TRIGGER);
  kvlayer::UsbSession link(0);
  uint8_t reply[512];
  ASSERT_TRUE(link.Query(kv::QUERY_TRIGGER_ADDRESS, reply));
  // The count starts at this call, not at the attach: the next query sends B3, B2 and then its
  // write, the third transfer.
  device.FailTransfer(3);  // the next query's write
  EXPECT_FALSE(link.Query(kv::QUERY_TRIGGER_ADDRESS, reply));
  ASSERT_TRUE(link.Query(kv::QUERY_TRIGGER_ADDRESS, reply));
  // Success alone would not show that the reopened link works; the reply must also carry the right
  // address.
  EXPECT_EQ(kv::TriggerAddressFromReply(reply), TRIGGER);
  // One open for the first query and one after the failure. The failed query itself is not
  // repeated by the session; the caller's next one opens the link.
  EXPECT_EQ(link.opens(), 2u);
}

// The log of the device without its opens and closes.
std::vector<std::string> Transfers(const kvtest::TestDevice& device) {
  std::vector<std::string> lines;
  for (const std::string& line : device.Log()) {
    // rfind with position 0 matches only at the start of the line, so a line with "open" further
    // on is kept.
    if (line.rfind("open", 0) != 0 && line.rfind("close", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// The export driver's settings: KVHardDll's calls, in its order.
bool ApplyThroughExports(const kvlayer::InstrumentSettings& s) {
  uint16_t table[kvlayer::CALIBRATION_VALUES] = {};
  if (dsoKVReadCalibrationData(0, table, kvlayer::CALIBRATION_VALUES) == 0) return false;
  ChannelTriggerSettings input{};
  for (int c = 0; c < 4; ++c) {
    input.ChannelOn[c] = (s.channel_mask >> c) & 1u;
    input.VoltDivIndex[c] = s.volt_div[c];
  }
  input.TriggerSource = s.trigger_source;
  bool ok = dsoKVSetCHAndTrigger(0, input) != 0;
  for (uint16_t c = 0; c < 4; ++c) {
    // Only enabled channels get a position: mask 0x5 makes calls for 0 and 2. Once ok is false,
    // the short circuit keeps later calls from going out.
    if ((s.channel_mask >> c) & 1u) ok = ok && dsoKVSetCHPos(0, table, s.volt_div[c], s.position[c], c) != 0;
  }
  // && runs these calls from left to right and stops at the first failure. Their order is part of
  // what the test compares, so moving one changes the expected log.
  ok = ok && dsoKVSetVTriggerLevel(0, 0, s.trigger_level) != 0 && dsoKVSetSampleRate(0, s.time_base, 0) != 0 &&
       dsoKVSetHTriggerLength(0, kvlayer::RoundUp(s.length), s.trigger_position, s.time_base, 0) != 0 &&
       dsoKVSetTriggerAndSyncOutput(0, 0, s.falling ? 1 : 0, 0, 0, 0, 0, 0, 0) != 0;
  return ok && (s.peak_detect ? dsoKVSetPeakDetect(0, s.time_base, 0) : dsoKVClosePeakDetect(0)) != 0;
}

TEST(LayerUsbRoad, SettingsGoOutAsTheExportsSendThem) {
  // Each channel has its own volt_div and position, so values sent to the wrong channel would show
  // in the log.
  auto settings = [](uint32_t mask, uint16_t time_base, bool falling, bool peak) {
    kvlayer::InstrumentSettings s;
    s.channel_mask = mask;
    s.volt_div = {2, 4, 6, 8};
    s.position = {128, 100, 140, 90};
    s.time_base = time_base;
    s.length = 10000;
    s.trigger_position = 30;
    s.trigger_source = 2;
    s.trigger_level = 150;
    s.falling = falling;
    s.peak_detect = peak;
    return s;
  };
  struct Case {
    const char* name;
    kvlayer::InstrumentSettings settings;
    uint16_t held_switch_word;
  } cases[] = {
      {"four channels, fast", settings(0xF, 5, false, false), 0},
      {"two channels, slow time base (bus mode 4 after)", settings(0x5, 30, true, true), 0xFFFF},
      {"one channel, peak detection", settings(0x2, 20, false, true), 0x0003},
  };
  for (const Case& c : cases) {
    std::vector<std::string> roads[2];
    // Road 0 is the exports, road 1 the layer. Each gets a new device with the same answers, so
    // both logs start empty and can be compared line by line.
    for (int road = 0; road < 2; ++road) {
      kvtest::TestDevice device;
      device.Attach(0);
      device.SetHandler([&](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
        if (!t.IsBulkRead()) return std::nullopt;  // the switch word's answer
        // Every bulk read gets this block: zeros with the held word in front, low byte first, so
        // 0x0003 goes out as 03 00.
        std::vector<uint8_t> block(t.out_len, 0);
        block[0] = static_cast<uint8_t>(c.held_switch_word);
        block[1] = static_cast<uint8_t>(c.held_switch_word >> 8);
        return kvtest::Response{true, block};
      });
      if (road == 0) {
        ASSERT_TRUE(ApplyThroughExports(c.settings)) << c.name;
      } else {
        kvlayer::UsbSession link(0);
        std::string step;
        ASSERT_TRUE(kvlayer::ApplyOnLink(link, c.settings, &step)) << c.name << ": " << step;
        EXPECT_EQ(link.opens(), 1u) << c.name;
      }
      roads[road] = Transfers(device);
    }
    EXPECT_EQ(roads[1], roads[0]) << c.name;
  }
}

TEST(LayerUsbRoad, ARefusedSettingEndsTheSettings) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.FailTransfer(2);  // the switch query's bus status
  kvlayer::UsbSession link(0);
  std::string step;
  EXPECT_FALSE(kvlayer::ApplyOnLink(link, kvlayer::InstrumentSettings{}, &step));
  // The step's name tells the caller which setting was refused; an exact match shows that the
  // settings ended there and no later step replaced it.
  EXPECT_EQ(step, "the channel and trigger configuration");
}

}  // namespace
