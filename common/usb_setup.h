// The driver's 10-byte vendor-or-class request header and the 8-byte USB
// setup packet a control transfer carries. The USB backend builds the setup
// packet from the header; the emulated instrument turns it back.
#pragma once

#include <cstdint>

namespace kv {

constexpr uint32_t VENDOR_HEADER_SIZE = 10;
constexpr uint32_t SETUP_PACKET_SIZE = 8;

// The fields of one control request.
struct UsbSetup {
  uint8_t request_type = 0;  // bmRequestType: direction bit 7, type bits 6-5, recipient bits 4-0
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
};

// Vendor request header (input buffer of the vendor-or-class request):
// | offset | width | field                         |
// |--------|-------|-------------------------------|
// | 0      | 1     | direction (0 out, 1 in)       |
// | 1      | 1     | request type (2 vendor)       |
// | 2      | 1     | recipient (0 device)          |
// | 3      | 1     | reserved type bits            |
// | 4      | 1     | request code                  |
// | 5      | 1     | padding                       |
// | 6      | 2     | value                         |
// | 8      | 2     | index                         |
// Reads 10 bytes of `header`; `length` is the data-stage size. False when a
// field does not fit its place in bmRequestType (direction above 1, type
// above 3, recipient above 31) or the length exceeds 65535.
bool SetupFromVendorHeader(const uint8_t* header, uint32_t length, UsbSetup* setup);

// Writes the 10-byte header that `setup` came from (reserved and padding 0).
void VendorHeaderFromSetup(const UsbSetup& setup, uint8_t* header);

// Setup packet on the wire:
// | offset | width | field         |
// |--------|-------|---------------|
// | 0      | 1     | bmRequestType |
// | 1      | 1     | bRequest      |
// | 2      | 2     | wValue        |
// | 4      | 2     | wIndex        |
// | 6      | 2     | wLength       |
// Reads 8 bytes of `packet`.
UsbSetup SetupFromPacket(const uint8_t* packet);

// True when the data stage of `setup` travels device to host.
inline bool SetupIsIn(const UsbSetup& setup) { return (setup.request_type & 0x80u) != 0; }

}  // namespace kv
