#include "common/usb_setup.h"

#include "base/le_bytes.h"

namespace kv {
namespace {

constexpr uint8_t DIRECTION_SHIFT = 7;
constexpr uint8_t TYPE_SHIFT = 5;
constexpr uint8_t TYPE_MASK = 0x3;
constexpr uint8_t RECIPIENT_MASK = 0x1F;
constexpr uint32_t MAX_CONTROL_LENGTH = 0xFFFF;

}  // namespace

bool SetupFromVendorHeader(const uint8_t* header, uint32_t length, UsbSetup* setup) {
  uint8_t direction = header[0], type = header[1], recipient = header[2];
  if (direction > 1 || type > TYPE_MASK || recipient > RECIPIENT_MASK ||
      length > MAX_CONTROL_LENGTH) {
    return false;
  }
  setup->request_type = static_cast<uint8_t>((direction << DIRECTION_SHIFT) |
                                             (type << TYPE_SHIFT) | recipient);
  setup->request = header[4];
  setup->value = GetLE16(header + 6);
  setup->index = GetLE16(header + 8);
  setup->length = static_cast<uint16_t>(length);
  return true;
}

void VendorHeaderFromSetup(const UsbSetup& setup, uint8_t* header) {
  header[0] = static_cast<uint8_t>(setup.request_type >> DIRECTION_SHIFT);
  header[1] = static_cast<uint8_t>((setup.request_type >> TYPE_SHIFT) & TYPE_MASK);
  header[2] = static_cast<uint8_t>(setup.request_type & RECIPIENT_MASK);
  header[3] = 0;
  header[4] = setup.request;
  header[5] = 0;
  PutLE16(header + 6, setup.value);
  PutLE16(header + 8, setup.index);
}

UsbSetup SetupFromPacket(const uint8_t* packet) {
  UsbSetup setup;
  setup.request_type = packet[0];
  setup.request = packet[1];
  setup.value = GetLE16(packet + 2);
  setup.index = GetLE16(packet + 4);
  setup.length = GetLE16(packet + 6);
  return setup;
}

}  // namespace kv
