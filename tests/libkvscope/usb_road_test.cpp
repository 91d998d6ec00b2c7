// The layer's USB road on a scripted instrument: on a clean link its record
// equals the export's sample for sample, on one open of the link; a failed,
// short or refused transfer anywhere in the read fails the read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "libkvscope/usb_readout.h"
#include "libkvscope/usb_session.h"
#include "tests/usb/sample_memory.h"

namespace {

using Channels = kvtest::ChannelRecord;

constexpr uint32_t TRIGGER = 100;  // the start wraps below address 0

ReadControl Control(uint16_t mask, uint16_t time_base, uint32_t length, uint16_t position) {
  ReadControl control{};
  control.ChannelMask = mask;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = position;
  control.ReadLength = length;
  return control;
}

struct LayerRead {
  uint16_t result = 0;
  bool step_failed = false;
  uint64_t opens = 0;
};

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
    ASSERT_EQ(dsoKVGetData(0, exported.channel[0].data(), exported.channel[1].data(),
                           exported.channel[2].data(), exported.channel[3].data(), &c.control),
              1)
        << c.name;
    LayerRead read = ReadThroughLayer(c.control, layered);
    EXPECT_EQ(read.result, 1) << c.name;
    EXPECT_FALSE(read.step_failed) << c.name;
    EXPECT_EQ(read.opens, 1u) << c.name;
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
  device.FailTransfer(3);  // the next query's write
  EXPECT_FALSE(link.Query(kv::QUERY_TRIGGER_ADDRESS, reply));
  ASSERT_TRUE(link.Query(kv::QUERY_TRIGGER_ADDRESS, reply));
  EXPECT_EQ(kv::TriggerAddressFromReply(reply), TRIGGER);
  EXPECT_EQ(link.opens(), 2u);
}

}  // namespace
