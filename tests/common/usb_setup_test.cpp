// The driver's vendor request header and the USB setup packet.
#include <gtest/gtest.h>

#include <array>

#include "common/usb_setup.h"

namespace kv {
namespace {

TEST(UsbSetup, HeaderFieldsLandInTheirSetupFields) {
  struct Case {
    std::array<uint8_t, 10> header;
    uint32_t length;
    uint8_t request_type;
    uint16_t value, index;
  } cases[] = {
      {{0, 2, 0, 0, 0xB3, 0, 0x00, 0x00, 0, 0}, 10, 0x40, 0x0000, 0},      // vendor, out
      {{1, 2, 0, 0, 0xE3, 0, 0x00, 0x18, 0, 0}, 68, 0xC0, 0x1800, 0},      // vendor, in
      {{1, 1, 1, 0, 0x01, 0, 0x34, 0x12, 0x02, 0x01}, 2, 0xA1, 0x1234, 0x0102},  // class, interface
      {{0, 2, 2, 0, 0xF0, 0, 0x00, 0x1E, 0, 0}, 64, 0x42, 0x1E00, 0},      // endpoint recipient
  };
  for (const Case& c : cases) {
    UsbSetup setup;
    ASSERT_TRUE(SetupFromVendorHeader(c.header.data(), c.length, &setup));
    EXPECT_EQ(setup.request_type, c.request_type);
    EXPECT_EQ(setup.request, c.header[4]);
    EXPECT_EQ(setup.value, c.value);
    EXPECT_EQ(setup.index, c.index);
    EXPECT_EQ(setup.length, c.length);
    std::array<uint8_t, 10> back{};
    VendorHeaderFromSetup(setup, back.data());
    EXPECT_EQ(back, c.header) << "the header comes back from the setup";
  }
}

TEST(UsbSetup, FieldsThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    std::array<uint8_t, 10> header;
    uint32_t length;
  } cases[] = {
      {"direction 2", {2, 2, 0, 0, 0xB2, 0, 0, 0, 0, 0}, 10},
      {"type 4", {1, 4, 0, 0, 0xB2, 0, 0, 0, 0, 0}, 10},
      {"recipient 32", {1, 2, 32, 0, 0xB2, 0, 0, 0, 0, 0}, 10},
      {"data stage over 65535", {1, 2, 0, 0, 0xB2, 0, 0, 0, 0, 0}, 65536},
  };
  for (const Case& c : cases) {
    UsbSetup setup;
    EXPECT_FALSE(SetupFromVendorHeader(c.header.data(), c.length, &setup)) << c.what;
  }
}

TEST(UsbSetup, PacketFieldsAreLittleEndian) {
  const uint8_t packet[8] = {0xC0, 0xE3, 0x00, 0x18, 0x02, 0x01, 0x44, 0x00};
  UsbSetup setup = SetupFromPacket(packet);
  EXPECT_EQ(setup.request_type, 0xC0);
  EXPECT_EQ(setup.request, 0xE3);
  EXPECT_EQ(setup.value, 0x1800);
  EXPECT_EQ(setup.index, 0x0102);
  EXPECT_EQ(setup.length, 68);
  EXPECT_TRUE(SetupIsIn(setup));
}

}  // namespace
}  // namespace kv
