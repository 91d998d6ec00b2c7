// Network settings, LAN enable and the LAN/WiFi commands on the wire.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

using kvtest::Concat;
using kvtest::OnOneOpen;

// Keeps what 0xEC stores under each value and returns it for 0xED, as the
// instrument does.
class NetworkMemory {
 public:
  explicit NetworkMemory(kvtest::TestDevice& device) {
    device.SetHandler([this](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
      if (!t.IsVendor()) return std::nullopt;
      if (t.Request() == 0xEC) stored_[t.Value()] = t.out;
      if (t.Request() != 0xED) return std::nullopt;
      std::vector<uint8_t> data = stored_[t.Value()];
      data.resize(t.out_len);
      return kvtest::Response{true, data};
    });
  }

 private:
  std::map<uint16_t, std::vector<uint8_t>> stored_;
};

TEST(NetworkSettings, SetWritesTheRecordAndGetReturnsEveryArgumentUnchanged) {
  kvtest::TestDevice device;
  device.Attach(0);
  NetworkMemory memory(device);
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(dsoUSBModeSetIPAddr(0, 0xC0A80164, 0x11223344, 0x55667788, 5000, mac), 1);

  uint32_t first = 0, second = 0, third = 0;
  uint16_t port = 0;
  uint8_t mac_back[7] = {0, 0, 0, 0, 0, 0, 0xEE};
  EXPECT_EQ(dsoUSBModeGetIPAddr(0, &first, &second, &third, &port, mac_back), 1);
  EXPECT_EQ(first, 0xC0A80164u);
  EXPECT_EQ(second, 0x11223344u);
  EXPECT_EQ(third, 0x55667788u);
  EXPECT_EQ(port, 5000);
  EXPECT_EQ(kvtest::Hex({mac_back, mac_back + 7}), "00 11 22 33 44 55 EE");
  EXPECT_EQ(device.Log(),
            Concat({kvtest::BusMode1(),
                    OnOneOpen({"vendor EC out 1700: A8 C0 64 01 66 55 88 77 22 11 44 33 88 13 "
                               "11 00 33 22 55 44"}),
                    OnOneOpen({"vendor ED in 1700 len 20"})}));
}

TEST(LanEnable, SetSendsTheLowByteAfterBusModeAndGetZeroExtendsIt) {
  kvtest::TestDevice device;
  device.Attach(0);
  NetworkMemory memory(device);
  EXPECT_EQ(dsoSetLANEnable(0, 0x12FF), 1);
  uint16_t enable = 0xAAAA;
  EXPECT_EQ(dsoGetLANEnable(0, &enable), 1);
  EXPECT_EQ(enable, 255);
  EXPECT_EQ(device.Log(), Concat({kvtest::BusMode1(), OnOneOpen({"vendor EC out 1716: FF"}),
                                  OnOneOpen({"vendor ED in 1716 len 1"})}));
  device.Clear();
  EXPECT_EQ(dsoSetLANEnable(0, 0x1234), 1);
  EXPECT_EQ(device.Log(), Concat({kvtest::BusMode1(), OnOneOpen({"vendor EC out 1716: 34"})}));
}

}  // namespace
